#!/bin/sh
# Builds the project again with AddressSanitizer and UndefinedBehaviorSanitizer and runs its
# test suite in that build, but for the reliability label (which holds this test), the other
# whole-tree builds, the tests under CPU emulation (a sanitized build under qemu-user is too slow
# to finish) and the tests that run no code of the project.
# Usage: sanitized.sh SOURCE_DIR BUILD_DIR
set -eu
src=$1 build=$2
jobs=$(nproc)
cmake -S "$src" -B "$build" -DFLOPSMON_SANITIZE=ON -DFLOPSMON_BENCH=OFF \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$jobs" >"$build.log" 2>&1 || { tail -n 30 "$build.log"; exit 1; }
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir "$build" -LE 'reliability|toolchain|package|integration|emulation' \
  -E '^(Hardening|Format|AlertRules|GrafanaDashboard)$' -j "$jobs" --output-on-failure
