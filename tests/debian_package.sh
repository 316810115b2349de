#!/bin/sh
# Builds the Debian package from a copy of the tree (DEB_BUILD_OPTIONS=nocheck: this suite runs
# the same unit tests itself), lints it, checks that it holds what the README says it
# installs, and runs its maintainer scripts (package_scripts.sh).
# Usage: debian_package.sh SOURCE_DIR WORK_DIR
set -u
src=$1 work=$2
for t in dpkg-buildpackage dh lintian; do
  command -v "$t" >/dev/null 2>&1 || { echo "FAIL: $t is missing (sh tools/deps.sh test)"; exit 1; }
done
rm -rf "$work"
version=$(sed -n 's/^project(flopsmon VERSION \([0-9.]*\).*/\1/p' "$src/CMakeLists.txt")
tree=$work/flopsmon-$version
mkdir -p "$tree"
# The tracked files when the tree is a clone, else everything but build folders.
if git -C "$src" rev-parse >/dev/null 2>&1; then
  (cd "$src" && git ls-files -z --cached --others --exclude-standard | tar --null -T - -cf -) | tar -C "$tree" -xf -
else
  (cd "$src" && tar --exclude='./build*' --exclude='./obj-*' -cf - .) | tar -C "$tree" -xf -
fi
fails=0 passes=0
check() {  # check NAME COMMAND...
  name=$1
  shift
  if "$@" 2>/dev/null; then passes=$((passes + 1)); else echo "FAIL: $name"; fails=$((fails + 1)); fi
}
(cd "$tree" && DEB_BUILD_OPTIONS="nocheck parallel=$(nproc)" dpkg-buildpackage -us -uc -b) >"$work/build.log" 2>&1
status=$?
[ $status -eq 0 ] || tail -n 40 "$work/build.log"
deb=$work/flopsmon_${version}_amd64.deb
check "the package builds" test $status -eq 0 -a -s "$deb"
lintian --allow-root "$deb" >"$work/lintian.log" 2>&1
cat "$work/lintian.log"
check "lintian finds no error" test "$(grep -c '^E:' "$work/lintian.log")" -eq 0
check "lintian finds no warning" test "$(grep -c '^W:' "$work/lintian.log")" -eq 0
dpkg -c "$deb" | awk '{ print $6 }' | sed 's|^\.||' >"$work/contents"
for f in /usr/bin/flopsmon /usr/bin/flopsmon-report /usr/share/man/man1/flopsmon.1.gz \
  /usr/share/man/man1/flopsmon-report.1.gz /lib/systemd/system/flopsmon.service \
  /lib/systemd/system/flopsmon@.service /lib/systemd/system/flopsmon-exporter.service \
  /lib/systemd/system/flopsmon-exporter@.service /usr/lib/tmpfiles.d/flopsmon.conf \
  /lib/systemd/system/flopsmon-sample@.service /lib/systemd/system/flopsmon-sample@.timer \
  /lib/systemd/system/flopsmon-logrotate.service /lib/systemd/system/flopsmon-logrotate.timer \
  /etc/logrotate.d/flopsmon /usr/share/flopsmon/flopsmon.rules.yml \
  /usr/share/flopsmon/flopsmon.json /usr/share/doc/flopsmon/copyright \
  /usr/share/doc/flopsmon/examples/flopsmon-gentle.conf /etc/default/flopsmon \
  /usr/share/doc/flopsmon/examples/flopsmon-cheap.conf /usr/bin/flopsmon-check \
  /usr/share/man/man1/flopsmon-check.1.gz /lib/systemd/system/flopsmon-check.service \
  /lib/systemd/system/flopsmon-check.timer; do
  check "the package holds $f" grep -qx "$f" "$work/contents"
done
check "the units name the packaged programs" \
  sh -c "dpkg-deb --fsys-tarfile '$deb' | tar -xOf - ./lib/systemd/system/flopsmon.service | grep -qx 'ExecStart=/usr/bin/flopsmon'"
check "the copyright file is machine-readable, the Expat (MIT) licence" \
  sh -c "dpkg-deb --fsys-tarfile '$deb' | tar -xOf - ./usr/share/doc/flopsmon/copyright | grep -qx 'License: Expat'"
check "/etc/default/flopsmon is a conffile" \
  sh -c "dpkg-deb -I '$deb' conffiles | grep -qx /etc/default/flopsmon"
check "it recommends the node exporter and logrotate" \
  sh -c "dpkg-deb -f '$deb' Recommends | grep -q prometheus-node-exporter && dpkg-deb -f '$deb' Recommends | grep -q logrotate"
sh "$src/tests/package_scripts.sh" "$deb" >"$work/scripts.log" 2>&1
status=$?
cat "$work/scripts.log"
check "the maintainer scripts restart, stop and purge as they should" test $status -eq 0
echo "$passes passed, $fails failed"
[ "$fails" -eq 0 ]
