#!/bin/sh
# Builds the report's libFuzzer target with clang, replays the kept regression inputs, then
# fuzzes for a bounded time from the seed corpus. FUZZ_SECONDS sets the time (default 60).
# Usage: fuzz.sh SOURCE_DIR WORK_DIR
set -eu
src=$1 work=$2
seconds=${FUZZ_SECONDS:-60}
mkdir -p "$work"
clang++ -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all \
  $(for d in "$src"/tools/report/*/; do printf ' -I%s' "$d"; done) \
  "$src/tests/fuzz/fuzz_report.cpp" \
  $(ls "$src"/tools/report/*/*.cpp | grep -v '/cli/main\.cpp$') -lz -o "$work/fuzz_report"
# Inputs that once failed stay failing-free.
if ls "$src/tests/fuzz/regressions/"* >/dev/null 2>&1; then
  "$work/fuzz_report" "$src/tests/fuzz/regressions/"*
fi
rm -rf "$work/corpus"
cp -r "$src/tests/fuzz/corpus" "$work/corpus"
cd "$work"
./fuzz_report -max_total_time="$seconds" -print_final_stats=1 -max_len=4096 -timeout=10 \
  -rss_limit_mb=2048 corpus 2>"$work/fuzz.log" || {
  tail -n 40 "$work/fuzz.log"
  echo "0 passed, 1 failed"
  exit 1
}
grep -E 'stat::number_of_executed_units|stat::peak_rss_mb' "$work/fuzz.log"
echo "crashes: $(ls crash-* leak-* timeout-* oom-* 2>/dev/null | wc -l)"
echo "1 passed, 0 failed"
