#!/bin/bash
# The shipped logrotate stanza, run for real with logrotate -f on a scratch copy: two writers
# as the units run them (flopsmon appending to flopsmon.log, and one pinned to a core appending
# to cpuN.log), a reader as the exporter unit runs it (flopsmon-report --follow LOG).
# Three rotations: every line whole, both writers reopen, no line lost from the logs (within
# each process the CPU clock runs on from line to line without a run's gap), and the reader
# reads every line once: the old writer's last lines in the renamed file, then the new file.
# Usage: rotation.sh FLOPSMON REPORT SOURCE_DIR
set -u
flopsmon=$1 report=$2 src=$3
command -v logrotate >/dev/null 2>&1 || { echo "FAIL: logrotate is missing (Debian package logrotate)"; exit 1; }
tmp=$(mktemp -d)
cleanup() {
  [ -f "$tmp/pids" ] && kill $(cat "$tmp/pids") 2>/dev/null
  kill "${reader:-}" 2>/dev/null
  wait 2>/dev/null
  rm -rf "$tmp"
}
trap cleanup EXIT INT TERM
fails=0 passes=0
check() {
  if "${@:2}"; then passes=$((passes + 1)); else echo "FAIL: $1"; fails=$((fails + 1)); fi
}
cpu=$(awk '/Cpus_allowed_list/ { print $2 }' /proc/self/status | cut -d, -f1 | cut -d- -f1)
logs=$tmp/log
mkdir "$logs"
# What try-restart does to the writers: end them, start them again on the same names.
cat >"$tmp/restart.sh" <<SH
[ -f "$tmp/pids" ] && kill \$(cat "$tmp/pids") 2>/dev/null
"$flopsmon" >>"$logs/flopsmon.log" 2>/dev/null &
a=\$!
taskset -c $cpu "$flopsmon" >>"$logs/cpu$cpu.log" 2>/dev/null &
echo "\$a \$!" >"$tmp/pids"
SH
# The reader from the first line on (the log does not exist yet), so every line written can be
# counted on both sides.
"$report" --follow --csv "$logs/flopsmon.log" >"$tmp/rows.csv" 2>"$tmp/report.err" &
reader=$!
sleep 0.3
sh "$tmp/restart.sh"
sed -e "s|/var/log/flopsmon/|$logs/|" \
  -e "s|systemctl try-restart .*|sh $tmp/restart.sh|" \
  -e "s|create 0644 root adm|create 0644 $(id -un) $(id -gn)|" \
  "$src/contrib/flopsmon.logrotate" >"$tmp/logrotate.conf"
for k in $(seq 100); do [ -s "$logs/flopsmon.log" ] && break; sleep 0.05; done
for round in 1 2 3; do
  sleep 2
  logrotate -f -s "$tmp/state" "$tmp/logrotate.conf" 2>"$tmp/logrotate.err"
  check "logrotate round $round" test $? -eq 0 -a ! -s "$tmp/logrotate.err"
  before=$(wc -l <"$logs/flopsmon.log" 2>/dev/null || echo 0)
  # Up to 30 s: on a loaded machine (the suite runs beside the minimal Debian tree's) a fresh
  # writer's first runs can take seconds.
  for k in $(seq 600); do
    [ "$(cat "$logs/flopsmon.log" 2>/dev/null | wc -l)" -ge 1 ] &&
      [ "$(cat "$logs/cpu$cpu.log" 2>/dev/null | wc -l)" -ge 1 ] && break
    sleep 0.05
  done
  check "round $round: both writers write to the new files" \
    test "$(wc -l <"$logs/flopsmon.log")" -ge 1 -a "$(wc -l <"$logs/cpu$cpu.log")" -ge 1
done
sleep 1
kill $(cat "$tmp/pids")
rm -f "$tmp/pids"
sleep 1  # the reader looks for new lines five times a second
kill "$reader"
wait "$reader" 2>/dev/null
ls "$logs" >"$tmp/files"
for name in flopsmon cpu$cpu; do
  for f in "$logs/$name.log"*; do zcat -f "$f"; done >"$tmp/$name.all"
  "$report" "$tmp/$name.all" >"$tmp/$name.sum" 2>"$tmp/$name.err"
  check "$name: every line of every file whole" test $? -eq 0 -a ! -s "$tmp/$name.err"
  check "$name: four files after three rotations" test "$(ls "$logs/$name.log"* | wc -l)" -eq 4
done
# Oldest file first: a gap of more than half a run between one line's after-clock and the
# next line's before-clock, within one process, is a lost line.
for name in flopsmon cpu$cpu; do
  for f in "$logs/$name.log.3.gz" "$logs/$name.log.2.gz" "$logs/$name.log.1.gz" "$logs/$name.log"; do
    zcat -f "$f"
  done | awk -F' - ' '
    { split($6, b, "."); split($7, a, "."); before = b[1] * 1e9 + b[2]; after = a[1] * 1e9 + a[2]
      if (NR > 1 && before >= last && before - last > (after - before) / 2) lost++
      last = after }
    END { print lost + 0 }' >"$tmp/$name.lost"
  check "$name: no line lost across the rotations" test "$(cat "$tmp/$name.lost")" -eq 0
done
written=$(wc -l <"$tmp/flopsmon.all")
seen=$(($(wc -l <"$tmp/rows.csv") - 1))
echo "files: $(tr '\n' ' ' <"$tmp/files")"
echo "flopsmon.log: $written lines over 3 rotations, $seen of them read by the follower"
check "the follower read every line once" test "$seen" -eq "$written"
check "the follower said nothing" test ! -s "$tmp/report.err"

# By size, as the hourly timer runs the stanza (no -f): a day after the last rotation is not
# yet up, and only the log past maxsize is rotated (sparse files: only the size counts).
sized=$tmp/sized
mkdir "$sized"
sed -e "s|/var/log/flopsmon/|$sized/|" -e "s|systemctl try-restart .*|true|" \
  -e "s|create 0644 root adm|create 0644 $(id -un) $(id -gn)|" \
  "$src/contrib/flopsmon.logrotate" >"$tmp/sized.conf"
max=$(sed -n 's/^ *maxsize \([0-9]*\)M$/\1/p' "$tmp/sized.conf")
truncate -s $((max + 1))M "$sized/cpu1.log"
truncate -s $((max - 1))M "$sized/cpu2.log"
printf 'logrotate state -- version 2\n"%s/cpu1.log" %s\n"%s/cpu2.log" %s\n' "$sized" "$(date +%Y-%-m-%-d-%-H:%-M:%-S)" \
  "$sized" "$(date +%Y-%-m-%-d-%-H:%-M:%-S)" >"$tmp/sized.state"
chmod 0600 "$tmp/sized.state"  # logrotate locks only a state file no one else can read
logrotate -s "$tmp/sized.state" "$tmp/sized.conf" 2>"$tmp/sized.err"
rc=$?
check "the size check runs cleanly$(sed 's/^/: /' "$tmp/sized.err")" test $rc -eq 0 -a ! -s "$tmp/sized.err"
check "a log past maxsize (${max}M) is rotated within the day" test -s "$sized/cpu1.log.1.gz"
check "... and one below it is not" test ! -e "$sized/cpu2.log.1.gz" -a -s "$sized/cpu2.log"
# The check runs every hour wherever a monitor runs: every monitor unit wants the timer.
check "the size check's timer is hourly" grep -qx 'OnCalendar=hourly' "$src/contrib/flopsmon-logrotate.timer.in"
check "... and runs the stanza" grep -qx 'ExecStart=/usr/sbin/logrotate /etc/logrotate.d/flopsmon' \
  "$src/contrib/flopsmon-logrotate.service.in"
for u in flopsmon.service flopsmon@.service flopsmon-sample@.service; do
  check "$u wants the size check" grep -qx 'Wants=flopsmon-logrotate.timer' "$src/contrib/$u.in"
done
echo "$passes passed, $fails failed"
[ "$fails" -eq 0 ]
