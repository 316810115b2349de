#!/bin/sh
# The report's stages include only their own headers and those of the stages below them:
# common -> read -> events -> figures -> outputs -> cli. The build enforces this through each
# library's include path; this also catches a path that reaches around it ("../figures/x.hpp").
# Usage: report_layers.sh SOURCE_DIR
set -u
cd "$1/tools/report" || exit 1
stages="common read events figures outputs cli"
bad=0
below=""
for stage in $stages; do
  below="$below $stage"
  [ -d "$stage" ] || { echo "FAIL: stage folder $stage is missing"; bad=$((bad + 1)); continue; }
  for f in "$stage"/*.cpp "$stage"/*.hpp; do
    [ -e "$f" ] || continue
    for inc in $(sed -n 's/^#include "\(.*\)"$/\1/p' "$f"); do
      case $inc in
        kernels/*) [ "$stage" = cli ] && continue ;;  # the version line names the CPU's variant
        */*) echo "FAIL: $f includes $inc by a path"; bad=$((bad + 1)); continue ;;
      esac
      found=""
      for s in $below; do [ -e "$s/$inc" ] && found=$s; done
      if [ -z "$found" ]; then
        echo "FAIL: $f includes $inc, which no stage at or below $stage holds"
        bad=$((bad + 1))
      fi
    done
  done
done
for f in *.cpp *.hpp; do
  [ -e "$f" ] && { echo "FAIL: $f lies outside the stage folders"; bad=$((bad + 1)); }
done
[ "$bad" -eq 0 ] && echo "every include runs down the stages"
[ "$bad" -eq 0 ]
