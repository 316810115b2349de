#!/bin/sh
# Links the plain build's objects into one and gives every symbol it defines but the entry
# point a prefix of its own, so that it can share a process with the tuned build.
# Usage: rename_plain.sh OUTPUT OBJECT...
set -eu
out=$1
shift
ld -r -o "$out.joined.o" "$@"
nm --defined-only --extern-only "$out.joined.o" | awk '
  { name = $3 }
  name ~ /plain_measure/ { next }
  { print name, "flopsmon_plain_" name }' >"$out.syms"
objcopy --redefine-syms="$out.syms" "$out.joined.o" "$out"
