#!/bin/sh
# flopsmon-report as a user runs it: exact CSV of a fixture, exit statuses and messages, standard
# input, a closed pipe, the C locale, a rendered plot, and a round trip from the real program.
# Usage: report_cli.sh REPORT FLOPSMON SOURCE_DIR
set -u
report=$1 flopsmon=$2 src=$3
fix=$src/tests/fixtures
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fails=0 passes=0
check() {  # check NAME CONDITION...
  name=$1
  shift
  if "$@"; then passes=$((passes + 1)); else echo "FAIL: $name"; fails=$((fails + 1)); fi
}

(cd "$src" && "$report" --csv tests/fixtures/hand.log) >"$tmp/hand.csv"
check "csv matches the worked fixture byte for byte" cmp -s "$tmp/hand.csv" "$fix/hand.csv"
(cd "$src" && "$report" --jsonl tests/fixtures/hand.log) >"$tmp/hand.jsonl"
check "one json object per run" test "$(grep -c '^{"input":"tests/fixtures/hand.log","line":' "$tmp/hand.jsonl")" -eq 11
check "json carries raw fractions as decimals" grep -q '"user":3.000042,' "$tmp/hand.jsonl"

"$report" "$fix/hand.log" >"$tmp/sum.txt" 2>"$tmp/err"
check "clean log exits 0" test $? -eq 0
check "clean log writes nothing on stderr" test ! -s "$tmp/err"
check "summary median" grep -Eq '^rating median +99\.0$' "$tmp/sum.txt"
check "summary cpu share" grep -Eq '^cpu share +0\.5000$' "$tmp/sum.txt"
check "summary counts no slowdown in 100 s" grep -Eq '^slowdowns \(>=10% for >=60s\) +0$' "$tmp/sum.txt"
"$report" <"$fix/hand.log" >"$tmp/stdin.txt"
"$report" - <"$fix/hand.log" >"$tmp/dash.txt"
check "stdin with no file and with - reads the same" cmp -s "$tmp/stdin.txt" "$tmp/dash.txt"
check "stdin summary equals the file's but for the name" \
  test "$(sed '1d;$d' "$tmp/stdin.txt")" = "$(sed '1d;$d' "$tmp/sum.txt")"
cp "$fix/hand.log" "$tmp/copy.log"
"$report" "$fix/hand.log" "$tmp/copy.log" >"$tmp/two.txt"
check "two inputs side by side" grep -Eq '^runs +11 +11$' "$tmp/two.txt"
"$report" --prometheus "$tmp/dup.prom" "$fix/hand.log" "$fix/hand.log" >"$tmp/dup.txt" 2>"$tmp/dup.err"
check "an input named twice is read once" grep -Eq '^runs +11$' "$tmp/dup.txt"
check "an input named twice is said so" grep -q 'named more than once' "$tmp/dup.err"
check "an input named twice gives one series" \
  test "$(grep -c '^flopsmon_runs_total' "$tmp/dup.prom")" -eq 1

# Bad lines: reported as FILE:LINE: reason, skipped, counted; exit 1.
{
  head -n 2 "$fix/hand.log"
  printf 'garbage\n'
  printf '1 - 0.0 - 0.0 - 0.0 - 0.0 - 0.0 - 0.0 - 1\r\n'
  printf '1 - 0.0 - 0.0 - 0.0 - 0.0 - 0\000.0 - 0.0 - 1\n'
  head -c 9000 /dev/zero | tr '\0' 7
  printf '\n'
  sed -n 3p "$fix/hand.log"
  printf '1090 - 9.0 - 9.250000'
} >"$tmp/bad.log"
"$report" "$tmp/bad.log" >"$tmp/bad.txt" 2>"$tmp/bad.err"
check "rejected lines exit 1" test $? -eq 1
cat >"$tmp/bad.want" <<WANT
$tmp/bad.log:3: expected 8 fields separated by " - ", found 1
$tmp/bad.log:4: carriage return in line (CRLF ending?)
$tmp/bad.log:5: NUL byte in line
$tmp/bad.log:6: line longer than 4096 bytes
$tmp/bad.log:8: last line has no newline (torn)
WANT
check "each bad line named with its reason" cmp -s "$tmp/bad.err" "$tmp/bad.want"
check "the good lines still counted" grep -Eq '^runs +3$' "$tmp/bad.txt"
check "rejections counted in the summary" grep -Eq '^rejected lines +5$' "$tmp/bad.txt"

"$report" "$tmp/missing.log" >/dev/null 2>"$tmp/err"
check "missing input exits 2" test $? -eq 2
check "missing input named" grep -q "missing.log" "$tmp/err"
"$report" --bogus >/dev/null 2>"$tmp/err"
check "unknown option exits 2" test $? -eq 2
"$report" --min-drop 0 "$fix/hand.log" >/dev/null 2>&1
check "bad option value exits 2" test $? -eq 2
"$report" --dip-runs 3 "$fix/hand.log" >/dev/null 2>&1
check "the old dip options are gone" test $? -eq 2
"$report" --help >"$tmp/help" 2>&1
check "help exits 0 on stdout" test $? -eq 0
check "help mentions raw fractions" grep -q '3.000042' "$tmp/help"
check "help is the documented text byte for byte" cmp -s "$tmp/help" "$fix/help.txt"
check "version" test "$("$report" --version | head -n 1)" = "flopsmon-report $(sed -n 's/^project(flopsmon VERSION \([0-9.]*\).*/\1/p' "$src/CMakeLists.txt")"
"$report" --version >"$tmp/version"
check "version names the kernel variant" \
  grep -Eq '^kernel variant on this CPU: ((avx512|avx2)/[0-9]+x[0-9]+|scalar)$' "$tmp/version"
check "help shows percent signs once" grep -q 'PERCENT below' "$tmp/help"
check "help has no doubled percent sign" test "$(grep -c '%%' "$tmp/help")" -eq 0

LC_ALL=de_DE.UTF-8 LANG=de_DE.UTF-8 "$report" "$fix/hand.log" >"$tmp/de.txt" 2>/dev/null
check "output in the C locale whatever the environment" cmp -s "$tmp/de.txt" "$tmp/sum.txt"

# A closed pipe ends the report quietly.
for k in $(seq 2000); do cat "$fix/hand.log"; done >"$tmp/big.log"
"$report" --csv "$tmp/big.log" 2>"$tmp/pipe.err" | head -n 1 >/dev/null
check "quiet on a closed pipe" test ! -s "$tmp/pipe.err"

# The plot renders in a real SVG renderer, and stays small for a long log.
"$report" --svg "$tmp/plot.svg" "$fix/hand.log" >/dev/null
if command -v rsvg-convert >/dev/null 2>&1; then
  rsvg-convert "$tmp/plot.svg" -o "$tmp/plot.png"
  check "svg renders" test -s "$tmp/plot.png"
  set -- $(python3 "$src/tests/png_ink.py" "$tmp/plot.png")
  echo "plot: ${1}x${2}, $3 inked pixels, $4 of the series colour"
  check "plot has axes, labels and a line" test "$3" -gt 5000 -a "$4" -gt 300
else
  echo "FAIL: rsvg-convert is missing (Debian package librsvg2-bin)"
  fails=$((fails + 1))
fi
awk 'BEGIN { for (i = 0; i < 200000; i++) printf "%d - 0.0 - 0.0 - %d.0 - %d.5 - %d.0 - %d.5 - %d\n", 1000 + i, i, i, i, i, 1000 + (i * 7919) % 101 }' >"$tmp/long.log"
"$report" --svg "$tmp/long.svg" "$tmp/long.log" >/dev/null
size=$(wc -c <"$tmp/long.svg")
echo "plot of 200000 runs: $size bytes"
check "plot thins its points" test "$size" -lt 150000
# A million runs, every second one unrated: one mark per pixel column, not one per run.
awk 'BEGIN { for (i = 0; i < 1000000; i++) printf "%d - 0.0 - 0.0 - %d.0 - %d.5 - %d.0 - %d.5 - %s\n", 1000 + int(i / 10), i, i, i, i, i % 2 ? "-2147483648" : 1000 + (i * 7919) % 101 }' >"$tmp/unrated.log"
"$report" --svg "$tmp/unrated.svg" "$tmp/unrated.log" >/dev/null
size=$(wc -c <"$tmp/unrated.svg")
echo "plot of 1000000 runs, every second one unrated: $size bytes"
check "plot counts unrated runs per column" test "$size" -lt 100000
if command -v rsvg-convert >/dev/null 2>&1; then
  check "that plot renders" rsvg-convert "$tmp/unrated.svg" -o "$tmp/unrated.png"
fi
# A third unrated and a third misbooked (no user time in half a second of CPU clock): marks of
# each kind per pixel column, each kind in a strip of its own under the rating area (y 40 to
# 440), so that none can pass for a line clipped at an edge of the axis.
awk 'BEGIN { for (i = 0; i < 300000; i++) printf "%d - 0.0 - 0.%d - %d.0 - %d.%d - %d.0 - %d.500000000 - %s\n", 1000 + int(i / 10), i % 3 == 2 ? 500000 : 0, i, i, i % 3 == 2 ? 0 : 500000, i, i, i % 3 == 1 ? "-2147483648" : 1000 + (i * 7919) % 101 }' >"$tmp/misbooked.log"
"$report" "$tmp/misbooked.log" >"$tmp/misbooked.txt"
check "a third of the runs misbooked" grep -Eq '^misbooked runs +100000$' "$tmp/misbooked.txt"
"$report" --svg "$tmp/misbooked.svg" "$tmp/misbooked.log" >/dev/null
size=$(wc -c <"$tmp/misbooked.svg")
echo "plot of 300000 runs, a third unrated and a third misbooked: $size bytes"
check "plot counts misbooked runs per column" test "$size" -lt 100000
strip_marks() {  # strip_marks KIND SVG: the y each mark of that kind starts at, one a line
  sed -n "s/.*<path class=\"$1\"[^>]* d=\"\([^\"]*\)\".*/\1/p" "$2" | tr M '\n' |
    awk 'NF { split($0, a, /[ v]/); print a[2] }'
}
strip_marks misbooked "$tmp/misbooked.svg" >"$tmp/misbooked.y"
strip_marks unrated "$tmp/misbooked.svg" >"$tmp/unrated.y"
check "a misbooked mark in each column" test "$(wc -l <"$tmp/misbooked.y")" -eq 900
check "an unrated mark in each column" test "$(wc -l <"$tmp/unrated.y")" -eq 900
check "misbooked marks in one strip under the axis" test "$(sort -u "$tmp/misbooked.y")" -gt 447
check "unrated marks in a strip under that" test "$(sort -u "$tmp/unrated.y")" -ge "$(($(sort -u "$tmp/misbooked.y") + 9))"
check "the strips are named" grep -q '>misbooked</text>' "$tmp/misbooked.svg"
check "the legend explains the misbooked strip" grep -q 'strip "misbooked": runs whose rating is not the speed' "$tmp/misbooked.svg"

# Every write error is loud, in every mode; a closed pipe stays quiet (SIGPIPE).
for mode in --csv --jsonl; do
  "$report" --follow $mode <"$fix/hand.log" >/dev/full 2>"$tmp/full.err"
  check "follow $mode on a full disk exits 2" test $? -eq 2
  check "follow $mode on a full disk says so" grep -q 'write error' "$tmp/full.err"
  "$report" --follow $mode <"$fix/hand.log" >&- 2>"$tmp/closed.err"
  check "follow $mode with stdout closed exits 2" test $? -eq 2
  "$report" $mode "$fix/hand.log" >/dev/full 2>"$tmp/full.err"
  check "$mode on a full disk exits 2" test $? -eq 2
done
"$report" --json "$fix/hand.log" >/dev/full 2>/dev/null
check "--json on a full disk exits 2" test $? -eq 2
"$report" --svg /dev/full "$fix/hand.log" >/dev/null 2>"$tmp/svg.err"
check "a plot that cannot be written exits 2" test $? -eq 2 -a -s "$tmp/svg.err"
# A plot that fails halfway (here at a file size limit, as on a full disk) leaves the plot it
# was to replace as it was and no temporary file beside it. SIGXFSZ at its default, as a
# user's shell leaves it: the limit is a write error, not the end of the process.
mkdir "$tmp/plot"
"$report" --svg "$tmp/plot/old.svg" "$fix/hand.log" >/dev/null
cp "$tmp/plot/old.svg" "$tmp/old.svg"
(ulimit -f 2 && exec env --default-signal=XFSZ "$report" --svg "$tmp/plot/old.svg" \
  "$fix/zen3-vm-14s.log") >/dev/null 2>"$tmp/plot.err"
check "a plot cut short by a file size limit exits 2" test $? -eq 2
check "a plot cut short is reported" grep -q "cannot write $tmp/plot/old.svg: File too large" \
  "$tmp/plot.err"
check "a plot cut short leaves the old plot whole" cmp -s "$tmp/plot/old.svg" "$tmp/old.svg"
check "a plot cut short leaves no temporary file" test "$(ls -A "$tmp/plot")" = old.svg
(ulimit -f 2 && exec env --default-signal=XFSZ "$report" --csv "$fix/zen3-vm-14s.log") \
  >"$tmp/limited.csv" 2>"$tmp/limited.err"
check "standard output cut short by a file size limit exits 2" test $? -eq 2
check "standard output cut short is reported" grep -q 'write error: File too large' "$tmp/limited.err"

# Inputs are read one at a time: far more files than descriptors.
mkdir "$tmp/many"
for k in $(seq 1100); do sed -n 1p "$fix/hand.log" >"$tmp/many/$k.log"; done
(ulimit -n 64 && "$report" --json "$tmp/many/"*.log >"$tmp/many.json" 2>"$tmp/many.err")
check "1100 inputs under a limit of 64 descriptors" test $? -eq 0 -a "$(wc -l <"$tmp/many.json")" -eq 1100

# One unreadable input is reported; the others are still summarised; exit 2.
"$report" "$fix/hand.log" "$tmp/many" "$tmp/copy.log" >"$tmp/dir.txt" 2>"$tmp/dir.err"
check "an unreadable input exits 2" test $? -eq 2
check "an unreadable input is named" grep -q "$tmp/many: read error" "$tmp/dir.err"
check "the other inputs are still summarised" grep -Eq '^runs +11 +11$' "$tmp/dir.txt"

# Several inputs: one series each, labelled by input; names that are not UTF-8 or hold
# quotes keep every output valid.
odd=$(printf '%s/a"b\\\377c.log' "$tmp")
cp "$fix/hand.log" "$odd"
"$report" --json --svg "$tmp/odd.svg" --prometheus "$tmp/odd.prom" "$fix/hand.log" "$odd" \
  >"$tmp/odd.json" 2>"$tmp/odd.err"
check "odd names read" test $? -eq 0
check "one input label per input" test "$(grep -c '^flopsmon_runs_total{input=' "$tmp/odd.prom")" -eq 2
"$report" --label cpu=3 --prometheus "$tmp/label.prom" "$fix/hand.log" >/dev/null
check "--label on every series" test "$(grep -v '^#' "$tmp/label.prom" | grep -vc 'cpu="3"')" -eq 0
# An empty value is no label (as in Prometheus): the units pass --label mode= for a monitor
# in no particular mode. The core's own CPU is named beside the build information.
"$report" --label cpu=0 --label mode= --prometheus "$tmp/mode.prom" "$fix/hand.log" >/dev/null
check "an empty --label value writes no label" test "$(grep -c 'mode=' "$tmp/mode.prom")" -eq 0
check "... and the rest are written" grep -q '^flopsmon_runs_total{cpu="0"} 11$' "$tmp/mode.prom"
want=$(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -n 1)
check "flopsmon_cpu_info names this CPU's model" \
  grep -qF "model_name=\"$want\"" "$tmp/mode.prom"
check "json lines decode" python3 -c '
import json, sys
rows = [json.loads(l) for l in open(sys.argv[1], encoding="utf-8")]
assert len(rows) == 2 and rows[1]["input"].endswith("a\"b\\\ufffdc.log"), rows[1]["input"]
assert rows[0]["rating"]["median"] == 99.0 and rows[0]["slowdowns"] == []
' "$tmp/odd.json"
check "svg is well-formed XML" python3 -c '
import sys, xml.etree.ElementTree as E
E.parse(sys.argv[1])' "$tmp/odd.svg"
if command -v promtool >/dev/null 2>&1; then
  check "promtool accepts the metrics" sh -c "promtool check metrics <'$tmp/odd.prom' >/dev/null 2>&1"
else
  echo "FAIL: promtool is missing (Debian package prometheus)"
  fails=$((fails + 1))
fi

# Rows read stamps across 2^32 s as the summary does: the second run is 4 s after the first,
# in 2106, not in 1970.
printf '%s\n' '4294967295 - 0.0 - 0.0 - 0.0 - 0.1 - 0.0 - 0.1000 - 5' \
  '3 - 0.0 - 0.0 - 0.1 - 0.2 - 0.1000 - 0.2000 - 6' >"$tmp/wrap.log"
"$report" --csv "$tmp/wrap.log" | tail -n 1 >"$tmp/wrap.csv"
check "csv unwraps the stamp" grep -q ',2,4294967299,2106-02-07T06:28:19Z,' "$tmp/wrap.csv"
"$report" --jsonl "$tmp/wrap.log" | tail -n 1 >"$tmp/wrap.jsonl"
check "jsonl unwraps the stamp" grep -q '"stamp":4294967299,"time":"2106-02-07T06:28:19Z"' \
  "$tmp/wrap.jsonl"
"$report" --follow --csv <"$tmp/wrap.log" | tail -n 1 >"$tmp/wrapf.csv"
check "csv under --follow unwraps the stamp" grep -q ',2,4294967299,2106-02-07T06:28:19Z,' \
  "$tmp/wrapf.csv"
"$report" "$tmp/wrap.log" >"$tmp/wrap.sum"
check "the summary reads the same last stamp" \
  grep -q '^last  *2106-02-07T06:28:19Z (4294967299)' "$tmp/wrap.sum"

# A name with a newline cannot forge a message line: it is escaped as in the summary.
forged=$(printf '%s/x\nforged.log:1: fine' "$tmp")
"$report" "$forged" >/dev/null 2>"$tmp/forged.err"
check "a missing name with a newline gives one message line" test "$(wc -l <"$tmp/forged.err")" -eq 1
printf 'not a line\n' >"$forged"
"$report" "$forged" >"$tmp/forged.txt" 2>"$tmp/forged.err"
check "a rejected line in a name with a newline gives one message line" \
  test "$(wc -l <"$tmp/forged.err")" -eq 1
check "... which shows the newline as \\n" grep -q 'x\\nforged.log:1: fine:1: ' "$tmp/forged.err"
check "... and so does the summary" grep -q '^input  .*x\\nforged.log:1: fine$' "$tmp/forged.txt"

# --prometheus replaces only what it should.
mkfifo "$tmp/fifo.prom"
"$report" --prometheus "$tmp/fifo.prom" "$fix/hand.log" >/dev/null 2>"$tmp/fifo.err"
check "a FIFO is refused with exit 2" test $? -eq 2 -a -p "$tmp/fifo.prom"
check "a FIFO is refused with a reason" grep -q 'not a regular file' "$tmp/fifo.err"
ln -s odd.prom "$tmp/link.prom"
"$report" --prometheus "$tmp/link.prom" "$fix/hand.log" >/dev/null 2>&1
check "a link stays a link and its target is written" test -L "$tmp/link.prom" -a \
  "$(grep -c '^flopsmon_runs_total ' "$tmp/odd.prom")" -eq 1

# --json parses for inputs without a run: an empty file, rejected lines only, empty stdin.
: >"$tmp/empty.log"
printf 'not a line\n' >"$tmp/rejected.log"
"$report" --json "$tmp/empty.log" "$tmp/rejected.log" >"$tmp/none.json" 2>/dev/null
"$report" --json </dev/null >>"$tmp/none.json"
check "json of inputs without runs parses, with null for what has none" python3 -c '
import json, sys
rows = [json.loads(l) for l in open(sys.argv[1], encoding="utf-8")]
assert len(rows) == 3, rows
for r in rows:
    assert r["restarts"] == 0 and r["level_first"] is None and r["slowdowns"] == [], r
    assert r["clock_steps"] == [] and r["restart_lines"] == [], r
assert rows[1]["rejected"] == 1
' "$tmp/none.json"

# --baseline measures against a fixed level; the text and JSON give one duration.
"$report" --baseline 200 "$fix/hand.log" >"$tmp/base.txt"
"$report" --baseline 200 --json "$fix/hand.log" >"$tmp/base.json"
check "--baseline finds the whole log slow" grep -q \
  'lines 1-11, .* (101 s), level 84, baseline 200, ratio 0.419, .*still slow at the end' "$tmp/base.txt"
check "--baseline json gives the text's duration" grep -q '"ratio":0.419,"seconds":101,' "$tmp/base.json"
check "json lists the restart's line" grep -q '"clock_steps":\[\],"restart_lines":\[11\],' "$tmp/base.json"
check "text lists the restart" grep -q '^restart in .*hand.log: line 11, 1970-01-01T00:18:20Z (1100)$' "$tmp/base.txt"

# The shipped recordings give what the README shows: a hog's starvation and a profiler's
# slowdown, each at its times, and on the hour of a shared VM nothing but against a baseline.
gzip -dc "$src/docs/zen3-vm-33min.log.gz" >"$tmp/z33.log"
"$report" "$tmp/z33.log" >"$tmp/z33.txt"
check "recorded log: one slowdown" grep -Eq '^slowdowns \(>=10% for >=60s\) +1$' "$tmp/z33.txt"
check "recorded log: the profiler's slowdown" grep -q '^slowdown in .*z33.log: lines 16577-17905, 2026-12-21T11:44:25Z to 2026-12-21T11:50:25Z (361 s), level 2742302, baseline 11471422, ratio 0.239, ' "$tmp/z33.txt"
check "recorded log: its cause is the core" grep -q '^  cause core: .*; cpu share 0.9971, baseline 1.0000; system share 0.0410, baseline 0.0387;' "$tmp/z33.txt"
check "recorded log: one starvation" grep -Eq '^starvations \(<0.8 x share for >=60s\) +1$' "$tmp/z33.txt"
check "recorded log: the hog's starvation" grep -q '^starvation in .*z33.log: lines 9553-10851, 2026-12-21T11:35:25Z to 2026-12-21T11:38:25Z (180 s), cpu share 0.4987, baseline 0.9990$' "$tmp/z33.txt"
gzip -dc "$src/docs/zen3-vm-61min.log.gz" >"$tmp/z61.log"
"$report" "$tmp/z61.log" >"$tmp/z61.txt"
check "shared VM hour: its swings are no slowdown" grep -Eq '^slowdowns \(>=10% for >=60s\) +0$' "$tmp/z61.txt"
"$report" --baseline 13000000 "$tmp/z61.log" >"$tmp/z61b.txt"
check "shared VM hour: two slowdowns against its quiet level" grep -Eq '^slowdowns \(>=10% below 13000000 kflops for >=60s\) +2$' "$tmp/z61b.txt"
check "shared VM hour: the one in the middle" grep -q '^slowdown in .*z61.log: lines 19905-29577, .* (781 s), level 9239048, baseline 13000000, ratio 0.711, ' "$tmp/z61b.txt"
check "shared VM hour: the last ten minutes" grep -q '^slowdown in .*z61.log: lines 42264-49505, .* (573 s), level 9450695, baseline 13000000, ratio 0.727, .*, still slow at the end$' "$tmp/z61b.txt"
check "shared VM hour: cause core" grep -q '^  cause core: ' "$tmp/z61b.txt"

# A log of garbage: the first 10 rejected lines named, the rest one count at the end.
{
  head -n 2 "$fix/hand.log"
  for k in $(seq 200); do echo "garbage $k"; done
  sed -n 3p "$fix/hand.log"
} >"$tmp/garbage.log"
"$report" "$tmp/garbage.log" >"$tmp/garbage.txt" 2>"$tmp/garbage.err"
check "garbage: exit 1" test $? -eq 1
check "garbage: 10 lines named" test "$(grep -c "^$tmp/garbage.log:[0-9]*: " "$tmp/garbage.err")" -eq 10
check "garbage: the first one named is line 3" grep -q "^$tmp/garbage.log:3: " "$tmp/garbage.err"
check "garbage: the rest counted" grep -qx "$tmp/garbage.log: 190 more rejected lines not shown (200 in all)" "$tmp/garbage.err"
check "garbage: 11 messages in all" test "$(wc -l <"$tmp/garbage.err")" -eq 11
check "garbage: every rejection counted" grep -Eq '^rejected lines +200$' "$tmp/garbage.txt"

# Compressed logs read as they are, known by their first bytes whatever their name: a file,
# standard input, members one after another; cut short or corrupt, an error naming the file,
# with the runs before it kept.
gzip -c "$fix/hand.log" >"$tmp/hand.log.gz"
nameless() { sed -e 1d -e 's/ in [^ ]*: / in X: /'; }  # the summary without its input's name
"$report" "$fix/hand.log" | nameless >"$tmp/plain.txt"
"$report" "$tmp/hand.log.gz" >"$tmp/gz.txt" 2>"$tmp/gz.err"
check "gzip: exit 0" test $? -eq 0 -a ! -s "$tmp/gz.err"
check "gzip: the same summary as the plain log" test "$(nameless <"$tmp/gz.txt")" = "$(cat "$tmp/plain.txt")"
cp "$tmp/hand.log.gz" "$tmp/hand-no-suffix"
"$report" <"$tmp/hand-no-suffix" | nameless >"$tmp/gzin.txt"
check "gzip: on standard input too" cmp -s "$tmp/gzin.txt" "$tmp/plain.txt"
head -n 5 "$fix/hand.log" | gzip -c >"$tmp/two.gz"
sed -n '6,$p' "$fix/hand.log" | gzip -c >>"$tmp/two.gz"
"$report" "$tmp/two.gz" | nameless >"$tmp/two.txt"
check "gzip: two members are one stream" cmp -s "$tmp/two.txt" "$tmp/plain.txt"
for k in $(seq 3000); do sed -n 3p "$fix/hand.log"; done | gzip -c >"$tmp/long.gz"
head -c $(($(wc -c <"$tmp/long.gz") - 20)) "$tmp/long.gz" >"$tmp/cut.gz"
"$report" "$tmp/cut.gz" >"$tmp/cut.txt" 2>"$tmp/cut.err"
check "gzip cut short: exit 2" test $? -eq 2
check "gzip cut short: said so, naming the file" grep -q "^flopsmon-report: $tmp/cut.gz: compressed data cut short" "$tmp/cut.err"
check "gzip cut short: the runs before it kept" grep -Eq '^runs +[1-9][0-9]{2,}$' "$tmp/cut.txt"
{ head -c 200 "$tmp/long.gz"; head -c 300 /dev/urandom; } >"$tmp/bad.gz"
"$report" "$tmp/bad.gz" >/dev/null 2>"$tmp/badgz.err"
check "corrupt gzip: exit 2" test $? -eq 2
check "corrupt gzip: said so, naming the file" grep -q "^flopsmon-report: $tmp/bad.gz: corrupt compressed data" "$tmp/badgz.err"
"$report" --follow --prometheus "$tmp/gzf.prom" "$tmp/hand.log.gz" 2>"$tmp/gzf.err"
check "gzip followed: refused, exit 2" test $? -eq 2
check "gzip followed: said why" grep -q "will not follow $tmp/hand.log.gz: gzip-compressed" "$tmp/gzf.err"
check "the recorded log read compressed as it is shipped" \
  test "$("$report" "$src/docs/zen3-vm-61min.log.gz" | nameless)" = "$(nameless <"$tmp/z61.txt")"

# A rotated log is one input: the shipped stanza run by logrotate over the recorded log written
# in five parts leaves cpu0.log and cpu0.log.1.gz to .4.gz, which the shell globs newest first;
# read oldest first as one stream they give the whole log's summary and rows, line numbers too.
rot=$tmp/rot
mkdir "$rot"
sed -e "s|/var/log/flopsmon/|$rot/|" -e "s|systemctl try-restart .*|true|" \
  -e "s|create 0644 root adm|create 0644 $(id -un) $(id -gn)|" \
  "$src/contrib/flopsmon.logrotate" >"$tmp/rot.conf"
for part in 1 2 3 4 5; do
  [ "$part" -eq 1 ] || logrotate -f -s "$tmp/rot.state" "$tmp/rot.conf" 2>>"$tmp/rot.err"
  sed -n "$(((part - 1) * 5100 + 1)),$((part * 5100))p" "$tmp/z33.log" >>"$rot/cpu0.log"
done
check "rotated: logrotate made the week's names" \
  test "$(cd "$rot" && echo cpu0.log*)" = "cpu0.log cpu0.log.1.gz cpu0.log.2.gz cpu0.log.3.gz cpu0.log.4.gz" -a ! -s "$tmp/rot.err"
"$report" "$rot"/cpu0.log* >"$tmp/rot.txt" 2>"$tmp/rot.err"
check "rotated: exit 0, no message" test $? -eq 0 -a ! -s "$tmp/rot.err"
check "rotated: one input, its name and files" grep -Eqx "input +$rot/cpu0.log \(5 files\)" "$tmp/rot.txt"
check "rotated: the whole log's summary" test "$(nameless <"$tmp/rot.txt")" = "$(nameless <"$tmp/z33.txt")"
"$report" --csv "$rot"/cpu0.log* >"$tmp/rot.csv"
"$report" --csv "$tmp/z33.log" >"$tmp/z33.csv"
check "rotated: rows carry the log's name" test "$(sed 1d "$tmp/rot.csv" | cut -d, -f1 | sort -u)" = "$rot/cpu0.log"
check "rotated: rows in the log's order, numbered through the files" \
  test "$(cut -d, -f2- "$tmp/rot.csv" | cksum)" = "$(cut -d, -f2- "$tmp/z33.csv" | cksum)"
"$report" --jsonl "$rot"/cpu0.log* | tail -n 1 >"$tmp/rot.last"
check "rotated: jsonl too" grep -q "^{\"input\":\"$rot/cpu0.log\",\"line\":25270," "$tmp/rot.last"
"$report" "$rot/cpu0.log.2.gz" "$rot/cpu0.log.1.gz" >"$tmp/older.txt"
check "rotated: older files without the log stay inputs of their own" \
  grep -Eqx "input +$rot/cpu0.log.2.gz +$rot/cpu0.log.1.gz" "$tmp/older.txt"
# Caught compressing: cpu0.log.1 whole beside a cpu0.log.1.gz still being written.
gzip -dc "$rot/cpu0.log.1.gz" >"$rot/cpu0.log.1"
head -c 3000 "$rot/cpu0.log.1" | gzip -c >"$rot/cpu0.log.1.gz"
"$report" "$rot"/cpu0.log* >"$tmp/mid.txt" 2>"$tmp/mid.err"
check "rotated mid-compression: exit 0" test $? -eq 0
check "rotated mid-compression: the plain file read, said so" \
  grep -qx "flopsmon-report: $rot/cpu0.log.1 and $rot/cpu0.log.1.gz are both named (a compression under way?); read $rot/cpu0.log.1" "$tmp/mid.err"
check "rotated mid-compression: the whole log's summary" test "$(nameless <"$tmp/mid.txt")" = "$(nameless <"$tmp/z33.txt")"
rm "$rot/cpu0.log.1.gz"
# A file that cannot be opened and one cut short: each named, the others read, exit 2.
ln -s "$rot/gone" "$rot/cpu0.log.6.gz"
head -c 20000 "$rot/cpu0.log.3.gz" >"$tmp/cut3" && mv "$tmp/cut3" "$rot/cpu0.log.3.gz"
"$report" "$rot"/cpu0.log* >"$tmp/hurt.txt" 2>"$tmp/hurt.err"
check "rotated, a file unreadable: exit 2" test $? -eq 2
check "rotated, a file unreadable: named" grep -q "^flopsmon-report: cannot open $rot/cpu0.log.6.gz: " "$tmp/hurt.err"
check "rotated, a file cut short: named" grep -q "^flopsmon-report: $rot/cpu0.log.3.gz: compressed data cut short" "$tmp/hurt.err"
check "rotated, files damaged: still one input" grep -Eqx "input +$rot/cpu0.log \(6 files\)" "$tmp/hurt.txt"
check "rotated, files damaged: the files after them still read" \
  test "$(grep '^last ' "$tmp/hurt.txt")" = "$(grep '^last ' "$tmp/z33.txt")"
check "rotated, files damaged: the first file still read" \
  test "$(grep '^first ' "$tmp/hurt.txt")" = "$(grep '^first ' "$tmp/z33.txt")"
# A rejected line is named by its own file and line, counted in the one input.
printf 'garbage\n' >>"$rot/cpu0.log.1"
"$report" "$rot/cpu0.log" "$rot/cpu0.log.1" >"$tmp/rej.txt" 2>"$tmp/rej.err"
check "rotated, a rejected line: exit 1" test $? -eq 1
check "rotated, a rejected line: its file's own line" \
  grep -qx "$rot/cpu0.log.1:5101: expected 8 fields separated by \" - \", found 1" "$tmp/rej.err"

# Following only a regular file: a FIFO without a writer is refused at once, not waited on.
mkfifo "$tmp/fifo"
timeout 10 "$report" --follow --prometheus "$tmp/fifo.prom" "$tmp/fifo" 2>"$tmp/fifo.err"
check "a FIFO followed: refused, exit 2" test $? -eq 2
check "a FIFO followed: said why" grep -q "will not follow $tmp/fifo: a FIFO" "$tmp/fifo.err"

# A stamp jump of more than 2^31 s: the newest stamp the same in both paths, never before 1970.
printf '%s\n' '100 - 0.0 - 0.0 - 0.0 - 1.0 - 0.0 - 1.0 - 100' \
  '101 - 0.0 - 0.0 - 1.0 - 2.0 - 1.0 - 2.0 - 100' \
  '4294967200 - 0.0 - 0.0 - 0.1 - 0.2 - 0.1 - 0.2 - 100' >"$tmp/jump.log"
"$report" --prometheus "$tmp/jumpb.prom" "$tmp/jump.log" >/dev/null
"$report" --follow --prometheus "$tmp/jumpf.prom" - <"$tmp/jump.log"
check "a jump past 2^31 s: the batch metrics' newest stamp" \
  grep -qx 'flopsmon_last_run_timestamp_seconds 4294967200' "$tmp/jumpb.prom"
check "a jump past 2^31 s: the same when followed" \
  grep -qx 'flopsmon_last_run_timestamp_seconds 4294967200' "$tmp/jumpf.prom"

# The follower's rotations and truncations in the metrics: a rename, then a cut and regrowth.
sed -n 1,3p "$fix/hand.log" >"$tmp/f.log"
"$report" --follow --interval 0.05 --prometheus "$tmp/f.prom" "$tmp/f.log" 2>"$tmp/f.err" &
follower=$!
metric() { awk -v m="$1" '$1 == m { print $2 }' "$tmp/f.prom" 2>/dev/null; }
wait_for() {  # wait_for METRIC VALUE
  for k in $(seq 200); do [ "$(metric "$1")" = "$2" ] && return 0; sleep 0.05; done
  return 1
}
wait_for flopsmon_runs_total 1
mv "$tmp/f.log" "$tmp/f.log.1"
sed -n 4,5p "$fix/hand.log" >"$tmp/f.log"
check "followed: a rotation counted" wait_for flopsmon_follow_rotations_total 1
check "followed: the new file's runs" wait_for flopsmon_runs_total 3
sed -n 6,11p "$fix/hand.log" >"$tmp/f.log"
check "followed: a cut and regrown file counted as a truncation" wait_for flopsmon_follow_truncations_total 1
check "followed: the regrown file read from its start" wait_for flopsmon_runs_total 9
kill "$follower"
wait "$follower" 2>/dev/null
check "followed: no message" test ! -s "$tmp/f.err"
"$report" --prometheus "$tmp/b.prom" "$fix/hand.log" >/dev/null
check "no follower counts in batch metrics" test "$(grep -c flopsmon_follow_ "$tmp/b.prom")" -eq 0

# A round trip from the real program.
"$flopsmon" | head -n 3 >"$tmp/real.log"
"$report" "$tmp/real.log" >"$tmp/real.txt" 2>"$tmp/real.err"
check "real log reads cleanly" test $? -eq 0 -a ! -s "$tmp/real.err"
check "real log has 3 runs" grep -Eq '^runs +3$' "$tmp/real.txt"

echo "$passes passed, $fails failed"
test "$fails" -eq 0
