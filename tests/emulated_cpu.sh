#!/bin/sh
# The kernels and the rating run on another x86-64 CPU model, emulated by qemu-user: the variant
# start-up chooses (in flopsmon-report --version too), the unit and protocol tests, the variant
# tests of every variant the model lacks skipped by name, a few lines of flopsmon, flopsmon-check
# for two seconds, and the digests of the fixed and seeded random systems through every variant
# the model runs, each equal to the same variant's digest on this CPU. Skipped (77) without
# qemu-x86_64 (Debian's qemu-user). Emulation is slow: each step runs under a time limit.
# Usage: emulated_cpu.sh MODEL VARIANT UNIT_TESTS PROTOCOL_TESTS FLOPSMON REPORT DIGESTS CHECK
set -u
if [ $# -ne 8 ]; then
  echo "usage: emulated_cpu.sh MODEL VARIANT UNIT PROTOCOL FLOPSMON REPORT DIGESTS CHECK" >&2
  exit 2
fi
model=$1 want=$2 unit=$3 protocol=$4 flopsmon=$5 report=$6 digests=$7 check=$8
if ! command -v qemu-x86_64 >/dev/null 2>&1; then
  echo "SKIP: no qemu-x86_64 to emulate $model (Debian's qemu-user: sh tools/deps.sh test)"
  exit 77
fi
tmp=$(mktemp -d)
pid=""
cleanup() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null
  rm -rf "$tmp"
}
trap cleanup EXIT
trap 'exit 1' INT TERM
fails=0 passes=0 start=$(date +%s)
pass() { passes=$((passes + 1)); echo "ok: $1"; }
fail() { fails=$((fails + 1)); echo "FAIL: $1"; }
# emu LIMIT COMMAND...: COMMAND on the emulated model, under a time limit in seconds. QEMU warns
# of every feature of the model it cannot emulate: those warnings are dropped, the rest of
# standard error kept in $tmp/err.
emu() {
  limit=$1
  shift
  timeout -s KILL "$limit" qemu-x86_64 -cpu "$model" "$@" 2>"$tmp/err.all"
  rc=$?
  grep -v "TCG doesn't support requested feature" "$tmp/err.all" >"$tmp/err"
  return $rc
}
# "N passed, M skipped" from GoogleTest's closing lines.
gtest_counts() {
  echo "$(sed -n 's/^\[  PASSED  \] \([0-9]*\) tests*\./\1/p' "$1") passed," \
    "$(sed -n 's/^\[  SKIPPED \] \([0-9]*\) tests*,.*/\1/p' "$1" | grep . || echo 0) skipped"
}
show_err() { [ -s "$tmp/err" ] && sed 's/^/  stderr: /' "$tmp/err"; }

echo "$(qemu-x86_64 --version | head -n 1), model $model"
if ! emu 60 "$digests" >"$tmp/emu.txt"; then
  fail "variant_digests did not run on $model"
  show_err
  exit 1
fi
"$digests" >"$tmp/native.txt"
echo "this CPU reads as: $(head -n 1 "$tmp/native.txt")"
echo "$model reads as: $(head -n 1 "$tmp/emu.txt")"
chosen=$(sed -n 's/^chosen //p' "$tmp/emu.txt")
if [ "$chosen" = "$want" ]; then
  pass "start-up chooses $chosen"
else
  fail "start-up chose '$chosen', not $want"
fi
unsupported=$(sed -n 's/^unsupported //p' "$tmp/emu.txt")
supported=$(sed -n 's/^digest .* //p' "$tmp/emu.txt" | sort -u)
echo "variants run: $(echo $supported); not run: $(echo $unsupported)"

# The same variant on the same system must give the same bits here and on the model.
grep '^digest ' "$tmp/emu.txt" | sort >"$tmp/emu.digests"
grep '^digest ' "$tmp/native.txt" | sort >"$tmp/native.digests"
compared=$(wc -l <"$tmp/emu.digests")
differ=$(comm -23 "$tmp/emu.digests" "$tmp/native.digests")
if [ "$compared" -gt 0 ] && [ -z "$differ" ]; then
  pass "$compared digests (fixed system and seeds 1-200, lda 201 and 200) equal to this CPU's"
else
  fail "digests on $model that this CPU does not give (of $compared):"
  echo "$differ" | head -n 10
fi

if emu 60 "$report" --version >"$tmp/version" &&
  grep -qx "kernel variant on this CPU: $want" "$tmp/version"; then
  pass "flopsmon-report --version names $want"
else
  fail "flopsmon-report --version on $model:"
  cat "$tmp/version"
  show_err
fi

t=$(date +%s)
# Second.CountsUserTimeOnly tests the host kernel's accounting, not the CPU: under qemu-user the
# emulator's own work around each system call is user time, which on a loaded machine outgrows
# the bound (0.084 s user against 0.050 s system on two busy cores).
if emu 240 "$unit" --gtest_filter=-Second.CountsUserTimeOnly >"$tmp/unit"; then
  pass "unit_tests: $(gtest_counts "$tmp/unit"), $(($(date +%s) - t)) s"
else
  fail "unit_tests on $model:"
  grep -E '^\[  FAILED  \]|Failure|Which is|Expected' "$tmp/unit" | head -n 40
  show_err
fi
# Every variant the model lacks is skipped by name; every other one ran and passed.
for v in $unsupported; do
  test_name=$(echo "$v" | tr / _)
  n=$(grep -c "^\[  SKIPPED \] Kernels/Variant\..*/$test_name (" "$tmp/unit")
  if [ "$n" -gt 0 ]; then
    pass "$n variant tests of $v skipped ($(grep -m 1 "lacks $v" "$tmp/unit"))"
  else
    fail "no variant test of $v skipped"
  fi
done
for v in $supported; do
  test_name=$(echo "$v" | tr / _)
  n=$(grep -c "^\[       OK \] Kernels/Variant\..*/$test_name (" "$tmp/unit")
  if [ "$n" -gt 0 ]; then
    pass "$n variant tests of $v passed"
  else
    fail "no variant test of $v passed"
  fi
done

t=$(date +%s)
if emu 240 "$protocol" >"$tmp/protocol"; then
  pass "rating_protocol_tests: $(gtest_counts "$tmp/protocol"), $(($(date +%s) - t)) s"
else
  fail "rating_protocol_tests on $model:"
  grep -E '^\[  FAILED  \]|Failure|Which is|Expected' "$tmp/protocol" | head -n 40
  show_err
fi

# flopsmon itself: three lines of eight fields, a positive rating last, then killed.
t=$(date +%s)
: >"$tmp/log"
qemu-x86_64 -cpu "$model" "$flopsmon" >>"$tmp/log" 2>/dev/null &
pid=$!
while [ "$(wc -l <"$tmp/log")" -lt 3 ] && [ $(($(date +%s) - t)) -lt 90 ] &&
  kill -0 "$pid" 2>/dev/null; do
  sleep 0.2
done
kill "$pid" 2>/dev/null
wait "$pid" 2>/dev/null
pid=""
lines=$(head -n 3 "$tmp/log" |
  grep -cE '^[0-9]+( - [0-9]+\.[0-9]+){6} - [1-9][0-9]*$')
if [ "$lines" -eq 3 ]; then
  pass "flopsmon wrote 3 whole lines in $(($(date +%s) - t)) s"
  sed 's/^/  /' "$tmp/log" | head -n 3
else
  fail "flopsmon on $model wrote $lines whole lines of 3:"
  head -n 5 "$tmp/log"
fi

# flopsmon-check on one CPU this process may use: the fixed system's known answer, and every
# variant against the others on seeded systems.
cpu=$(sed -n 's/^Cpus_allowed_list:[[:space:]]*\([0-9]*\).*/\1/p' /proc/self/status)
if emu 60 "$check" --seconds 2 --cpu "${cpu:-0}" --seed 1 >"$tmp/check"; then
  pass "$(tail -n 1 "$tmp/check")"
else
  fail "flopsmon-check on $model:"
  cat "$tmp/check"
  show_err
fi

echo "$model: $(($(date +%s) - start)) s"
echo "$passes passed, $fails failed"
[ "$fails" -eq 0 ]
