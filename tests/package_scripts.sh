#!/bin/sh
# The built package's maintainer scripts, run as dpkg runs them on upgrade, first install,
# removal and purge, with systemctl, systemd-tmpfiles, deb-systemd-invoke and
# deb-systemd-helper stubbed (the stubs record their calls; systemctl lists a monitor, one
# per-core monitor and its exporter as running). The scripts are the package's own with the
# folders they touch (/run/systemd, /var/log/flopsmon, the node exporter's textfile folder)
# moved under a scratch folder, so the host's own files are never touched and no privilege
# is needed.
# Usage: package_scripts.sh DEB
set -u
deb=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT INT TERM
dpkg-deb -e "$deb" "$tmp/control"
mkdir "$tmp/bin" "$tmp/state"
cat >"$tmp/bin/systemctl" <<EOF
#!/bin/sh
echo "systemctl \$*" >>"$tmp/state/calls"
case "\$*" in *list-units*) cat "$tmp/state/active" ;; esac
exit 0
EOF
for tool in deb-systemd-invoke systemd-tmpfiles; do
  printf '#!/bin/sh\necho "%s $*" >>"%s/state/calls"\nexit 0\n' "$tool" "$tmp" >"$tmp/bin/$tool"
done
# A host where no flopsmon unit was ever enabled.
cat >"$tmp/bin/deb-systemd-helper" <<EOF
#!/bin/sh
echo "deb-systemd-helper \$*" >>"$tmp/state/calls"
case "\$*" in *was-enabled*|*debian-installed*|*is-enabled*) exit 1 ;; esac
exit 0
EOF
chmod 0755 "$tmp/bin/"*
cat >"$tmp/state/active" <<EOF
flopsmon.service loaded active running flopsmon
flopsmon@3.service loaded active running flopsmon on CPU 3
flopsmon-exporter@3.service loaded active running flopsmon's metrics of CPU 3
EOF
running="flopsmon.service flopsmon@3.service flopsmon-exporter@3.service"
root=$tmp/root
mkdir -p "$root/run/systemd/system" "$root/var/log/flopsmon" "$root/var/lib/prometheus/node-exporter"
for f in "$tmp/control/"*; do
  sed -i -e "s|/run/systemd/|$root/run/systemd/|g" -e "s|/var/log/flopsmon|$root/var/log/flopsmon|g" \
    -e "s|/var/lib/prometheus/node-exporter|$root/var/lib/prometheus/node-exporter|g" "$f"
done
sh -s "$tmp" "$running" "$root" <<'EOF'
tmp=$1 running=$2 root=$3
set -u
fails=0 passes=0
check() {
  name=$1
  shift
  if "$@"; then passes=$((passes + 1)); else echo "FAIL: $name"; fails=$((fails + 1)); fi
}
export PATH=$tmp/bin:$PATH
c=$tmp/control
calls=$tmp/state/calls
textfile=$root/var/lib/prometheus/node-exporter
# run SCRIPT ARGS...: one maintainer script, its calls recorded afresh.
run() {
  : >"$calls"
  script=$1
  shift
  [ -x "$c/$script" ] || return 0
  "$c/$script" "$@" >"$tmp/state/out" 2>&1
}

run preinst upgrade 0.1.0
check "upgrade: preinst succeeds" test $? -eq 0
check "upgrade: preinst stops nothing" sh -c "! grep -q 'deb-systemd-invoke stop' '$calls'"
run prerm upgrade 0.1.0
check "upgrade: prerm succeeds" test $? -eq 0
check "upgrade: prerm stops nothing" sh -c "! grep -q 'deb-systemd-invoke stop' '$calls'"
run postinst configure 0.1.0
check "upgrade: postinst succeeds" test $? -eq 0
check "upgrade: postinst restarts every running unit, per-core instances too" \
  grep -qx "deb-systemd-invoke try-restart $running" "$calls"
check "upgrade: postinst starts nothing else" sh -c "! grep -Eq 'deb-systemd-invoke (start|restart) ' '$calls'"
run postinst configure
check "first install: postinst succeeds" test $? -eq 0
check "first install: starts nothing" sh -c "! grep -q 'deb-systemd-invoke' '$calls'"
check "first install: enables nothing" sh -c "! grep -q 'deb-systemd-helper enable' '$calls'"

for f in flopsmon.prom flopsmon-cpu3.prom .flopsmon-cpu3.prom.Ab12Cd flopsmon-check.prom \
  .flopsmon-check.prom.Xy34Zw node_other.prom; do
  echo x >"$textfile/$f"
done
echo line >"$root/var/log/flopsmon/flopsmon.log"
echo line >"$root/var/log/flopsmon/cpu3.log.1"
run prerm remove
check "removal: prerm succeeds" test $? -eq 0
check "removal: prerm stops every running unit" grep -qx "deb-systemd-invoke stop $running" "$calls"
check "removal: prerm stops the check's timer" grep -qx "deb-systemd-invoke stop flopsmon-check.timer" "$calls"
run postrm remove
check "removal: postrm succeeds" test $? -eq 0
check "removal: the metrics files are gone" \
  test ! -e "$textfile/flopsmon.prom" -a ! -e "$textfile/flopsmon-cpu3.prom" -a ! -e "$textfile/.flopsmon-cpu3.prom.Ab12Cd"
check "removal: the check's metrics are gone" \
  test ! -e "$textfile/flopsmon-check.prom" -a ! -e "$textfile/.flopsmon-check.prom.Xy34Zw"
check "removal: other collectors' files stay" test -e "$textfile/node_other.prom"
check "removal: the logs stay" test -e "$root/var/log/flopsmon/flopsmon.log"
run postrm purge
check "purge: postrm succeeds" test $? -eq 0
check "purge: the logs are gone" test ! -e "$root/var/log/flopsmon"
check "purge: other collectors' files stay" test -e "$textfile/node_other.prom"
echo "maintainer scripts: $passes passed, $fails failed"
[ "$fails" -eq 0 ]
EOF
