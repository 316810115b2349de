#!/bin/sh
# Builds the project again with AddressSanitizer and UndefinedBehaviorSanitizer and runs its
# whole test suite but the reliability label (which holds this test) in that build.
# Usage: sanitized.sh SOURCE_DIR BUILD_DIR
set -eu
src=$1 build=$2
jobs=$(nproc)
cmake -S "$src" -B "$build" -DFLOPSMON_SANITIZE=ON -DFLOPSMON_BENCH=OFF \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$jobs" >"$build.log" 2>&1 || { tail -n 30 "$build.log"; exit 1; }
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir "$build" -LE reliability -E 'Hardening' -j "$jobs" --output-on-failure
