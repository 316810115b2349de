#!/bin/sh
# Fails when a binary holds any fused multiply-add instruction: every product must be rounded
# before it is added, and one fused instruction would change the bits.
set -eu
for bin in "$@"; do
  n=$(objdump -d --no-show-raw-insn "$bin" | grep -cE '\svfn?m(add|sub)[0-9a-z]*\s' || true)
  echo "$bin: $n fused multiply-add instructions"
  [ "$n" -eq 0 ] || exit 1
done
