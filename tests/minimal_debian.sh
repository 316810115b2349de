#!/bin/bash
# The README's two commands, exactly as written there, in a fresh minimal Debian 12 tree
# (debootstrap --variant=minbase bookworm, nothing cached from an earlier run): the run command
# must print log lines, the test command must pass. Inside, this test skips itself, so it never
# recurses. What it costs: the tree (about 250 MB and a minute or two), the packages the test
# command installs (some hundreds of MB) and one build and run of the whole suite; all of it is
# removed at the end. Skipped (77), with the reason, when not root, without debootstrap, where
# the tree cannot be isolated (inside a chroot, or a container that may not make mount
# namespaces or mounts), or when the package mirror cannot be reached.
# Usage: minimal_debian.sh SOURCE_DIR
set -u
src=$1
[ -n "${FLOPSMON_IN_MINIMAL_TREE:-}" ] && { echo "SKIP: already inside the minimal tree"; exit 77; }
[ "$(id -u)" -eq 0 ] || { echo "SKIP: debootstrap and chroot need root"; exit 77; }
command -v debootstrap >/dev/null 2>&1 || { echo "SKIP: debootstrap is missing (sh tools/deps.sh test)"; exit 77; }
# The tree runs in a mount namespace of its own with /proc, /sys, /dev and /tmp mounted inside;
# inside a chroot the root is no mount point and its propagation cannot be changed, and an
# unprivileged container may refuse the namespace or the mounts.
probe=$(unshare --mount --propagation private sh -c \
  'd=$(mktemp -d) && mount -t tmpfs probe "$d" && umount "$d" && rmdir "$d"' 2>&1) ||
  { echo "SKIP: the minimal tree cannot be isolated here: ${probe:-no mount namespace}"; exit 77; }
mirror=$(sed -n 's/^URIs: *//p' /etc/apt/sources.list.d/debian.sources 2>/dev/null | head -n 1)
mirror=${mirror:-http://deb.debian.org/debian}
curl -fsS -m 20 -o /dev/null "$mirror/dists/bookworm/Release" ||
  { echo "SKIP: the package mirror $mirror cannot be reached"; exit 77; }
tmp=$(mktemp -d)
root=$tmp/root
cleanup() {
  # Whatever still runs inside the tree is ended by its process id.
  for p in /proc/[0-9]*; do
    [ "$(readlink "$p/root" 2>/dev/null)" = "$root" ] && kill -9 "${p#/proc/}" 2>/dev/null
  done
  rm -rf --one-file-system "$tmp"
}
trap cleanup EXIT INT TERM
start=$(date +%s)
if ! debootstrap --variant=minbase bookworm "$root" "$mirror" >"$tmp/debootstrap.log" 2>&1; then
  tail -n 20 "$tmp/debootstrap.log"
  echo "FAIL: debootstrap could not make the tree"
  exit 1
fi
echo "minimal tree made in $(($(date +%s) - start)) s: $(du -sm "$root" | cut -f1) MB"
cp /etc/resolv.conf "$root/etc/resolv.conf"
mkdir "$root/src"
if git -C "$src" rev-parse >/dev/null 2>&1; then
  (cd "$src" && git ls-files -z --cached --others --exclude-standard | tar --null -T - -cf -) | tar -C "$root/src" -xf -
else
  (cd "$src" && tar --exclude='./build*' --exclude='./obj-*' -cf - .) | tar -C "$root/src" -xf -
fi
# The two commands, as the README writes them.
run_cmd=$(sed -n '/<!-- run-command -->/{n;s/^    //;p}' "$src/README.md")
test_cmd=$(sed -n '/<!-- test-command -->/{n;s/^    //;p}' "$src/README.md")
echo "run command: $run_cmd"
echo "test command: $test_cmd"
fails=0 passes=0
check() {
  if "${@:2}"; then passes=$((passes + 1)); else echo "FAIL: $1"; fails=$((fails + 1)); fi
}
# In a mount namespace of its own, so /proc, /sys and /dev inside go away with it.
inside() {
  unshare --mount --propagation private sh -c '
    root=$1; shift
    mount -t proc proc "$root/proc" && mount -t sysfs sys "$root/sys" && mount --rbind /dev "$root/dev" &&
    mount -t tmpfs tmp "$root/tmp" || exit 1
    exec chroot "$root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 \
      FLOPSMON_IN_MINIMAL_TREE=1 sh -c "cd /src && $*"' - "$root" "$@"
}
start=$(date +%s)
inside "($run_cmd) 2>&1 | tee /run-command.log | grep -m 3 -E '^[0-9]+ - '" >"$tmp/run.out"
echo "run command: $(($(date +%s) - start)) s; its first lines:"
cat "$tmp/run.out"
check "the run command prints log lines" test "$(grep -cE '^[0-9]+( - [0-9]+\.[0-9]+){6} - -?[0-9]+$' "$tmp/run.out")" -eq 3
[ "$fails" -eq 0 ] || tail -n 30 "$root/run-command.log"
start=$(date +%s)
inside "$test_cmd" >"$tmp/test.out" 2>&1
status=$?
echo "test command: $(($(date +%s) - start)) s, exit $status"
grep -E 'tests passed|tests failed|\*\*\*Failed|\*\*\*Skipped|Not Run|installing:' "$tmp/test.out"
check "the test command passes" test "$status" -eq 0
# What each failing test printed inside, as ctest gives it after the test's result line.
[ "$status" -eq 0 ] || { grep -E -A 60 '\*\*\*Failed|\*\*\*Timeout|\*\*\*Exception' "$tmp/test.out" | head -n 600; tail -n 40 "$tmp/test.out"; }
echo "$passes passed, $fails failed"
[ "$fails" -eq 0 ]
