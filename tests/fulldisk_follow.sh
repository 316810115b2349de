#!/bin/bash
# The exporter's reader on a full disk: flopsmon appends to a log on a 64 KiB tmpfs that is
# filled and freed 15 times (flopsmon cuts each fragment away again), while
# flopsmon-report --follow LOG --prometheus follows it as the exporter units do. At the end
# flopsmon_runs_total must equal the log's lines, with none rejected: no fragment glued to a
# line and nothing counted twice. Needs root to mount the tmpfs (skipped, 77, elsewhere).
# Every process and mount it makes it removes.
# Usage: fulldisk_follow.sh FLOPSMON REPORT
set -u
flopsmon=$1 report=$2
[ "$(id -u)" -eq 0 ] || { echo "SKIP: needs root to mount a small tmpfs"; exit 77; }
tmp=$(mktemp -d)
disk=$tmp/disk
mkdir "$disk"
mount -t tmpfs -o size=64k flopsmon-follow-test "$disk" ||
  { rmdir "$disk"; rm -rf "$tmp"; echo "SKIP: cannot mount a tmpfs here"; exit 77; }
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
  wait 2>/dev/null
  umount "$disk" 2>/dev/null
  rm -rf "$tmp"
}
trap cleanup EXIT INT TERM
fails=0 passes=0
check() {
  if "${@:2}"; then passes=$((passes + 1)); else echo "FAIL: $1"; fails=$((fails + 1)); fi
}
log=$disk/flopsmon.log
prom=$tmp/flopsmon.prom
# metric NAME: its value in the metrics file.
metric() { awk -v m="$1" '$1 == m { print $2 }' "$prom" 2>/dev/null; }

# The log does not exist yet, so the reader takes it from its first line.
"$report" --follow --interval 0.2 --prometheus "$prom" "$log" 2>"$tmp/report.err" &
reader=$!
pids+=($reader)
sleep 0.3
"$flopsmon" >>"$log" 2>/dev/null &
pids+=($!)
cycles=15
for ((k = 0; k < cycles; k++)); do
  for ((w = 0; w < 100; w++)); do [ -s "$log" ] && break; sleep 0.05; done
  # Fill whatever is left, wait until the log stops growing (its last page still takes lines),
  # then free the space and wait for a new line.
  cat /dev/zero >"$disk/fill" 2>/dev/null
  size=-1
  for ((w = 0; w < 50; w++)); do
    now=$(stat -c %s "$log")
    [ "$now" -eq "$size" ] && break
    size=$now
    sleep 0.25
  done
  rm -f "$disk/fill"
  before=$(wc -l <"$log")
  for ((w = 0; w < 100; w++)); do
    [ "$(wc -l <"$log")" -gt "$before" ] && break
    sleep 0.05
  done
done
kill "${pids[1]}"
wait "${pids[1]}" 2>/dev/null
lines=$(wc -l <"$log")
# The reader catches up within a few of its intervals.
for ((w = 0; w < 50; w++)); do
  [ "$(metric flopsmon_runs_total)" = "$lines" ] && break
  sleep 0.2
done
runs=$(metric flopsmon_runs_total) rejected=$(metric flopsmon_rejected_lines_total)
echo "$cycles fill-and-free cycles on a 64 KiB tmpfs: $lines lines in the log; the follower counted $runs runs, $rejected rejected"
check "the follower counted every line once" test "$runs" = "$lines"
check "no line rejected" test "$rejected" = 0
check "the follower said nothing" test ! -s "$tmp/report.err"
[ -s "$tmp/report.err" ] && head -n 5 "$tmp/report.err"
check "the disk was full at times" test "$lines" -gt "$cycles"
echo "$passes passed, $fails failed"
[ "$fails" -eq 0 ]
