#!/bin/bash
# The per-core exporter unit's command on a stock Debian host: run as the unit's user with the
# unit's capabilities (none), it writes into Debian's node-exporter textfile folder as the
# installed prometheus-node-exporter package left it, and a node exporter reading that folder
# on a loopback port serves the flopsmon series. The same command as the prometheus user, as
# the units once ran it, cannot write there and must give up with status 2 after 60 s.
# The unit runs with the instance t<PID> (its own file names) and the log in a scratch folder.
# Every process and file it makes it removes. Skipped (77) when not root or without the package.
# Usage: stock_textfile.sh REPORT FLOPSMON UNIT_DIR
set -u
report=$1 flopsmon=$2 units=$3
dir=/var/lib/prometheus/node-exporter
exporter=/usr/bin/prometheus-node-exporter
[ "$(id -u)" -eq 0 ] || { echo "SKIP: needs root to run the unit's command as its user"; exit 77; }
dpkg -S "$dir" 2>/dev/null | grep -q '^prometheus-node-exporter:' ||
  { echo "SKIP: $dir is not from Debian's prometheus-node-exporter (sh tools/deps.sh test)"; exit 77; }
echo "textfile folder as installed: $(stat -c '%U:%G %a' "$dir")"
tmp=$(mktemp -d)
chmod 0755 "$tmp"
inst=t$$ bad=u$$
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
  wait 2>/dev/null
  rm -f "$dir/flopsmon-cpu$inst.prom" "$dir/flopsmon-cpu$bad.prom" "$dir/.flopsmon-cpu$inst.prom."* \
    "$dir/.flopsmon-cpu$bad.prom."*
  rm -rf "$tmp"
}
trap cleanup EXIT INT TERM
fails=0 passes=0
check() {
  if "${@:2}"; then passes=$((passes + 1)); else echo "FAIL: $1"; fails=$((fails + 1)); fi
}

unit=$units/flopsmon-exporter@.service
user=$(sed -n 's/^User=//p' "$unit")
user=${user:-root}
caps=$(sed -n 's/^CapabilityBoundingSet=//p' "$unit")
echo "unit user: $user, capabilities: '${caps}'"
# unit_command INSTANCE: the unit's ExecStart for that instance with the unit's Environment=
# defaults (the shipped /etc/default/flopsmon sets nothing), the log in the scratch folder and
# the report as built.
unit_command() {
  local line cmd
  cmd=$(sed -n 's/^ExecStart=//p' "$unit" | sed -e "s|%i|$1|g" -e "s|/var/log/flopsmon/|$tmp/|" \
    -e "s|^[^ ]*flopsmon-report |$tmp/report |")
  (
    while read -r line; do eval "$line"; done <<<"$(sed -n 's/^Environment=//p' "$unit")"
    eval "echo $cmd"
  )
}
check "the unit's capability set is empty" test -z "$caps"

"$flopsmon" >>"$tmp/cpu$inst.log" 2>/dev/null &
pids+=($!)
cp "$report" "$tmp/report"
# The unit's command as its user, without capabilities, as the service manager starts it.
# shellcheck disable=SC2046
setpriv --reuid="$user" --regid="$(id -g "$user")" --init-groups --bounding-set=-all \
  --inh-caps=-all --no-new-privs $(unit_command "$inst") 2>"$tmp/good.err" &
pids+=($!)
# The same as the prometheus user, as the units ran it before.
if id prometheus >/dev/null 2>&1; then
  "$flopsmon" >>"$tmp/cpu$bad.log" 2>/dev/null &
  pids+=($!)
  start=$(date +%s)
  # shellcheck disable=SC2046
  setpriv --reuid=prometheus --regid="$(id -g prometheus)" --init-groups --bounding-set=-all \
    --inh-caps=-all --no-new-privs $(unit_command "$bad") 2>"$tmp/bad.err" &
  badpid=$!
fi

port=""
for p in $(seq 19400 19460); do
  "$exporter" --web.listen-address="127.0.0.1:$p" --collector.disable-defaults \
    --collector.textfile --collector.textfile.directory="$dir" >"$tmp/exporter.log" 2>&1 &
  epid=$!
  for k in $(seq 10); do
    sleep 0.2
    kill -0 "$epid" 2>/dev/null || break
    curl -fsS "http://127.0.0.1:$p/metrics" >/dev/null 2>&1 && { port=$p; break; }
  done
  [ -n "$port" ] && { pids+=("$epid"); break; }
  kill "$epid" 2>/dev/null
  wait "$epid" 2>/dev/null
done
[ -n "$port" ] || { echo "FAIL: no node exporter could start on a loopback port"; exit 1; }
echo "node exporter on 127.0.0.1:$port, reading $dir"

# The unit's interval is 15 s: the first file comes then.
seen=""
for k in $(seq 60); do
  sleep 0.5
  seen=$(curl -fsS "http://127.0.0.1:$port/metrics" 2>/dev/null | grep "^flopsmon_.*cpu=\"$inst\"")
  [ -n "$seen" ] && break
done
echo "$seen" | grep -E '^flopsmon_(runs_total|last_run_timestamp_seconds|window_rating_median)'
check "the node exporter serves the flopsmon series" test -n "$seen"
check "the series count runs" test "$(echo "$seen" | awk '$1 ~ /^flopsmon_runs_total/ { print ($2 > 0) }')" = 1
check "the file is the unit user's, readable by the exporter" \
  test "$(stat -c '%U %a' "$dir/flopsmon-cpu$inst.prom" 2>/dev/null)" = "$user 644"
check "the unit's command said nothing" test ! -s "$tmp/good.err"
if [ -n "${badpid:-}" ]; then
  # It should end by itself after 75 s; give it 100.
  while kill -0 "$badpid" 2>/dev/null && [ $(($(date +%s) - start)) -lt 100 ]; do sleep 0.5; done
  kill "$badpid" 2>/dev/null
  wait "$badpid"
  status=$? took=$(($(date +%s) - start))
  echo "as prometheus: exit $status after $took s: $(tail -n 1 "$tmp/bad.err")"
  check "as prometheus it cannot write and exits 2" test "$status" -eq 2
  check "... 60 s after its first failed write, at 15 s" test "$took" -ge 74 -a "$took" -le 90
  check "... saying it gave up" grep -q 'giving up' "$tmp/bad.err"
fi
echo "$passes passed, $fails failed"
[ "$fails" -eq 0 ]
