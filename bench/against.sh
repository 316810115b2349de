#!/bin/bash
# The rating of this tree against an earlier revision's, side by side in one process: each
# side's rating module (the kflops library) built from its own tree with its own CMakeLists.txt,
# so with its own flags, its objects joined into one with every symbol but its entry points
# renamed apart (rename_plain.sh), and both linked into one driver (against.cpp) that runs a
# whole rating of each in turn, round by round. Everything is built in a temporary folder and
# removed after.
# Usage: against.sh [--rounds N] [--cpu N] [--shift N] OLD [NEW]
#   OLD, NEW: git revisions; NEW defaults to the working tree as it is, uncommitted changes too.
#   --shift N: each side's code starts N bytes (0, 16, 32 or 48) after a cache line, 0 by
#   default; without it a build whose kernels are not aligned would sit wherever the size of
#   everything linked before it puts it.
set -u
me=against.sh
usage() { echo "usage: $me [--rounds N] [--cpu N] [--shift N] OLD [NEW]"; }
rounds=61 cpu='' shift=0
while [ $# -gt 0 ]; do
  case $1 in
    -h | --help) usage; exit 0 ;;
    --rounds) [ $# -ge 2 ] || { usage >&2; exit 2; }; rounds=$2; shift 2 ;;
    --cpu) [ $# -ge 2 ] || { usage >&2; exit 2; }; cpu=$2; shift 2 ;;
    --shift) [ $# -ge 2 ] || { usage >&2; exit 2; }; shift=$2; shift 2 ;;
    --) shift; break ;;
    -*) echo "$me: unknown option $1" >&2; usage >&2; exit 2 ;;
    *) break ;;
  esac
done
if [ $# -lt 1 ] || [ $# -gt 2 ]; then usage >&2; exit 2; fi
case $rounds in '' | *[!0-9]* | 0) echo "$me: --rounds takes a positive number" >&2; exit 2 ;; esac
case $cpu in *[!0-9]*) echo "$me: --cpu takes a CPU number" >&2; exit 2 ;; esac
case $shift in 0 | 16 | 32 | 48) ;; *) echo "$me: --shift takes 0, 16, 32 or 48" >&2; exit 2 ;; esac

bench=$(cd "$(dirname "$0")" && pwd)
repo=$(git -C "$bench" rev-parse --show-toplevel) || { echo "$me: not in a git tree" >&2; exit 2; }
commit_of() {
  git -C "$repo" rev-parse --verify --quiet "$1^{commit}" ||
    { echo "$me: $1: not a revision of $repo" >&2; exit 2; }
}
old=$(commit_of "$1") || exit 2
name_of() {
  local short
  short=$(git -C "$repo" rev-parse --short "$2")
  case $short in "$1"*) echo "$short" ;; *) echo "$1 ($short)" ;; esac
}
old_name=$(name_of "$1" "$old")
if [ $# -eq 2 ]; then
  new=$(commit_of "$2") || exit 2
  new_name=$(name_of "$2" "$new")
else
  new='' new_name="working tree ($(git -C "$repo" rev-parse --short HEAD)$(
    git -C "$repo" diff --quiet HEAD -- 2>/dev/null || echo ", modified"))"
fi

tmp=$(mktemp -d) || exit 1
trap 'rm -rf "$tmp"' EXIT
trap 'exit 1' INT TERM
cxx=${CXX:-c++}
log=$tmp/build.log
fail() { echo "$me: $1 (last lines of the build log follow)" >&2; tail -n 20 "$log" >&2; exit 2; }

# Builds SIDE (old or new) from the tree at SOURCE: its kflops library with its own flags, and
# the entry points against its own headers, joined and renamed to $tmp/SIDE.o.
build_side() {
  local side=$1 src=$2 b=$tmp/$1-build
  cmake -S "$src" -B "$b" -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_COMPILER="$cxx" \
    -DBUILD_TESTING=OFF -DFLOPSMON_BENCH=OFF >>"$log" 2>&1 || fail "$side: configure failed"
  cmake --build "$b" --target kflops -j8 >>"$log" 2>&1 || fail "$side: build failed"
  local lib
  lib=$(find "$b" -name libkflops.a | head -n 1)
  [ -n "$lib" ] || fail "$side: no libkflops.a in its build"
  "$cxx" -std=c++20 -O2 -ffp-contract=off -fPIE -I"$src/src" -DAGAINST_SIDE="$side" \
    -c "$bench/against_entry.cpp" -o "$b/entry.o" >>"$log" 2>&1 || fail "$side: entry points"
  # The entry points go last, so that the module's own code is laid out as its tree alone has it.
  sh "$bench/rename_plain.sh" -p "flopsmon_${side}_" -k '^against_' "$tmp/$side.o" \
    --whole-archive "$lib" --no-whole-archive "$b/entry.o" >>"$log" 2>&1 ||
    fail "$side: renaming failed"
}

mkdir "$tmp/old-src"
git -C "$repo" archive "$old" | tar -x -C "$tmp/old-src" || { echo "$me: cannot extract $1" >&2; exit 1; }
build_side old "$tmp/old-src"
if [ -n "$new" ]; then
  mkdir "$tmp/new-src"
  git -C "$repo" archive "$new" | tar -x -C "$tmp/new-src" || { echo "$me: cannot extract $2" >&2; exit 1; }
  build_side new "$tmp/new-src"
else
  build_side new "$repo"
fi
# Each side's code follows a block that ends $shift bytes after a cache line (its sections are
# aligned to 16 bytes at least, so the shift carries over to every one of them).
printf '.text\n.balign 64\n.skip %d\n.section .note.GNU-stack,"",@progbits\n' $((64 + shift)) \
  >"$tmp/pad.s"
"$cxx" -c -o "$tmp/pad.o" "$tmp/pad.s" >>"$log" 2>&1 || fail "the padding failed to assemble"
# The driver and the peak as the bench builds them; no flag of theirs touches either module.
"$cxx" -std=c++20 -O2 -ffp-contract=off -Wall -Wextra -I"$bench" -I"$repo/src" -o "$tmp/against" \
  "$bench/against.cpp" "$bench/peak.cpp" "$tmp/pad.o" "$tmp/new.o" "$tmp/pad.o" "$tmp/old.o" \
  -lm >>"$log" 2>&1 || fail "the driver failed to build"

model=$(awk -F': ' '/^vendor_id/ { v = $2 } /^cpu family/ { f = $2 } /^model\t/ { m = $2 }
  /^model name/ { n = $2 } END { printf "%s, family %s, model %s (%s)", v, f, m, n }' /proc/cpuinfo)
grep -qw hypervisor /proc/cpuinfo && model="$model, virtualised"
echo "CPU: $model"
echo "old: $old_name; new: $new_name"
echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
if [ -n "$cpu" ]; then taskset -c "$cpu" "$tmp/against" "$rounds" "$old_name" "$new_name"
else "$tmp/against" "$rounds" "$old_name" "$new_name"; fi
status=$?
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
exit $status
