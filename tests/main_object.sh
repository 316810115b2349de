#!/bin/sh
# The harness's object file as delivered: relocatable, not linked, defining main alone and
# leaving kflops and the platform's clocks to whatever links it.
# Usage: main_object.sh OBJECT
set -u
obj=$1
fails=0
check() {
  what=$1
  shift
  if "$@" >/dev/null 2>&1; then echo "ok: $what"; else echo "FAIL: $what" && fails=$((fails + 1)); fi
}
check "$obj exists" test -f "$obj"
check "relocatable, not linked" sh -c "readelf -h '$obj' | grep -q 'Type: *REL '"
check "defines main" sh -c "nm '$obj' | grep -q ' T main\$'"
check "defines nothing else" test "$(nm --defined-only --extern-only "$obj" | grep -vc ' T main$')" -eq 0
for sym in _Z6kflopsv getrusage clock_gettime time fflush; do
  check "leaves $sym to the link" sh -c "nm -u '$obj' | grep -q ' $sym\$'"
done
exit $((fails > 0))
