#!/bin/sh
# Builds the project again with clang++, warnings as errors, and runs its unit tests there.
# Usage: clang_build.sh SOURCE_DIR BUILD_DIR
set -eu
src=$1 build=$2
command -v clang++ >/dev/null 2>&1 || { echo "FAIL: clang++ is missing (Debian package clang)"; exit 1; }
CXX=clang++ cmake -S "$src" -B "$build" -DFLOPSMON_WERROR=ON -DFLOPSMON_BENCH=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target flopsmon flopsmon-report unit_tests report_tests \
  >"$build.log" 2>&1 || { tail -n 40 "$build.log"; exit 1; }
"$build/tests/unit_tests" --gtest_brief=1
"$build/tests/report_tests" --gtest_brief=1
