#!/bin/sh
# Every C++ file of the tree as clang-format leaves it.
# Usage: format.sh SOURCE_DIR
set -u
cd "$1" || exit 1
command -v clang-format >/dev/null 2>&1 || { echo "FAIL: clang-format is missing"; exit 1; }
files=$(find src tools tests bench -name '*.cpp' -o -name '*.hpp' | sort)
bad=0
for f in $files; do
  clang-format --dry-run -Werror "$f" >/dev/null 2>&1 || { echo "FAIL: $f is not formatted (clang-format -i $f)"; bad=$((bad + 1)); }
done
echo "$(($(echo "$files" | wc -l) - bad)) passed, $bad failed"
[ "$bad" -eq 0 ]
