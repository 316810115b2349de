#!/bin/sh
# The built package's maintainer scripts, run as dpkg runs them on upgrade, first install,
# removal and purge, with systemctl, systemd-tmpfiles, deb-systemd-invoke and
# deb-systemd-helper stubbed (the stubs record their calls; systemctl lists a monitor, one
# per-core monitor and its exporter as running, and a sampled core's timer and the rotation's
# as waiting, each of the types asked for). The scripts are the package's own with the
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
case "\$*" in *list-units*)
  types=\$(echo "\$*" | sed -n 's/.*--type=\([a-z,]*\).*/\1/p' | tr , '|')
  grep -E "^[^ ]*\\.(\$types) " "$tmp/state/active" ;;
esac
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
flopsmon-sample@5.timer loaded active waiting flopsmon's sample of CPU 5 every 10 minutes
flopsmon-logrotate.timer loaded active waiting Hourly size check of flopsmon's logs
EOF
running="flopsmon.service flopsmon@3.service flopsmon-exporter@3.service"
timers="flopsmon-sample@5.timer flopsmon-logrotate.timer"
root=$tmp/root
mkdir -p "$root/run/systemd/system" "$root/var/log/flopsmon" "$root/var/lib/prometheus/node-exporter" \
  "$root/etc/systemd/system" "$root/etc/default" "$root/var/lib/logrotate" "$root/srv/metrics"
for f in "$tmp/control/"*; do
  sed -i -e "s|/run/systemd/|$root/run/systemd/|g" -e "s|/var/log/flopsmon|$root/var/log/flopsmon|g" \
    -e "s|/var/lib/prometheus/node-exporter|$root/var/lib/prometheus/node-exporter|g" \
    -e "s|/etc/systemd/system/|$root/etc/systemd/system/|g" -e "s|/etc/default/flopsmon|$root/etc/default/flopsmon|g" \
    -e "s|/var/lib/logrotate/|$root/var/lib/logrotate/|g" "$f"
done
sh -s "$tmp" "$running" "$root" "$timers" <<'EOF'
tmp=$1 running=$2 root=$3 timers=$4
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

# A second textfile folder, set in /etc/default/flopsmon as an operator would (quoted, a
# blank after it, which the service manager drops).
mine=$root/srv/metrics
printf '# mine\n#FLOPSMON_TEXTFILE_DIR=/nowhere\nFLOPSMON_TEXTFILE_DIR="%s" \n' "$mine" >"$root/etc/default/flopsmon"
for f in flopsmon.prom flopsmon-cpu3.prom .flopsmon-cpu3.prom.Ab12Cd flopsmon-check.prom \
  .flopsmon-check.prom.Xy34Zw node_other.prom; do
  echo x >"$textfile/$f"
  echo x >"$mine/$f"
done
echo line >"$root/var/log/flopsmon/flopsmon.log"
echo line >"$root/var/log/flopsmon/cpu3.log.1"
run prerm remove
check "removal: prerm succeeds" test $? -eq 0
# The timers first, so none starts a sample or a rotation of the programs being removed.
check "removal: prerm stops every waiting timer, then every running unit" \
  grep -qx "deb-systemd-invoke stop $timers $running" "$calls"
check "removal: prerm stops the check's timer" grep -qx "deb-systemd-invoke stop flopsmon-check.timer" "$calls"
run postrm remove
check "removal: postrm succeeds" test $? -eq 0
check "removal: the metrics files are gone" \
  test ! -e "$textfile/flopsmon.prom" -a ! -e "$textfile/flopsmon-cpu3.prom" -a ! -e "$textfile/.flopsmon-cpu3.prom.Ab12Cd"
check "removal: the check's metrics are gone" \
  test ! -e "$textfile/flopsmon-check.prom" -a ! -e "$textfile/.flopsmon-check.prom.Xy34Zw"
check "removal: other collectors' files stay" test -e "$textfile/node_other.prom"
check "removal: the metrics files in the configured folder are gone" \
  test ! -e "$mine/flopsmon.prom" -a ! -e "$mine/flopsmon-cpu3.prom" -a ! -e "$mine/.flopsmon-cpu3.prom.Ab12Cd"
check "removal: ... and the other files there stay" test -e "$mine/node_other.prom"
check "removal: the logs stay" test -e "$root/var/log/flopsmon/flopsmon.log"
# Enabled by hand, as the README does it: the plain units and per-core instances, and the
# timers; logrotate's state has rotated the logs.
wants=$root/etc/systemd/system/multi-user.target.wants
mkdir -p "$wants" "$root/etc/systemd/system/timers.target.wants"
for u in flopsmon.service flopsmon-exporter.service flopsmon@3.service flopsmon-exporter@3.service \
  flopsmon@12.service sshd.service; do
  ln -s "/lib/systemd/system/$u" "$wants/$u"
done
ln -s /lib/systemd/system/flopsmon-sample@.timer "$root/etc/systemd/system/timers.target.wants/flopsmon-sample@5.timer"
ln -s /lib/systemd/system/flopsmon-check.timer "$root/etc/systemd/system/timers.target.wants/flopsmon-check.timer"
printf 'logrotate state -- version 2\n"/var/log/syslog" 2027-1-1-0:0:0\n"%s/cpu3.log" 2027-1-1-0:0:0\n"%s/flopsmon.log" 2027-1-1-0:0:0\n' \
  "$root/var/log/flopsmon" "$root/var/log/flopsmon" >"$root/var/lib/logrotate/status"
rm "$root/etc/default/flopsmon"  # dpkg removes the conffiles before postrm purge
run postrm purge
check "purge: postrm succeeds" test $? -eq 0
check "purge: the logs are gone" test ! -e "$root/var/log/flopsmon"
check "purge: other collectors' files stay" test -e "$textfile/node_other.prom"
check "purge: no enablement of any flopsmon unit is left" \
  test -z "$(find "$root/etc/systemd/system" -name 'flopsmon*')"
check "purge: ... and other units' stay" test -L "$wants/sshd.service"
check "purge: logrotate forgets the logs, and only those" \
  test "$(cat "$root/var/lib/logrotate/status")" = "$(printf 'logrotate state -- version 2\n"/var/log/syslog" 2027-1-1-0:0:0')"
check "purge: the service manager reloads" grep -q "systemctl --system daemon-reload" "$calls"
run postinst configure
check "reinstall: enables nothing" sh -c "! grep -Eq 'deb-systemd-helper enable|systemctl.* enable' '$calls'"
check "reinstall: starts nothing" sh -c "! grep -q 'deb-systemd-invoke' '$calls'"
echo "maintainer scripts: $passes passed, $fails failed"
[ "$fails" -eq 0 ]
EOF
