#!/bin/bash
# The alerts end to end against a real Prometheus: two generated streams, as from the monitors
# of two cores, each through its own flopsmon-report --follow into the node exporter's textfile
# collector; Debian's Prometheus scrapes them every second on loopback and evaluates the rules
# (their durations shortened), and the HTTP API must show, for core 0, whose CPU share stays
# steady, the slowdown alert pending and then firing and no share alert at all; when its
# stream stops, the stale alert must fire, and stay firing when the report is restarted (it
# starts from the log's last line). Core 1 keeps its rating and falls to half its CPU share
# for five minutes: both share alerts must go pending and then fire for it. Every process
# started here is ended here.
# Usage: prometheus_alerts.sh REPORT SOURCE_DIR CHECK
set -u
report=$1 src=$2 checker=$3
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
# The node exporter's own evidence, synthetic (its cpu, pressure and cpufreq collectors are
# off), so the rules and the dashboard's "why" row have it as on a real host.
cat >"$tmp/textfile/node.prom" <<'PROM'
node_cpu_seconds_total{cpu="0",mode="steal"} 12
node_cpu_seconds_total{cpu="1",mode="steal"} 30
node_cpu_core_throttles_total{core="0",package="0"} 3
node_cpu_package_throttles_total{package="0"} 1
node_pressure_cpu_waiting_seconds_total 40
node_cpu_scaling_frequency_hertz{cpu="0"} 3.1e+09
node_cpu_scaling_frequency_hertz{cpu="1"} 2.9e+09
PROM
# And the check's metrics, from one short check of one CPU, for its panel: the first this
# process may run on (under taskset -c 2-11 not CPU 0).
first_cpu=$(awk '/^Cpus_allowed_list/ { split($2, r, /[-,]/); print r[1] }' /proc/self/status)
check "flopsmon-check checks CPU $first_cpu" "$checker" --seconds 1 --cpu "$first_cpu" \
  --prometheus "$tmp/textfile/flopsmon-check.prom"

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
# The long-range group every second too, so its series are there at once.
sed -e 's/for: 10m/for: 5s/; s/for: 3m/for: 5s/; s/for: 2m/for: 5s/; s/for: 1m/for: 5s/' \
  -e 's/\(flopsmon_last_run_timestamp_seconds[^)]*\[15m\])\) > 300/\1 > 15/; s/\(flopsmon_last_run_timestamp_seconds\[15m\])\) < 300/\1 < 15/' \
  -e 's/interval: 4m/interval: 1s/' \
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

# Every look at the alerts, one line per look: its time, then NAME:CPU:STATE for each alert. It
# runs throughout, so a pending state of a few seconds is seen whatever the checks wait for.
python3 - "http://127.0.0.1:$pport/api/v1/alerts" "$tmp/looks" <<'PY' &
import json, sys, time, urllib.request
out = open(sys.argv[2], "a")
while True:
    try:
        with urllib.request.urlopen(sys.argv[1], timeout=5) as r:
            alerts = json.load(r)["data"]["alerts"]
        out.write("%.2f %s\n" % (time.time(), " ".join(
            "%s:%s:%s" % (a["labels"]["alertname"], a["labels"].get("cpu", "-"), a["state"])
            for a in alerts)))
        out.flush()
    except Exception:
        pass
    time.sleep(0.25)
PY
pids+=($!)
touch "$tmp/looks"

# state ALERT CPU: pending, firing or nothing, at the latest look.
state() {
  tail -n 1 "$tmp/looks" | grep -o "\b$1:$2:[a-z]*" | cut -d: -f3
}
# first_state ALERT CPU: the first state any look saw, from LOOK (a line number) on.
first_state() {
  tail -n +"${3:-1}" "$tmp/looks" | grep -o "\b$1:$2:[a-z]*" | head -n 1 | cut -d: -f3
}
# wait_by ALERT CPU STATE DEADLINE (in the shell's SECONDS)
wait_by() {
  while [ "$SECONDS" -lt "$4" ]; do
    [ "$(state "$1" "$2")" = "$3" ] && return 0
    sleep 0.25
  done
  [ "$(state "$1" "$2")" = "$3" ]
}
# wait_for ALERT CPU STATE SECONDS
wait_for() {
  wait_by "$1" "$2" "$3" $((SECONDS + $4))
}

# Each report follows its log as the exporter units do, labelled with its core; the logs do
# not exist yet, so each is read from its first line.
follow() {
  "$report" --follow --interval 1 --label cpu=0 --prometheus "$tmp/textfile/flopsmon-cpu0.prom" \
    "$tmp/stream.log" 2>>"$tmp/report.err" &
  reporter=$!
  pids+=($reporter)
}
follow
"$report" --follow --interval 1 --label cpu=1 --prometheus "$tmp/textfile/flopsmon-cpu1.prom" \
  "$tmp/starved.log" 2>>"$tmp/report.err" &
pids+=($!)
sleep 0.5

# generate.py LOG SEED START PHASE...: writes a log as flopsmon would, ten runs per second of
# stamps from START seconds before now, each phase one of
#   upto:END:LEVEL:SHARE      lines backfilled up to END seconds before the time it is written
#   wait:FILE                 nothing until FILE exists
#   live:SECONDS:LEVEL:SHARE  a line every 0.05 s in real time, for SECONDS
# at a rating around LEVEL kflops, the CPU clock advancing SHARE seconds for each second of
# stamps (live, of the wall clock).
cat >"$tmp/generate.py" <<'PY'
import os, random, sys, time
out = open(sys.argv[1], "a")
random.seed(int(sys.argv[2]))
stamp = int(time.time()) - int(sys.argv[3])
cpu = 0  # ns
def line(stamp, level, cpu_ns):
    global cpu
    before, cpu = cpu, cpu + cpu_ns
    r = int(level * (1 + random.gauss(0, 0.1)))
    out.write("%d - 0.1 - 0.2 - %d.%d - %d.%d - %d.%d - %d.%d - %d\n" % (
        stamp, before // 10**9, before % 10**9 // 1000, cpu // 10**9, cpu % 10**9 // 1000,
        before // 10**9, before % 10**9, cpu // 10**9, cpu % 10**9, r))
for phase in sys.argv[4:]:
    kind, *args = phase.split(":")
    if kind == "upto":
        end = int(time.time()) - int(args[0])
        while stamp < end:
            for k in range(10):
                line(stamp, float(args[1]), int(float(args[2]) * 1e8))
            stamp += 1
        out.flush()
    elif kind == "wait":
        while not os.path.exists(args[0]):
            time.sleep(0.1)
    elif kind == "live":
        # From the second after the last stamp written, so the share runs on unbroken.
        last = float(stamp)
        end = time.time() + float(args[0])
        while time.time() < end:
            time.sleep(0.05)
            now = time.time()
            line(int(now), float(args[1]), int(float(args[2]) * (now - last) * 1e9))
            last = now
            out.flush()
PY
# Core 0: fifteen minutes of history at 20 GFLOPS, the last two at 12, then 40 more seconds at
# 12 in real time; then the stream stops. Its CPU share is 1 throughout.
python3 "$tmp/generate.py" "$tmp/stream.log" 3 900 upto:120:20e6:1 upto:0:12e6:1 live:40:12e6:1 &
pids+=($!)
# Core 1: at 20 GFLOPS throughout; ten minutes of history at share 1, up to five minutes ago.
# The share alert judges a stream against the best share Prometheus has seen of it, so once
# Prometheus has the steady share, the time since (five minutes and the seconds that took) is
# written at half the share, and then it goes on at half in real time.
python3 "$tmp/generate.py" "$tmp/starved.log" 4 900 upto:300:20e6:1 wait:"$tmp/starve" upto:0:20e6:0.5 \
  live:150:20e6:0.5 &
pids+=($!)

# value QUERY: the value of an instant query's first series, or nothing.
value() {
  curl -fsS -G "http://127.0.0.1:$pport/api/v1/query" --data-urlencode "query=$1" 2>/dev/null |
    python3 -c '
import json, sys
r = json.load(sys.stdin)["data"]["result"]
print(r[0]["value"][1] if r else "")'
}
steady=""
for k in $(seq 240); do
  steady=$(value 'flopsmon_cpu_share_ratio{cpu="1"} > 0.95')
  [ -n "$steady" ] && break
  sleep 0.25
done
check "Prometheus has core 1's steady share" test -n "$steady"
check "... and no share alert for it then" \
  test -z "$(state FlopsmonCpuShareLow 1)$(state FlopsmonStarvation 1)"
starved_from=$(($(wc -l <"$tmp/looks") + 1))
touch "$tmp/starve"
# Both share alerts go pending within seconds of this and fire 5 s later; 40 s is ample, and
# short of the shipped for: of either, so the shortened rules are the ones seen.
starved_by=$((SECONDS + 40))

wait_for FlopsmonSlowdown 0 firing 60
check "the slowdown alert fires" test "$(state FlopsmonSlowdown 0)" = firing
check "the slowdown alert was pending first" test "$(first_state FlopsmonSlowdown 0)" = pending
check "the stream is not stale while it flows" test -z "$(state FlopsmonStreamStale 0)"
declare -A fired_at
for alert in FlopsmonCpuShareLow FlopsmonStarvation; do
  wait_by $alert 1 firing "$starved_by"
  fired_at[$alert]=$(wc -l <"$tmp/looks")
  check "$alert fires for core 1's starvation" test "$(state $alert 1)" = firing
  check "... and was pending first" test "$(first_state $alert 1 "$starved_from")" = pending
done
wait_for FlopsmonStreamStale 0 firing 90
check "the stale alert fires after the stream stops" test "$(state FlopsmonStreamStale 0)" = firing
check "the stale alert was pending first" test "$(first_state FlopsmonStreamStale 0)" = pending
# Core 1 is still starved: each share alert has fired at every look since it first did, over
# more than one of the report's 10-s intervals of the share.
for alert in FlopsmonCpuShareLow FlopsmonStarvation; do
  since=$(tail -n +"${fired_at[$alert]}" "$tmp/looks")
  seconds=$(printf '%s\n' "$since" | awk 'NR == 1 { a = $1 } { b = $1 } END { printf "%d", b - a }')
  cleared=$(printf '%s\n' "$since" | grep -vc "\b$alert:1:firing")
  check "$alert stayed firing for core 1 (cleared in $cleared looks of $seconds s)" \
    test "$cleared" -eq 0 -a "$seconds" -ge 15
done
# The exporter restarted while the monitor is still down: its figures come from the log's last
# line, and the alert never clears.
kill "$reporter"
wait "$reporter" 2>/dev/null
before=$(stat -c %Y "$tmp/textfile/flopsmon-cpu0.prom")
follow
restarted_from=$(($(wc -l <"$tmp/looks") + 1))
sleep 20
looks=$(tail -n +"$restarted_from" "$tmp/looks" | wc -l)
cleared=$(tail -n +"$restarted_from" "$tmp/looks" | grep -vc '\bFlopsmonStreamStale:0:firing')
last=$(tail -n 1 "$tmp/stream.log" | cut -d' ' -f1)
check "the restarted report rewrote the metrics" \
  test "$(stat -c %Y "$tmp/textfile/flopsmon-cpu0.prom")" -gt "$before"
check "... with the log's last stamp" \
  grep -qx "flopsmon_last_run_timestamp_seconds{cpu=\"0\"} $last" "$tmp/textfile/flopsmon-cpu0.prom"
check "the stale alert was seen across the restart" test "$looks" -gt 0
check "... and stayed firing (cleared in $cleared of $looks looks)" test "$cleared" -eq 0
# Core 0's share stayed where it was all along: no look, from the start, saw a share alert.
for alert in FlopsmonCpuShareLow FlopsmonStarvation; do
  check "no $alert for the steady core 0" test -z "$(first_state $alert 0)"
done
check "no slowdown for core 1, whose rating held" test -z "$(first_state FlopsmonSlowdown 1)"
check "the report said nothing" test ! -s "$tmp/report.err"
check "every expression of the dashboard returns data here" python3 "$src/tests/grafana_dashboard.py" \
  "$src/contrib/grafana/flopsmon.json" "$src/contrib/prometheus/flopsmon.rules.yml" "$tmp" \
  "http://127.0.0.1:$pport"
curl -fsS "http://127.0.0.1:$pport/api/v1/alerts" | python3 -c '
import json, sys
for a in json.load(sys.stdin)["data"]["alerts"]:
    print("alert:", a["labels"]["alertname"], "cpu", a["labels"].get("cpu", "-"), a["state"],
          a["annotations"].get("summary", ""))'
echo "$passes passed, $fails failed"
[ "$fails" -eq 0 ]
