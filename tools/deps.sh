#!/bin/sh
# Installs, from Debian's packages, what building flopsmon (run) or building and running every
# test (test) needs, skipping whatever is already installed. The one list of packages: the
# README's two commands and CI all call this.
# Usage: sh tools/deps.sh run|test
set -eu
run="cmake g++ make zlib1g-dev"
# build-essential: dpkg-buildpackage insists on it; debootstrap: the test that runs the two
# commands in a fresh minimal Debian tree; qemu-user: the tests on other CPU models.
test="$run libgtest-dev libbenchmark-dev clang libclang-rt-dev clang-format python3 \
librsvg2-bin groff binutils procps curl prometheus prometheus-node-exporter logrotate \
systemd debhelper dpkg-dev lintian fakeroot build-essential debootstrap qemu-user"
case ${1:-} in
run) want=$run ;;
test) want=$test ;;
*)
  echo "usage: sh tools/deps.sh run|test" >&2
  exit 2
  ;;
esac
need=""
for pkg in $want; do
  dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' || need="$need $pkg"
done
[ -z "$need" ] && exit 0
if [ "$(id -u)" -eq 0 ]; then
  sudo=""
elif command -v sudo >/dev/null 2>&1; then
  sudo="sudo"
else
  echo "flopsmon: these Debian packages are missing:$need" >&2
  echo "install them as root: apt-get update && apt-get install -y$need" >&2
  exit 1
fi
echo "installing:$need"
export DEBIAN_FRONTEND=noninteractive
log=$(mktemp)
# shellcheck disable=SC2086
if ! { $sudo apt-get update -qq && $sudo apt-get install -y -qq --no-install-recommends $need; } >"$log" 2>&1; then
  tail -n 30 "$log" >&2
  rm -f "$log"
  exit 1
fi
rm -f "$log"
