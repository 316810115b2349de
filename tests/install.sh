#!/bin/sh
# Installs the build into a temporary prefix and checks what lands where: the programs, their
# manual pages (which must pass groff's checks without a warning) and the service examples.
# Usage: install.sh BUILD_DIR
set -u
build=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
fails=0 passes=0
check() {
  if eval "$2"; then passes=$((passes + 1)); else echo "FAIL: $1"; fails=$((fails + 1)); fi
}
cmake --install "$build" --prefix "$prefix" >/dev/null
check "flopsmon installed" "test -x '$prefix/bin/flopsmon'"
check "flopsmon-report installed" "test -x '$prefix/bin/flopsmon-report'"
check "flopsmon-check installed" "test -x '$prefix/bin/flopsmon-check'"
for page in flopsmon flopsmon-report flopsmon-check; do
  man=$prefix/share/man/man1/$page.1
  check "$page.1 installed" "test -s '$man'"
  check "$page.1 lints clean" "test -z \"\$(groff -man -ww -z '$man' 2>&1)\""
  check "$page.1 renders" "groff -man -Tutf8 -P-cbou '$man' 2>/dev/null | grep -q 'EXIT STATUS'"
done
ex=$prefix/share/doc/flopsmon/examples
for f in flopsmon.service flopsmon@.service flopsmon-exporter.service flopsmon-exporter@.service \
  flopsmon-sample@.service flopsmon-sample@.timer flopsmon-logrotate.service flopsmon-logrotate.timer \
  flopsmon.logrotate flopsmon-gentle.conf flopsmon-cheap.conf flopsmon.default flopsmon.tmpfiles \
  flopsmon-provisioning.yml flopsmon-check.service flopsmon-check.timer; do
  check "$f installed" "test -s '$ex/$f'"
done
for f in flopsmon.rules.yml flopsmon.json; do
  check "$f installed in share/flopsmon" "test -s '$prefix/share/flopsmon/$f'"
done
# The units name the programs where this install put them, not the configured prefix.
configured=$(sed -n 's/^CMAKE_INSTALL_PREFIX:PATH=//p' "$build/CMakeCache.txt")
check "unit names the installed program" "grep -q '^ExecStart=$prefix/bin/flopsmon\$' '$ex/flopsmon.service'"
check "exporter unit names the installed report" "grep -q '$prefix/bin/flopsmon-report --follow' '$ex/flopsmon-exporter.service'"
check "no unit names the configured prefix" "! grep -q '$configured/bin' '$ex/'*.service"
check "no unit caps the CPU" "! grep -Eq '^CPU(Quota|Weight)=' '$ex/flopsmon.service' '$ex/flopsmon@.service' '$ex/flopsmon-exporter.service'"
check "the per-core unit pins its core" "grep -q '^CPUAffinity=%i\$' '$ex/flopsmon@.service'"
check "the per-core exporter labels its core" "grep -q -- '--label cpu=%i' '$ex/flopsmon-exporter@.service'"
check "the exporters read /etc/default/flopsmon" "grep -q '^EnvironmentFile=-/etc/default/flopsmon\$' '$ex/flopsmon-exporter.service' '$ex/flopsmon-exporter@.service'"
check "the exporters need no shell" "! grep -q '^ExecStart=.*sh -c' '$ex/flopsmon-exporter.service' '$ex/flopsmon-exporter@.service'"
check "the sampled unit names the installed program" "grep -q '^ExecStart=/usr/bin/timeout 60 $prefix/bin/flopsmon\$' '$ex/flopsmon-sample@.service'"
check "... appends to the per-core log its exporter follows" "grep -q '^StandardOutput=append:/var/log/flopsmon/cpu%i.log\$' '$ex/flopsmon-sample@.service'"
check "the per-core exporter starts no continuous monitor" "! grep -q '^Wants=flopsmon@' '$ex/flopsmon-exporter@.service'"
check "the cheap drop-in sets a quota" "grep -q '^CPUQuota=10%\$' '$ex/flopsmon-cheap.conf'"
check "the check's unit names the installed check" "grep -q '^ExecStart=$prefix/bin/flopsmon-check --seconds' '$ex/flopsmon-check.service'"
check "the check's timer runs daily at a random time" "grep -qx 'OnCalendar=daily' '$ex/flopsmon-check.timer' && grep -q '^RandomizedDelaySec=' '$ex/flopsmon-check.timer'"
check "the check runs at low priority within a bound" "grep -qx 'Nice=19' '$ex/flopsmon-check.service' && grep -q '^TimeoutStartSec=' '$ex/flopsmon-check.service'"
check "installed report runs" "'$prefix/bin/flopsmon-report' --version | grep -q '^flopsmon-report '"
if command -v systemd-analyze >/dev/null 2>&1; then
  # verify also looks at the running system; only the unit's own complaints count.
  # Each unit as installed (templates as an instance), with the installed programs.
  for unit in flopsmon.service flopsmon@.service flopsmon-exporter.service flopsmon-exporter@.service \
    flopsmon-sample@.service flopsmon-sample@.timer flopsmon-logrotate.service flopsmon-logrotate.timer \
    flopsmon-check.service flopsmon-check.timer; do
    name=$(echo "$unit" | sed 's/@\./@3./')
    cp "$ex/$unit" "$prefix/$name"
    out=$(systemd-analyze verify --man=no "$prefix/$name" 2>&1 | grep "$name" || true)
    check "systemd accepts $unit${out:+: $out}" "test -z \"\$out\""
  done
fi
echo "$passes passed, $fails failed"
[ "$fails" -eq 0 ]
