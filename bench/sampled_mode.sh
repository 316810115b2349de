#!/bin/bash
# The sampled mode beside the continuous monitor and the 10 % quota: side by side on three
# cores, one monitor unthrottled, one under a cgroup CPU quota of 10 % (period 100 ms, as
# CPUQuota= sets it), and one sampled as flopsmon-sample@.timer does it (a minute of flopsmon
# under timeout, then nine minutes of nothing), in three rounds of 10 minutes that move each
# setting to another core. Then each setting's runs summarised by flopsmon-report, and its cost:
# the CPU time of all its processes (their last CPU clock reading) over the wall time. Needs
# root (it makes cgroups); every process and cgroup it makes it removes.
# Usage: sampled_mode.sh FLOPSMON REPORT [SECONDS_PER_ROUND [CORES]]   (defaults 600, 12,13,14)
set -u
flopsmon=$1 report=$2 seconds=${3:-600}
IFS=, read -r -a cores <<<"${4:-12,13,14}"
[ "$(id -u)" -eq 0 ] || { echo "sampled_mode.sh: needs root to make cgroups" >&2; exit 2; }
if [ -f /sys/fs/cgroup/cgroup.controllers ]; then
  root=/sys/fs/cgroup v=2
  grep -qw cpu /sys/fs/cgroup/cgroup.subtree_control || echo +cpu >/sys/fs/cgroup/cgroup.subtree_control
else
  root=/sys/fs/cgroup/cpu v=1
fi
tmp=$(mktemp -d)
pids=()
g=$root/flopsmon-sampled-$$
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
  wait 2>/dev/null
  rmdir "$g" 2>/dev/null
  rm -rf "$tmp"
}
trap cleanup EXIT
trap "exit 1" INT TERM
mkdir "$g"
if [ $v = 2 ]; then echo "10000 100000" >"$g/cpu.max"
else echo 100000 >"$g/cpu.cfs_period_us"; echo 10000 >"$g/cpu.cfs_quota_us"; fi
rounds=("continuous quota sampled" "sampled continuous quota" "quota sampled continuous")
for r in "${rounds[@]}"; do
  read -r -a mode <<<"$r"
  for k in 0 1 2; do
    case ${mode[$k]} in
      continuous) taskset -c "${cores[$k]}" "$flopsmon" >>"$tmp/continuous.log" 2>/dev/null & ;;
      quota)
        sh -c 'echo $$ >"$1/cgroup.procs" && exec taskset -c "$2" "$3"' - "$g" "${cores[$k]}" \
          "$flopsmon" >>"$tmp/quota.log" 2>/dev/null & ;;
      sampled)
        timeout 60 taskset -c "${cores[$k]}" "$flopsmon" >>"$tmp/sampled.log" 2>/dev/null & ;;
    esac
    pids+=($!)
  done
  sleep "$seconds"
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
  wait 2>/dev/null
  pids=()
done
wall=$((3 * seconds))
echo "cgroup v$v, cores ${cores[*]}, $seconds s per round, 3 rounds; $(grep -m1 'model name' /proc/cpuinfo)"
for m in continuous quota sampled; do
  echo "== $m"
  "$report" "$tmp/$m.log" | grep -E '^(runs|rating (min|p5|median)|cpu share|cpu clock s/run|lines per minute)'
  # Each process's CPU clock (seconds and nanoseconds, the fraction unpadded) starts near 0
  # and grows: a drop is the next process.
  awk -v wall="$wall" -F' - ' '{ split($7, a, "."); c = a[1] + a[2] / 1e9
      if (c < last) total += last; last = c }
    END { total += last; printf "cost (CPU s over wall s)      %.4f\n", total / wall }' "$tmp/$m.log"
done
