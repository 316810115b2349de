#!/bin/sh
# The fleet pipeline for real: flopsmon piped into flopsmon-report --follow --prometheus, the
# file served by Debian's node exporter from its textfile collector on a loopback port, and an
# HTTP GET of /metrics. Every process started here is ended here.
# Usage: prometheus_integration.sh REPORT FLOPSMON
set -u
report=$1 flopsmon=$2
exporter=$(command -v prometheus-node-exporter || echo /usr/bin/prometheus-node-exporter)
if [ ! -x "$exporter" ]; then
  echo "FAIL: prometheus-node-exporter is missing (Debian package prometheus-node-exporter)"
  exit 1
fi
tmp=$(mktemp -d)
pids=""
cleanup() {
  for p in $pids; do kill "$p" 2>/dev/null; done
  # The pipeline's members are in their own process group.
  [ -n "${group:-}" ] && kill -- "-$group" 2>/dev/null
  wait 2>/dev/null
  rm -rf "$tmp"
}
trap cleanup EXIT INT TERM

# A loopback port of its own: try ports until an exporter starts on one and answers there
# (another run may take a port between a look and a bind).
port=""
for p in $(seq 19150 19250); do
  "$exporter" --web.listen-address="127.0.0.1:$p" --collector.disable-defaults \
    --collector.textfile --collector.textfile.directory="$tmp" >"$tmp/exporter.log" 2>&1 &
  epid=$!
  for k in 1 2 3 4 5 6 7 8 9 10; do
    sleep 0.2
    kill -0 "$epid" 2>/dev/null || break
    if curl -fsS "http://127.0.0.1:$p/metrics" 2>/dev/null | grep -q '^node_textfile_scrape_error'; then
      port=$p
      break
    fi
  done
  if [ -n "$port" ]; then
    pids="$pids $epid"
    break
  fi
  kill "$epid" 2>/dev/null
  wait "$epid" 2>/dev/null
done
[ -n "$port" ] || { echo "FAIL: no exporter could start on a loopback port"; cat "$tmp/exporter.log"; exit 1; }
echo "node exporter on 127.0.0.1:$port"

set -m
sh -c "exec \"$flopsmon\" | \"$report\" --follow --interval 1 --window 60 \
  --prometheus \"$tmp/flopsmon.prom\"" 2>"$tmp/pipeline.err" &
group=$!
set +m

body=""
for k in $(seq 120); do
  sleep 0.5
  [ -s "$tmp/flopsmon.prom" ] || continue
  body=$(curl -fsS "http://127.0.0.1:$port/metrics" 2>/dev/null) || continue
  # The CPU share needs lines whose stamps differ; stamps count whole seconds, so over a span
  # of s seconds it can be off by up to 1/s: wait for about six.
  # The newest line's rating is absent while that line is misbooked, which a loaded machine
  # gives now and then: wait for a rated one too.
  [ "$k" -ge 12 ] && echo "$body" | grep -q '^flopsmon_cpu_share_ratio ' &&
    echo "$body" | grep -q '^flopsmon_rating_flops_per_second ' && break
done
seen=$(echo "$body" | grep '^flopsmon_')
echo "what /metrics served:"
echo "$seen"
fails=0
# expect METRIC LOW HIGH: the series of METRIC lies within [LOW, HIGH].
expect() {
  v=$(echo "$seen" | awk -v m="$1" '$1 == m { print $2 }')
  if [ -n "$v" ] && awk -v v="$v" -v lo="$2" -v hi="$3" 'BEGIN { exit !(v + 0 >= lo && v + 0 <= hi) }'; then
    passes=$((passes + 1))
  else
    echo "FAIL: $1 is '$v', not within [$2, $3]"
    fails=$((fails + 1))
  fi
}
passes=0
expect flopsmon_window_rating_median_flops_per_second 1e6 1e13
expect flopsmon_window_rating_p5_flops_per_second 1e6 1e13
expect flopsmon_rating_flops_per_second 1e6 1e13
expect flopsmon_runs_total 1 1e9
expect flopsmon_window_runs 1 1e9
expect flopsmon_rejected_lines_total 0 0
expect flopsmon_unrated_runs_total 0 0
expect flopsmon_cpu_share_ratio 0.05 1.5
expect flopsmon_slowdown_active 0 1
expect flopsmon_slowdowns_total 0 1e9
expect flopsmon_run_rating_flops_per_second_count 1 1e9
expect 'flopsmon_run_rating_flops_per_second_bucket{le="+Inf"}' 1 1e9
if ! echo "$seen" | grep -Eq '^flopsmon_build_info\{.*kernel="((avx512|avx2)/[0-9]+x[0-9]+|scalar)".*\} 1$'; then
  echo "FAIL: no build_info with the kernel"
  fails=$((fails + 1))
fi
if command -v promtool >/dev/null 2>&1; then
  if promtool check metrics <"$tmp/flopsmon.prom" >"$tmp/lint" 2>&1; then
    passes=$((passes + 1))
  else
    echo "FAIL: promtool check metrics:"
    cat "$tmp/lint"
    fails=$((fails + 1))
  fi
fi
if echo "$body" | grep -q '^node_textfile_scrape_error 1'; then
  echo "FAIL: the exporter could not read the file"
  fails=$((fails + 1))
fi
[ -s "$tmp/pipeline.err" ] && { echo "pipeline said:"; cat "$tmp/pipeline.err"; }
echo "$passes passed, $fails failed"
[ "$fails" -eq 0 ]
