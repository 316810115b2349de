#!/bin/bash
# What a CPU quota does to flopsmon: side by side on three cores, one unthrottled monitor and
# two under a cgroup CPU quota (cgroup v2 cpu.max, or v1 cpu.cfs_quota_us, as CPUQuota= sets
# them, period 100 ms), in three rounds that move each setting to another core, then each
# setting's runs summarised by flopsmon-report. Needs root (it makes cgroups); every process
# and cgroup it makes it removes.
# Usage: cpu_quota.sh FLOPSMON REPORT [SECONDS_PER_ROUND [CORES]]   (defaults 150, 9,10,11)
set -u
flopsmon=$1 report=$2 seconds=${3:-150}
IFS=, read -r -a cores <<<"${4:-9,10,11}"
[ "$(id -u)" -eq 0 ] || { echo "cpu_quota.sh: needs root to make cgroups" >&2; exit 2; }
if [ -f /sys/fs/cgroup/cgroup.controllers ]; then
  root=/sys/fs/cgroup v=2
  grep -qw cpu /sys/fs/cgroup/cgroup.subtree_control || echo +cpu >/sys/fs/cgroup/cgroup.subtree_control
else
  root=/sys/fs/cgroup/cpu v=1
fi
tmp=$(mktemp -d)
groups=() pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
  wait 2>/dev/null
  for g in "${groups[@]}"; do rmdir "$g" 2>/dev/null; done
}
trap cleanup EXIT
trap "exit 1" INT TERM
# quota PERCENT: a cgroup with that quota (0: none) for the next process, named in $g.
quota() {
  g=$root/flopsmon-quota-$$-${#groups[@]}
  mkdir "$g" && groups+=("$g")
  if [ "$1" -gt 0 ]; then
    if [ $v = 2 ]; then echo "$(($1 * 1000)) 100000" >"$g/cpu.max"
    else echo 100000 >"$g/cpu.cfs_period_us"; echo $(($1 * 1000)) >"$g/cpu.cfs_quota_us"; fi
  fi
}
rounds=("0 5 10" "25 0 5" "10 25 0")
for r in "${rounds[@]}"; do
  read -r -a q <<<"$r"
  for k in 0 1 2; do
    quota "${q[$k]}"
    sh -c 'echo $$ >"$1/cgroup.procs" && exec taskset -c "$2" "$3"' - "$g" "${cores[$k]}" "$flopsmon" \
      >>"$tmp/quota${q[$k]}.log" 2>/dev/null &
    pids+=($!)
  done
  sleep "$seconds"
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
  wait 2>/dev/null
  pids=()
done
echo "cgroup v$v, cores ${cores[*]}, $seconds s per round, 3 rounds; $(grep -m1 'model name' /proc/cpuinfo)"
for q in 0 5 10 25; do
  echo "== quota ${q}% (0: none)"
  "$report" "$tmp/quota$q.log" | grep -E '^(runs|rating (min|p5|median)|cpu share|lines per minute)'
done
rm -rf "$tmp"
