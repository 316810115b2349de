#!/bin/bash
# The failure modes of flopsmon, tried for real, with figures in the output.
# Usage: reliability.sh CASE FLOPSMON REPORT
#   kills       SIGKILL at random moments, output appended to a file and read through a pipe
#   output      standard output on /dev/full, closed, and a pipe whose reader goes away
#   long        resident memory and readings over a long run
#   contention  the rating with a busy process pinned to the same core
#   fulldisk    output appended to a file on a filesystem that fills up and frees again
#   filesize    output under a file size limit, met mid-line and at a line end
#   writers     eight flopsmon appending to one file until it is full, twenty rounds
#   readlock    a reader holding a shared lock on the log (READLOCK_HOLD seconds, 6 by default)
#   emptied     output to a file opened without appending (flopsmon > log), emptied three times
set -u
case_name=$1 flopsmon=$2 report=$3
tmp=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill -9 "$p" 2>/dev/null; done
  wait 2>/dev/null
  rm -rf "$tmp"
}
trap cleanup EXIT INT TERM
fails=0 passes=0
check() {  # check DESCRIPTION COMMAND...
  local what=$1
  shift
  if "$@"; then passes=$((passes + 1)); else echo "FAIL: $what"; fails=$((fails + 1)); fi
}
finish() {
  echo "$passes passed, $fails failed"
  [ "$fails" -eq 0 ]
  exit
}

# Waits until FILE has at least N lines, at most S seconds.
wait_lines() {
  local file=$1 n=$2 s=$3 k
  for ((k = 0; k < s * 20; k++)); do
    [ "$(wc -l <"$file" 2>/dev/null || echo 0)" -ge "$n" ] && return 0
    sleep 0.05
  done
  return 1
}

# Runs flopsmon with the signal dispositions a user's shell gives it, whatever this script
# inherited: SIGXFSZ at its default, which ends the process unless flopsmon sees to it.
plain_flopsmon() {
  exec env --default-signal=XFSZ "$flopsmon"
}

# Whether PID is alive and still measuring: its user CPU time grows.
measuring() {
  local pid=$1 t1 t2
  kill -0 "$pid" 2>/dev/null || return 1
  t1=$(awk '{ print $14 }' "/proc/$pid/stat")
  sleep 1
  t2=$(awk '{ print $14 }' "/proc/$pid/stat" 2>/dev/null) || return 1
  [ "$t2" -gt "$t1" ]
}

# Writes valid log lines of exactly BYTES bytes in all into FILE. Each line is 42 bytes, or
# longer by fractions of more digits (6 bytes a step) and a rating of more digits (1 a step).
fill_lines() {
  awk -v rem="$2" '
    function line(len,   extra, d, r, f, k, rating, out) {
      extra = len - 42; d = int(extra / 6); if (d > 5) d = 5; r = extra - 6 * d
      f = "1"; for (k = 0; k < d; k++) f = f "0"
      rating = "1"; for (k = 0; k < r; k++) rating = rating "0"
      if (d == 0) f = "0"
      out = "1"; for (k = 0; k < 6; k++) out = out " - 0." f
      printf "%s - %s\n", out, rating
    }
    BEGIN {
      while (rem > 162) { line(42); rem -= 42 }
      a = int(rem / 2); line(a); line(rem - a)
    }' >"$1"
}

ends_on_line_end() {
  [ ! -s "$1" ] || [ "$(tail -c 1 "$1" | od -An -c | tr -d ' ')" = '\n' ]
}

# The first CPU this process may use, and another one if there is one.
cpus=($(awk '/Cpus_allowed_list/ { print $2 }' /proc/self/status | tr ',' '\n' |
  awk -F- '{ if (NF == 2) for (c = $1; c <= $2; c++) print c; else print $1 }'))
cpu=${cpus[0]}

case $case_name in
kills)
  # Every line either is there whole or is not there at all: each is one write(2) of well
  # under PIPE_BUF bytes, made by the fflush after it was formatted.
  rounds=40
  for ((k = 0; k < rounds; k++)); do
    "$flopsmon" >>"$tmp/append.log" &
    a=$!
    "$flopsmon" | cat >>"$tmp/pipe.log" &
    b=$!
    pids=($a $b)
    sleep "$(awk -v s=$RANDOM 'BEGIN { printf "%.3f", (s % 400) / 1000 }')"
    kill -9 $a $(pgrep -P $$ -x flopsmon | grep -v "^$a\$") 2>/dev/null
    wait 2>/dev/null
    pids=()
  done
  for f in append pipe; do
    lines=$(wc -l <"$tmp/$f.log")
    "$report" "$tmp/$f.log" >"$tmp/$f.sum" 2>"$tmp/$f.err"
    status=$?
    torn=$(wc -l <"$tmp/$f.err")
    echo "$f: $rounds kills, $lines lines, $torn torn or malformed, $(grep -E '^restarts' "$tmp/$f.sum")"
    check "$f: every line whole and well-formed" test "$status" -eq 0 -a "$torn" -eq 0
    check "$f: lines were written" test "$lines" -gt 0
  done
  finish
  ;;
output)
  "$flopsmon" >/dev/full 2>"$tmp/full.err" &
  full=$!
  "$flopsmon" >&- 2>"$tmp/closed.err" &
  closed=$!
  pids=($full $closed)
  sleep 3
  for p in full closed; do
    pid=${!p}
    if kill -0 "$pid" 2>/dev/null; then
      ticks=$(awk '{ print $14 }' "/proc/$pid/stat")
      sleep 1
      ticks2=$(awk '{ print $14 }' "/proc/$pid/stat")
      echo "$p: alive after 3 s, user ticks $ticks then $ticks2"
      check "stdout $p: still measuring" test "$ticks2" -gt "$ticks"
    else
      wait "$pid"
      echo "$p: ended with status $?"
      check "stdout $p: still running" false
    fi
    check "stdout $p: nothing on stderr" test ! -s "$tmp/$p.err"
  done
  # A reader that goes away: flopsmon ends by SIGPIPE on its next line, saying nothing.
  ( "$flopsmon" 2>"$tmp/pipe.err"; echo $? >"$tmp/pipe.status" ) | head -n 2 >"$tmp/head.out"
  for ((k = 0; k < 100; k++)); do
    [ -s "$tmp/pipe.status" ] && break
    sleep 0.05
  done
  status=$(cat "$tmp/pipe.status" 2>/dev/null)
  echo "closed pipe: flopsmon ended with status ${status:-none} (141 is SIGPIPE)"
  check "closed pipe: ends" test -n "$status"
  check "closed pipe: ends by SIGPIPE" test "${status:-0}" -eq 141
  check "closed pipe: quietly" test ! -s "$tmp/pipe.err"
  check "closed pipe: the lines read were whole" test "$(wc -l <"$tmp/head.out")" -eq 2
  finish
  ;;
fulldisk)
  # A write that stops at a full disk must not leave the first part of a line behind for the
  # next line to be glued onto. A small tmpfs where mounting is allowed; elsewhere a file size
  # limit, which gives the same short write and then EFBIG, but never frees again.
  cycles=20
  disk=$tmp/disk
  mkdir "$disk"
  if mount -t tmpfs -o size=64k flopsmon-test "$disk" 2>/dev/null; then
    trap 'cleanup_disk' EXIT INT TERM
    cleanup_disk() { umount "$disk" 2>/dev/null; cleanup; }
    "$flopsmon" >>"$disk/flopsmon.log" &
    pids=($!)
    wait_lines "$disk/flopsmon.log" 2 30
    for ((k = 0; k < cycles; k++)); do
      # Fill whatever is left, let a few runs meet the full disk, then free the space again.
      # The log's last page still takes lines after the rest is full: wait until it stops growing.
      cat /dev/zero >"$disk/fill" 2>/dev/null
      size=-1
      for ((w = 0; w < 50; w++)); do
        now=$(stat -c %s "$disk/flopsmon.log")
        [ "$now" -eq "$size" ] && break
        size=$now
        sleep 0.25
      done
      rm -f "$disk/fill"
      before=$(wc -l <"$disk/flopsmon.log")
      for ((w = 0; w < 100; w++)); do
        [ "$(wc -l <"$disk/flopsmon.log")" -gt "$before" ] && break
        sleep 0.05
      done
    done
    what="$cycles fill-and-free cycles on a 64 KiB tmpfs"
  else
    cycles=1
    (ulimit -f 8; plain_flopsmon >>"$disk/flopsmon.log") &
    pids=($!)
    sleep 3
    what="a file size limit of 8 KiB (tmpfs not mountable here)"
  fi
  kill "${pids[@]}" 2>/dev/null
  wait 2>/dev/null
  pids=()
  log=$disk/flopsmon.log
  cp "$log" "$tmp/copy.log"
  lines=$(wc -l <"$log")
  "$report" "$tmp/copy.log" >"$tmp/full.sum" 2>"$tmp/full.err"
  status=$?
  bad=$(wc -l <"$tmp/full.err")
  # A dropped run shows as a gap in the CPU clock between one line's after-reading and the next
  # line's before-reading about as long as a run.
  dropped=$(awk -F' - ' '
    { split($6, b, "."); split($7, a, "."); before = b[1] * 1e9 + b[2]; after = a[1] * 1e9 + a[2]
      if (NR > 1) { gap = before - last; run = after - before; if (gap > run / 2) n += int(gap / run + 0.5) }
      last = after }
    END { print n + 0 }' "$tmp/copy.log")
  tail_byte=$(tail -c 1 "$log" | od -An -c | tr -d ' ')
  echo "full disk: $what: $lines lines, $bad torn or glued, about $dropped runs dropped"
  check "full disk: every line whole" test "$status" -eq 0 -a "$bad" -eq 0
  check "full disk: the file ends on a line end" test "$tail_byte" = '\n'
  check "full disk: lines were written" test "$lines" -gt 1
  [ "$cycles" -gt 1 ] && check "full disk: runs were dropped and lines resumed after" \
    test "$dropped" -gt 0 -a "$lines" -gt "$cycles"
  finish
  ;;
filesize)
  # A file size limit with default signals: SIGXFSZ must not end flopsmon, the line that does
  # not fit is dropped whole and any part of it that got in cut again. The limit is met by a
  # line growing the file, by a file already full to a line end, and mid-line.
  limit=2  # KiB, as ulimit -f counts in bash
  for start in grow boundary midline; do
    log=$tmp/$start.log
    case $start in
    grow) : >"$log" ;;
    boundary) fill_lines "$log" $((limit * 1024)) ;;
    midline) fill_lines "$log" $((limit * 1024 - 20)) ;;
    esac
    before=$(stat -c %s "$log")
    (ulimit -f $limit; plain_flopsmon >>"$log") &
    pid=$!
    pids=($pid)
    # Long enough for several runs to meet the limit.
    sleep 2
    measuring "$pid"
    alive=$?
    kill "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
    pids=()
    size=$(stat -c %s "$log")
    "$report" "$log" >"$tmp/$start.sum" 2>"$tmp/$start.err"
    status=$?
    state=ended
    [ "$alive" -eq 0 ] && state="still measuring"
    echo "file size limit of $limit KiB, $start: $before bytes before, $size after," \
      "$(wc -l <"$tmp/$start.err") torn or malformed lines, flopsmon $state"
    check "$start: flopsmon keeps measuring" test "$alive" -eq 0
    check "$start: every line whole" test "$status" -eq 0 -a ! -s "$tmp/$start.err"
    check "$start: the file ends on a line end" ends_on_line_end "$log"
    check "$start: the file stays within the limit" test "$size" -le $((limit * 1024))
    [ "$start" = grow ] && check "grow: lines were written" test "$size" -gt 0
    [ "$start" != grow ] && check "$start: nothing was added" test "$size" -eq "$before"
  done
  finish
  ;;
writers)
  # Eight flopsmon append to one file until it is full, each meeting the full file many times
  # while the others still write. A writer may cut only its own fragment, so no line is torn,
  # glued or cut away. Where mounting is allowed, a 4 KiB tmpfs; elsewhere a file size limit of
  # 4 KiB on every writer, which fails the writes the same way.
  rounds=20 writers=8
  disk=$tmp/disk
  mkdir "$disk"
  if mount -t tmpfs -o size=4k flopsmon-writers "$disk" 2>/dev/null; then
    trap 'umount "$disk" 2>/dev/null; cleanup' EXIT INT TERM
    what="a 4 KiB tmpfs"
    limit=unlimited
  else
    what="a file size limit of 4 KiB"
    limit=4
  fi
  good=0
  for ((r = 0; r < rounds; r++)); do
    log=$disk/shared.log
    rm -f "$log"
    : >"$log"
    pids=()
    for ((w = 0; w < writers; w++)); do
      (ulimit -f $limit; plain_flopsmon >>"$log") &
      pids+=($!)
    done
    # Until the file stops growing, then a few more runs for every writer against the full file.
    size=-1
    for ((k = 0; k < 100; k++)); do
      now=$(stat -c %s "$log")
      [ "$now" -eq "$size" ] && break
      size=$now
      sleep 0.5
    done
    sleep 1
    alive=0
    for p in "${pids[@]}"; do kill -0 "$p" 2>/dev/null && alive=$((alive + 1)); done
    kill "${pids[@]}" 2>/dev/null
    wait 2>/dev/null
    pids=()
    cp "$log" "$tmp/round$r.log"
    "$report" "$tmp/round$r.log" >/dev/null 2>"$tmp/round$r.err"
    status=$?
    if [ "$status" -eq 0 ] && [ ! -s "$tmp/round$r.err" ] && ends_on_line_end "$log" &&
      [ "$alive" -eq "$writers" ] && [ "$(wc -l <"$log")" -gt "$writers" ]; then
      good=$((good + 1))
    else
      echo "round $r: status $status, $alive of $writers writers alive, $(wc -l <"$log") lines, $(stat -c %s "$log") bytes"
      head -n 3 "$tmp/round$r.err"
    fi
  done
  echo "$writers writers on one file in $what: $good of $rounds rounds with every line whole"
  check "every round: lines whole, none glued, the file ends on a line end" test "$good" -eq "$rounds"
  finish
  ;;
readlock)
  # Anyone who may read the log may lock it for reading as long as they like; flopsmon waits
  # for its write lock only briefly, so its lines keep coming with no gap in the stamps. It
  # waits once, not before every line: each wait is a sleep, counted by the kernel as a
  # voluntary context switch whatever the load (a line written without waiting takes none),
  # and waits at every line would cut the runs to a third of their pace.
  hold=${READLOCK_HOLD:-6}
  log=$tmp/locked.log
  "$flopsmon" >>"$log" &
  pids=($!)
  check "first lines" wait_lines "$log" 3 30
  python3 -c '
import fcntl, sys, time
f = open(sys.argv[1])
fcntl.lockf(f, fcntl.LOCK_SH)
open(sys.argv[2], "w").close()
time.sleep(float(sys.argv[3]))' "$log" "$tmp/held" "$hold" &
  reader=$!
  pids+=($reader)
  for ((k = 0; k < 200; k++)); do [ -e "$tmp/held" ] && break; sleep 0.05; done
  check "the reader holds its lock" test -e "$tmp/held"
  during=$(wc -l <"$log")
  sleeps=$(awk '/^voluntary_ctxt_switches/ { print $2 }' "/proc/${pids[0]}/status")
  wait "$reader"
  sleeps=$(($(awk '/^voluntary_ctxt_switches/ { print $2 }' "/proc/${pids[0]}/status") - sleeps))
  during=$(($(wc -l <"$log") - during))
  released=$(wc -l <"$log")
  wait_lines "$log" $((released + 2)) 30
  kill "${pids[0]}"
  wait 2>/dev/null
  pids=()
  gap=$(awk -F' - ' 'NR > 1 && $1 - last > g { g = $1 - last } { last = $1 } END { print g + 0 }' "$log")
  "$report" "$log" >"$tmp/locked.sum" 2>"$tmp/locked.err"
  status=$?
  echo "a read lock held for $hold s: $during lines written meanwhile, longest gap in the stamps $gap s," \
    "$(wc -l <"$log") lines in all, $sleeps sleeps meanwhile"
  check "lines were written under the reader's lock" test "$during" -ge $((hold / 2))
  check "the reader's lock waited for once, not at every line" test "$sleeps" -le 60
  check "no gap in the stamps" test "$gap" -le 2
  check "every line whole" test "$status" -eq 0 -a ! -s "$tmp/locked.err"
  finish
  ;;
emptied)
  # Written without O_APPEND, the log emptied under the writer (by hand, or by logrotate's
  # copytruncate): the next line goes at the new end, not at the old offset after a hole of
  # zeros, which a reader takes for one line too long, the line after it lost with it.
  log=$tmp/emptied.log
  "$flopsmon" >"$log" &
  pids=($!)
  for round in 1 2 3; do
    check "round $round: lines" wait_lines "$log" 5 30
    : >"$log"
  done
  check "lines after the last cut" wait_lines "$log" 5 30
  kill "${pids[0]}"
  wait 2>/dev/null
  pids=()
  zeros=$(tr -cd '\000' <"$log" | wc -c)
  "$report" "$log" >"$tmp/emptied.sum" 2>"$tmp/emptied.err"
  status=$?
  echo "emptied three times: $(wc -l <"$log") lines after the last cut, $zeros zero bytes"
  check "no hole of zeros" test "$zeros" -eq 0
  check "every line read" test "$status" -eq 0 -a ! -s "$tmp/emptied.err"
  finish
  ;;
long)
  "$flopsmon" >"$tmp/long.log" &
  pid=$!
  pids=($pid)
  check "first lines" wait_lines "$tmp/long.log" 3 30
  rss_start=$(awk '/VmRSS/ { print $2 }' "/proc/$pid/status")
  target=300
  check "$target lines" wait_lines "$tmp/long.log" $target 120
  rss_end=$(awk '/VmRSS/ { print $2 }' "/proc/$pid/status")
  kill -9 "$pid"
  wait 2>/dev/null
  pids=()
  lines=$(wc -l <"$tmp/long.log")
  echo "resident memory: $rss_start kB after 3 runs, $rss_end kB after $lines runs"
  check "no memory growth" test "$rss_end" -le "$rss_start"
  "$report" "$tmp/long.log" >"$tmp/long.sum" 2>"$tmp/long.err"
  check "long log parses" test $? -eq 0
  # Within one line the parser already checks after >= before; across lines every
  # before-reading must be at least the previous line's after-reading.
  back=$(sed 's/ - / /g; s/\./ /g' "$tmp/long.log" | awk '
    NR > 1 {
      if ($2 * 1e6 + $3 < ps || $6 * 1e6 + $7 < pu || $10 * 1e9 + $11 < pc) bad++
    }
    { ps = $4 * 1e6 + $5; pu = $8 * 1e6 + $9; pc = $12 * 1e9 + $13 }
    END { print bad + 0 }')
  echo "readings going backwards between lines: $back"
  check "readings never go backwards" test "$back" -eq 0
  finish
  ;;
contention)
  # The rating is timed in user CPU time, so time spent waiting for the core does not count.
  median() {
    "$report" "$1" | awk '/^rating median/ { print $3 }'
  }
  taskset -c "$cpu" "$flopsmon" >"$tmp/alone.log" &
  pids=($!)
  wait_lines "$tmp/alone.log" 60 60
  kill -9 "${pids[@]}"
  wait 2>/dev/null
  taskset -c "$cpu" sh -c 'while :; do :; done' &
  busy=$!
  taskset -c "$cpu" "$flopsmon" >"$tmp/busy.log" &
  pids=($busy $!)
  wait_lines "$tmp/busy.log" 60 120
  kill -9 "${pids[@]}"
  wait 2>/dev/null
  pids=()
  "$report" "$tmp/busy.log" >"$tmp/busy.sum" 2>"$tmp/busy.err"
  check "contended lines are valid" test $? -eq 0
  alone=$(median "$tmp/alone.log")
  shared=$(median "$tmp/busy.log")
  share=$(awk '/^cpu share/ { print $3 }' "$tmp/busy.sum")
  ratio=$(awk -v a="$alone" -v b="$shared" 'BEGIN { printf "%.3f", b / a }')
  echo "cpu $cpu: median rating alone $alone, sharing the core $shared: ratio $ratio; cpu share while sharing $share"
  # The bound is loose on purpose: these machines are shared and noisy.
  check "contended rating within 0.5x of the uncontended one" \
    awk -v r="$ratio" 'BEGIN { exit !(r >= 0.5) }'
  check "the contention was real (cpu share below 0.8)" awk -v s="$share" 'BEGIN { exit !(s < 0.8) }'

  # Under SCHED_IDLE beside a busy process the kernel books most runs wholly as system time:
  # their ratings come out unrated or far too high. The report counts them as misbooked and
  # keeps them out of its figures, so whatever it still rates is believable.
  if chrt --idle 0 true 2>/dev/null; then
    taskset -c "$cpu" sh -c 'while :; do :; done' &
    busy=$!
    taskset -c "$cpu" chrt --idle 0 "$flopsmon" >"$tmp/idle.log" &
    pids=($busy $!)
    wait_lines "$tmp/idle.log" 3 90
    kill -9 "${pids[@]}"
    wait 2>/dev/null
    pids=()
    "$report" "$tmp/idle.log" >"$tmp/idle.sum" 2>"$tmp/idle.err"
    check "idle lines are valid" test $? -eq 0
    row() { awk -v r="$1" 'index($0, r) == 1 { print $NF }' "$2"; }
    "$report" "$tmp/alone.log" >"$tmp/alone.sum"
    p95=$(row "rating p95" "$tmp/alone.sum")
    runs=$(row "runs" "$tmp/idle.sum") unrated=$(row "unrated runs" "$tmp/idle.sum")
    misbooked=$(row "misbooked runs" "$tmp/idle.sum") max=$(row "rating max" "$tmp/idle.sum")
    raw_max=$(awk -F' - ' '$8 != -2147483648 && $8 > m { m = $8 } END { print m + 0 }' "$tmp/idle.log")
    echo "SCHED_IDLE beside a busy loop on cpu $cpu: $runs runs, $unrated unrated, $misbooked misbooked;" \
      "highest rating in the log $raw_max, in the report $max (alone: p95 $p95)"
    check "the report rates no idle run above twice the uncontended p95" \
      awk -v m="$max" -v p="$p95" 'BEGIN { exit !(m == "-" || m <= 2 * p) }'
  else
    echo "SCHED_IDLE not available here: the idle case is left out"
  fi
  finish
  ;;
*)
  echo "unknown case $case_name"
  exit 2
  ;;
esac
