#!/bin/sh
# Reads the built programs and checks the hardening Debian gives its packages: PIE, full RELRO
# (relro and now), the stack protector and the fortified libc calls.
set -u
fails=0 passes=0
check() {
  if eval "$2"; then passes=$((passes + 1)); else echo "FAIL: $1"; fails=$((fails + 1)); fi
}
for bin in "$@"; do
  name=$(basename "$bin")
  check "$name is position independent" "readelf -h '$bin' | grep -q 'Type: *DYN'"
  check "$name has a RELRO segment" "readelf -lW '$bin' | grep -q GNU_RELRO"
  check "$name binds now" "readelf -dW '$bin' | grep -Eq 'BIND_NOW|FLAGS.*NOW'"
  check "$name has the stack protector" "readelf -sW --dyn-syms '$bin' | grep -q __stack_chk_fail"
  check "$name calls fortified functions" "readelf -sW --dyn-syms '$bin' | grep -Eq '__[a-z]+_chk'"
done
echo "$passes passed, $fails failed"
[ "$fails" -eq 0 ]
