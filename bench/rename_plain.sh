#!/bin/sh
# Links a build's objects into one and gives every symbol it defines but its entry points a
# prefix of its own, so that it can share a process with another build of the same module. By
# default the plain build's: prefix flopsmon_plain_, entry points the names with plain_measure.
# Usage: rename_plain.sh [-p PREFIX] [-k PATTERN] OUTPUT OBJECT...
#   (the objects as ld takes them: --whole-archive LIB.a may stand among them)
set -eu
prefix=flopsmon_plain_
keep=plain_measure
while getopts p:k: opt; do
  case $opt in
    p) prefix=$OPTARG ;;
    k) keep=$OPTARG ;;
    *) echo "usage: rename_plain.sh [-p PREFIX] [-k PATTERN] OUTPUT OBJECT..." >&2; exit 2 ;;
  esac
done
shift $((OPTIND - 1))
out=$1
shift
ld -r -o "$out.joined.o" "$@"
nm --defined-only --extern-only "$out.joined.o" | awk -v prefix="$prefix" -v keep="$keep" '
  { name = $3 }
  name ~ keep { next }
  { print name, prefix name }' >"$out.syms"
objcopy --redefine-syms="$out.syms" "$out.joined.o" "$out"
