#!/bin/sh
# An instruction-set variant's object file may define no symbol that another file could also
# define (weak or vague linkage): the linker would keep one copy for every caller, and a copy
# built for AVX-512 could then run on a CPU without it.
# Usage: isolated_variants.sh OBJECT...
set -u
fails=0 checked=0
for obj in "$@"; do
  case $obj in
  *avx2* | *avx512*) ;;
  *) continue ;;
  esac
  checked=$((checked + 1))
  shared=$(nm -C "$obj" | grep -E '^[0-9a-f ]+ [WVuv] ' || true)
  if [ -n "$shared" ]; then
    echo "FAIL: $obj shares symbols:"
    echo "$shared"
    fails=$((fails + 1))
  else
    echo "$obj: no shared symbols"
  fi
done
[ "$checked" -gt 0 ] || { echo "FAIL: no variant objects given"; exit 1; }
echo "$((checked - fails)) passed, $fails failed"
[ "$fails" -eq 0 ]
