#!/bin/bash
# The alerts end to end against a real Prometheus: a generated stream with a slowdown at its end
# goes through flopsmon-report --follow into the node exporter's textfile collector, Debian's
# Prometheus scrapes it every second on loopback and evaluates the rules (their durations
# shortened), and the HTTP API must show the slowdown alert pending and then firing; when the
# stream stops, the stale alert must fire, and stay firing when the report is restarted (it
# starts from the log's last line). Every process started here is ended here.
# Usage: prometheus_alerts.sh REPORT SOURCE_DIR
set -u
report=$1 src=$2
exporter=$(command -v prometheus-node-exporter || echo /usr/bin/prometheus-node-exporter)
prometheus=$(command -v prometheus || echo /usr/bin/prometheus)
for p in "$exporter" "$prometheus"; do
  [ -x "$p" ] || { echo "FAIL: $p is missing (Debian packages prometheus, prometheus-node-exporter)"; exit 1; }
done
tmp=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
  wait 2>/dev/null
  rm -rf "$tmp"
}
trap cleanup EXIT INT TERM
fails=0 passes=0
check() {
  if "${@:2}"; then passes=$((passes + 1)); else echo "FAIL: $1"; fails=$((fails + 1)); fi
}
mkdir "$tmp/textfile" "$tmp/data"

# start NAME PORT COMMAND...: runs COMMAND (with the port in it) until it answers on PORT;
# tries the next port while another run holds one.
started_port=""
start() {
  local name=$1 url=$2
  shift 2
  for port in $(seq "$base" $((base + 60))); do
    "${@//PORT/$port}" >"$tmp/$name.log" 2>&1 &
    local pid=$!
    for k in $(seq 50); do
      sleep 0.2
      kill -0 "$pid" 2>/dev/null || break
      if curl -fsS "http://127.0.0.1:$port$url" >/dev/null 2>&1; then
        pids+=("$pid")
        started_port=$port
        return 0
      fi
    done
    kill "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
  done
  echo "FAIL: $name could not start on a loopback port"
  cat "$tmp/$name.log"
  exit 1
}
base=19260
start exporter /metrics "$exporter" --web.listen-address=127.0.0.1:PORT --collector.disable-defaults \
  --collector.textfile --collector.textfile.directory="$tmp/textfile"
eport=$started_port

# The rules as shipped, with their waiting times cut to seconds.
sed -e 's/for: 10m/for: 5s/; s/for: 2m/for: 5s/; s/flopsmon_last_run_timestamp_seconds\[15m\]) > 300/flopsmon_last_run_timestamp_seconds[15m]) > 15/' \
  "$src/contrib/prometheus/flopsmon.rules.yml" >"$tmp/rules.yml"
cat >"$tmp/prometheus.yml" <<YML
global:
  scrape_interval: 1s
  evaluation_interval: 1s
rule_files:
  - $tmp/rules.yml
scrape_configs:
  - job_name: node
    static_configs:
      - targets: ['127.0.0.1:$eport']
YML
base=19330
start prometheus /-/ready "$prometheus" --config.file="$tmp/prometheus.yml" \
  --storage.tsdb.path="$tmp/data" --web.listen-address=127.0.0.1:PORT
pport=$started_port
echo "node exporter on 127.0.0.1:$eport, Prometheus on 127.0.0.1:$pport"

# The report follows the log as the exporter units do; the log does not exist yet, so it is
# read from its first line.
follow() {
  "$report" --follow --interval 1 --prometheus "$tmp/textfile/flopsmon.prom" "$tmp/stream.log" 2>>"$tmp/report.err" &
  reporter=$!
  pids+=($reporter)
}
follow
sleep 0.5
# Fifteen minutes of history at 20 GFLOPS, the last two at 12, then 40 more seconds at 12 in
# real time; then the stream stops.
python3 - "$tmp/stream.log" <<'PY' &
import random, sys, time
random.seed(3)
out = open(sys.argv[1], "a")
now = int(time.time())
cpu = 0
def line(stamp, level):
    global cpu
    before, cpu = cpu, cpu + 50000000
    r = int(level * (1 + random.gauss(0, 0.1)))
    out.write("%d - 0.1 - 0.2 - %d.%d - %d.%d - %d.%d - %d.%d - %d\n" % (
        stamp, before // 10**9, before % 10**9 // 1000, cpu // 10**9, cpu % 10**9 // 1000,
        before // 10**9, before % 10**9, cpu // 10**9, cpu % 10**9, r))
for k in range(900 * 10):
    t = now - 900 + k // 10
    line(t, 20e6 if t < now - 120 else 12e6)
out.flush()
end = time.time() + 40
while time.time() < end:
    line(int(time.time()), 12e6)
    out.flush()
    time.sleep(0.05)
PY
pids+=($!)

# state ALERT: pending, firing or nothing, from the HTTP API.
state() {
  curl -fsS "http://127.0.0.1:$pport/api/v1/alerts" 2>/dev/null | python3 -c '
import json, sys
name = sys.argv[1]
states = [a["state"] for a in json.load(sys.stdin)["data"]["alerts"] if a["labels"]["alertname"] == name]
print(states[0] if states else "")' "$1"
}
# wait_for ALERT STATE SECONDS
wait_for() {
  local k s
  for ((k = 0; k < $3 * 4; k++)); do
    s=$(state "$1")
    [ "$s" = pending ] && seen_pending=1
    [ "$s" = "$2" ] && return 0
    sleep 0.25
  done
  return 1
}
seen_pending=0
wait_for FlopsmonSlowdown firing 60
check "the slowdown alert fires" test "$(state FlopsmonSlowdown)" = firing
check "the slowdown alert was pending first" test "$seen_pending" -eq 1
check "the stream is not stale while it flows" test -z "$(state FlopsmonStreamStale)"
seen_pending=0
wait_for FlopsmonStreamStale firing 90
check "the stale alert fires after the stream stops" test "$(state FlopsmonStreamStale)" = firing
check "the stale alert was pending first" test "$seen_pending" -eq 1
# The exporter restarted while the monitor is still down: its figures come from the log's last
# line, and the alert never clears.
kill "$reporter"
wait "$reporter" 2>/dev/null
before=$(stat -c %Y "$tmp/textfile/flopsmon.prom")
follow
cleared=0
for k in $(seq 80); do
  [ "$(state FlopsmonStreamStale)" = firing ] || cleared=$((cleared + 1))
  sleep 0.25
done
last=$(tail -n 1 "$tmp/stream.log" | cut -d' ' -f1)
check "the restarted report rewrote the metrics" test "$(stat -c %Y "$tmp/textfile/flopsmon.prom")" -gt "$before"
check "... with the log's last stamp" grep -qx "flopsmon_last_run_timestamp_seconds $last" "$tmp/textfile/flopsmon.prom"
check "the stale alert stays firing across the restart (cleared $cleared of 80 looks)" test "$cleared" -eq 0
check "the report said nothing" test ! -s "$tmp/report.err"
curl -fsS "http://127.0.0.1:$pport/api/v1/alerts" | python3 -c '
import json, sys
for a in json.load(sys.stdin)["data"]["alerts"]:
    print("alert:", a["labels"]["alertname"], a["state"], a["annotations"].get("summary", ""))'
echo "$passes passed, $fails failed"
[ "$fails" -eq 0 ]
