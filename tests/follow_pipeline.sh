#!/bin/bash
# The pipeline the man pages show, flopsmon | tee -a LOG | flopsmon-report --follow
# --prometheus FILE, with metrics that can never be written: the report runs under a file size
# limit of 0 (with SIGXFSZ at its default, as a user's shell leaves it), so every write of them
# fails as in a full folder. Past the give-up (60 s) the report must read on, so that tee and
# flopsmon keep running and the log keeps growing; it says so once, and exits 2 at the end of its
# input. Takes about 70 s. Every process it starts it ends.
# Usage: follow_pipeline.sh FLOPSMON REPORT
set -u
flopsmon=$1 report=$2
tmp=$(mktemp -d)
mon_pid=
cleanup() {
  [ -n "$mon_pid" ] && kill "$mon_pid" 2>/dev/null
  exec 3>&-
  wait 2>/dev/null
  rm -rf "$tmp"
}
trap cleanup EXIT
trap 'exit 1' INT TERM
fails=0 passes=0
check() {
  if "${@:2}"; then passes=$((passes + 1)); else echo "FAIL: $1"; fails=$((fails + 1)); fi
}
log=$tmp/flopsmon.log err=$tmp/report.err
alive() { kill -0 "$1" 2>/dev/null; }

# The report's messages go through a pipe to a reader outside the limit, which would stop them
# on their way to a file.
exec 3> >(exec cat >"$err")
sh -c 'echo $$ >"$1"; exec "$2"' sh "$tmp/mon.pid" "$flopsmon" | tee -a "$log" |
  {
    (ulimit -f 0 && exec env --default-signal=XFSZ "$report" --follow --interval 0.5 \
      --prometheus "$tmp/flopsmon.prom" 2>&3 3>&-)
    echo $? >"$tmp/report.status"
  } &
for ((k = 0; k < 100; k++)); do [ -s "$tmp/mon.pid" ] && break; sleep 0.05; done
mon_pid=$(cat "$tmp/mon.pid")
# The give-up comes 60 s after the first failed write; allow for a loaded machine.
for ((k = 0; k < 1200; k++)); do
  grep -q 'giving up' "$err" 2>/dev/null && break
  [ -s "$tmp/report.status" ] && break
  sleep 0.1
done
check "the report gave up on the metrics" grep -q 'giving up' "$err"
said=$(wc -l <"$err")
lines=$(wc -l <"$log")
sleep 3
check "the report still reads after giving up" test ! -s "$tmp/report.status"
check "flopsmon still measures after the give-up" alive "$mon_pid"
check "the log still grows after the give-up" test "$(wc -l <"$log")" -gt "$lines"
check "nothing more said after giving up" test "$(wc -l <"$err")" -eq "$said"
check "the give-up said once" test "$(grep -c 'giving up' "$err")" -eq 1
# The end of the monitor's stream ends the pipeline, and with it the report.
kill "$mon_pid"
for ((k = 0; k < 100; k++)); do [ -s "$tmp/report.status" ] && break; sleep 0.05; done
mon_pid=
status=$(cat "$tmp/report.status" 2>/dev/null)
echo "metrics unwritable (file size limit 0): $(wc -l <"$log") lines logged, $lines at the give-up;" \
  "the report ended with status ${status:-none} at the end of its input; it said:"
grep 'giving up' "$err"
check "the report ends with status 2 at the end of its input" test "${status:-none}" = 2
check "no metrics file and no temporary one" test -z "$(ls -A "$tmp" | grep prom)"
echo "$passes passed, $fails failed"
[ "$fails" -eq 0 ]
