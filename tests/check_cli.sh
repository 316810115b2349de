#!/bin/bash
# flopsmon-check from the outside: its help, version and usage errors, a healthy check on every
# CPU this process may run on (briefly), and faults put into the kernel table by the test
# driver (one variant everywhere, every variant on one CPU, one variant on one CPU): each must
# be found, attributed to its CPUs and variants and no others, with exit status 1 and the
# metrics set; a fault on a CPU left out of the check must not be.
# Usage: check_cli.sh CHECK FAULT_DRIVER SOURCE_DIR
set -u
check=$1 driver=$2 src=$3
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fails=0 passes=0
ok() {  # ok NAME COMMAND...
  if "${@:2}"; then passes=$((passes + 1)); else echo "FAIL: $1"; fails=$((fails + 1)); fi
}
# The CPUs this process may run on, which need not start at 0 nor be contiguous (taskset -c
# 2-11): the cases name the first four of them, c0 to c3, and one just past the last.
cpus=$(nproc)
all=$(awk '/^Cpus_allowed_list/ { print $2 }' /proc/self/status)
allowed=()
for r in ${all//,/ }; do
  for ((c = ${r%-*}; c <= ${r#*-}; c++)); do allowed+=("$c"); done
done
c0=${allowed[0]} c1=${allowed[1]:-} c2=${allowed[2]:-} c3=${allowed[3]:-}
outside=$((${allowed[-1]} + 1))

"$check" --help >"$tmp/out" 2>"$tmp/err"
ok "--help exits 0 on stdout" test $? -eq 0 -a ! -s "$tmp/err"
ok "--help shows the usage" grep -q '^Usage: flopsmon-check' "$tmp/out"
"$check" --version >"$tmp/out" 2>"$tmp/err"
ok "--version exits 0" test $? -eq 0 -a ! -s "$tmp/err"
ok "--version names the program and version" grep -qx 'flopsmon-check [0-9.]*' "$tmp/out"
missing=""
for o in $("$check" --help | grep -o -- '--[a-z]*' | sort -u); do
  grep -qF -- "\\-\\-${o#--}" "$src/man/flopsmon-check.1" || missing="$missing $o"
done
ok "the manual page has every option of --help${missing:+ (missing:$missing)}" test -z "$missing"

# Usage errors: exit 2, a message on stderr, nothing on stdout, the metrics file untouched.
echo "old figures" >"$tmp/kept.prom"
while IFS='|' read -r args want; do
  # shellcheck disable=SC2086
  "$check" $args --prometheus "$tmp/kept.prom" >"$tmp/out" 2>"$tmp/err"
  status=$?
  ok "'$args' exits 2 (got $status)" test $status -eq 2
  ok "'$args' says: $want" grep -q -- "$want" "$tmp/err"
  ok "'$args' prints nothing on stdout" test ! -s "$tmp/out"
done <<CASES
--bogus|unknown option --bogus
--seconds 0|--seconds: '0'
--seconds=-1|--seconds: '-1'
--cpu 2-1|--cpu: '2-1'
--cpu $outside|CPU $outside is not among those this process may run on ($all)
--seed x|--seed: 'x'
stray|unexpected argument 'stray'
CASES
ok "a usage error leaves the metrics file as it was" grep -qx "old figures" "$tmp/kept.prom"

# The healthy machine: every CPU, every variant, thousands of seeds, no finding.
LC_ALL=de_DE.UTF-8 "$check" --seconds 0.3 --prometheus "$tmp/m.prom" >"$tmp/out" 2>"$tmp/err"
status=$?
cat "$tmp/out"
ok "a healthy check exits 0" test $status -eq 0 -a ! -s "$tmp/err"
ok "it says all agreed" grep -q ', all agreed$' "$tmp/out"
ok "a line for each of the $cpus CPUs" test "$(grep -c '^cpu [0-9]*: ' "$tmp/out")" -eq "$cpus"
ok "figures in the C locale" grep -q '^cpu [0-9]*: [0-9]* systems in 0\.[0-9][0-9] s' "$tmp/out"
ok "no finding" test "$(grep -vc '^cpu [0-9]*: \|^flopsmon-check: ' "$tmp/out")" -eq 0
ok "metrics of every CPU" test "$(grep -c '^flopsmon_check_runs{cpu="[0-9]*",variant="scalar"} [1-9]' "$tmp/m.prom")" -eq "$cpus"
ok "no mismatch in the metrics" test "$(grep '^flopsmon_check_mismatches{' "$tmp/m.prom" | grep -vc ' 0$')" -eq 0
stamp=$(sed -n 's/^flopsmon_check_last_complete_timestamp_seconds \([0-9]*\)\..*/\1/p' "$tmp/m.prom")
ok "the time of the complete check is now" test $(($(date +%s) - ${stamp:-0})) -lt 30
if command -v promtool >/dev/null 2>&1; then
  ok "promtool accepts the metrics" sh -c "promtool check metrics <'$tmp/m.prom'"
fi
"$check" --seconds 0.1 --cpu "$c0" --json >"$tmp/out.json"
ok "--json gives one object that agrees" python3 -c "
import json, sys
d = json.load(open('$tmp/out.json'))
assert d['result'] == 'agreed' and d['mismatches'] == 0 and d['findings'] == [], d
assert [c['cpu'] for c in d['cpus']] == [$c0] and d['cpus'][0]['systems'] > 0, d"
"$check" --seconds 0.1 --cpu "$c0" 2>"$tmp/err" | head -c 0
ok "silent on a closed pipe" test ! -s "$tmp/err"

# Faults: CHECK_FAULT|CPUs checked|the CPU:variant pairs that must be named, or none.
variants=$("$check" --seconds 0.05 --cpu "$c0" --json | python3 -c "
import json, sys
print(' '.join(v['variant'] for v in json.load(sys.stdin)['cpus'][0]['variants']))")
echo "variants on this CPU: $variants"
pairs() {  # pairs CPUS VARIANTS...: every CPU:variant pair, sorted
  for c in $1; do for v in "${@:2}"; do echo "$c:$v"; done; done | sort
}
while IFS='|' read -r fault list need want; do
  if [ "$cpus" -lt "$need" ]; then echo "SKIP: $fault needs $need CPUs"; continue; fi
  CHECK_FAULT=$fault "$driver" --seconds 0.2 --cpu "$list" --seed 4242 --prometheus "$tmp/f.prom" \
    >"$tmp/out" 2>"$tmp/err"
  status=$?
  grep -v '^cpu [0-9]*: ' "$tmp/out"
  named=$(sed -n 's/^cpu \([0-9]*\) \([^:]*\): wrong bits.*/\1:\2/p' "$tmp/out" | sort)
  flagged=$(sed -n 's/^flopsmon_check_mismatches{cpu="\([0-9]*\)",variant="\([^"]*\)"} [1-9].*/\1:\2/p' \
    "$tmp/f.prom" | sort)
  expected=$(eval "$want")
  if [ -z "$expected" ]; then
    ok "$fault on $list: exit 0 (got $status)" test $status -eq 0
  else
    ok "$fault on $list: exit 1 (got $status)" test $status -eq 1
  fi
  ok "$fault on $list: the findings name $(echo $expected) (named: $(echo $named))" \
    test "$named" = "$expected"
  ok "$fault on $list: the metrics flag them alone" test "$flagged" = "$expected"
  ok "$fault on $list: each finding gives the element and both values" \
    test "$(grep 'wrong bits' "$tmp/out" | grep -vc ' expected 0x[0-9a-f]\{16\} found 0x[0-9a-f]\{16\}')" -eq 0 \
    -o "$list" = "$c0"
  ok "$fault on $list: nothing on stderr" test ! -s "$tmp/err"
done <<CASES
avx2/4x2:*:factor:0|$c0,$c1,$c2,$c3|4|case " \$variants " in *" avx2/4x2 "*) pairs "$c0 $c1 $c2 $c3" avx2/4x2;; esac
*:$c1:solution:0|$c0,$c1,$c2|3|pairs "$c1" \$variants
scalar:$c2:factor:52|$c0,$c2|3|pairs "$c2" scalar
avx512/8x3:$c3:solution:0|$all|4|case " \$variants " in *" avx512/8x3 "*) pairs $c3 avx512/8x3;; esac
*:$c0:factor:0|$c0|1|pairs "$c0" \$variants
*:$c3:factor:0|$c0,$c1|4|true
CASES
# Wrong bits and a metrics file that cannot be written: exit 2, and the finding still printed.
if [ "$cpus" -ge 2 ]; then
  CHECK_FAULT="*:$c1:solution:0" "$driver" --seconds 0.1 --cpu "$c0,$c1" --seed 4242 \
    --prometheus "$tmp/no/such/f.prom" >"$tmp/out" 2>"$tmp/err"
  status=$?
  ok "a finding with an unwritable metrics file exits 2 (got $status)" test $status -eq 2
  ok "it names the file" grep -q "cannot write $tmp/no/such/f.prom" "$tmp/err"
  ok "it still prints the finding" grep -q "^cpu $c1 .*: wrong bits in" "$tmp/out"
fi
echo "$passes passed, $fails failed"
[ "$fails" -eq 0 ]
