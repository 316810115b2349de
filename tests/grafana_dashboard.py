#!/usr/bin/env python3
"""The Grafana dashboard: importable JSON, templated on data source, instance and cpu, every
panel and query on the data source variable (so provisioning from a file works too), legends
with the core, units and thresholds, and every PromQL expression in it parsed by promtool, as
a rules file of its own. Given a Prometheus that has the rules and scrapes flopsmon's metrics
(with the node exporter's cpu, pressure and cpufreq series), every expression must also return
data there.
Usage: grafana_dashboard.py DASHBOARD RULES OUT_DIR [PROMETHEUS_URL]"""
import json
import subprocess
import sys

dash_path, rules_path, out = sys.argv[1:4]
prometheus = sys.argv[4] if len(sys.argv) > 4 else None
dash = json.load(open(dash_path, encoding="utf-8"))
fails = 0
passes = 0


def check(what, ok):
    global fails, passes
    if ok:
        passes += 1
    else:
        print("FAIL: " + what)
        fails += 1


variables = {v["name"]: v for v in dash["templating"]["list"]}
check("templated on data source, instance and cpu", list(variables) == ["datasource", "instance", "cpu"])
check("a data source variable of Prometheus", variables["datasource"].get("type") == "datasource"
      and variables["datasource"].get("query") == "prometheus")
check("the data source variable defaults to the import's input",
      variables["datasource"]["current"].get("value") == "${DS_PROMETHEUS}")
check("a datasource input for import", dash["__inputs"][0]["pluginId"] == "prometheus")
cpu = variables["cpu"]
check("the cpu variable lists the chosen hosts' cores, all by default",
      "cpu)" in cpu["definition"] and "$instance" in cpu["definition"] and cpu.get("includeAll")
      and cpu.get("allValue") == ".*")
check("a stable uid", dash.get("uid") == "flopsmon")
# Provisioned from a file, ${DS_PROMETHEUS} stays unresolved: every query must name the variable.
uses_variable = {"type": "prometheus", "uid": "${datasource}"}
exprs = []
ids = set()
for p in dash["panels"]:
    check("panel ids unique", p["id"] not in ids)
    ids.add(p["id"])
    if p["type"] == "row":
        continue
    check("panel %d's data source is the variable" % p["id"], p.get("datasource") == uses_variable)
    defaults = p.get("fieldConfig", {}).get("defaults", {})
    check("panel %d has a unit" % p["id"], bool(defaults.get("unit")))
    if p["type"] in ("stat", "bargauge"):
        check("panel %d has thresholds" % p["id"], len(defaults.get("thresholds", {}).get("steps", [])) >= 2)
    for t in p.get("targets", []):
        check("panel %d's query's data source is the variable" % p["id"], t.get("datasource") == uses_variable)
        exprs.append(t["expr"])
        legend = t.get("legendFormat", "")
        # A series per host or per core must say which core on per-core hosts.
        if "{{instance}}" in legend or "$instance" in t["expr"]:
            check("panel %d's legend names the core: %r" % (p["id"], legend), "{{cpu}}" in legend)
        if "$instance" in t["expr"]:
            check("panel %d's query chooses the cores" % p["id"], 'cpu=~"$cpu"' in t["expr"])
check("panels query something", len(exprs) >= 10)
# Grafana's own variables become what they stand for at query time.
rules = ["groups:", "  - name: dashboard", "    rules:"]
for k, e in enumerate(exprs):
    e = e.replace("$__rate_interval", "5m").replace("$instance", "host:9100").replace("$cpu", ".*")
    rules += ["      - record: dashboard:expr_%d" % k, "        expr: " + json.dumps(e)]
path = out + "/dashboard.rules.yml"
open(path, "w").write("\n".join(rules) + "\n")
r = subprocess.run(["promtool", "check", "rules", path], capture_output=True, text=True)
check("promtool parses every dashboard expression:\n" + r.stdout + r.stderr, r.returncode == 0)
# The dashboard's recorded series are the ones the rules file records.
recorded = set()
for line in open(rules_path, encoding="utf-8"):
    line = line.strip()
    if line.startswith("- record:"):
        recorded.add(line.split(":", 1)[1].strip())
for e in exprs:
    for word in e.replace("(", " ").replace(")", " ").replace("{", " ").split():
        if word.startswith("flopsmon:"):
            check("recorded by the rules: " + word, word in recorded)
if prometheus:
    import urllib.parse
    import urllib.request
    for e in exprs:
        q = e.replace("$__rate_interval", "1m").replace("$instance", ".*").replace("$cpu", ".*")
        url = prometheus + "/api/v1/query?" + urllib.parse.urlencode({"query": q})
        with urllib.request.urlopen(url, timeout=10) as r:
            result = json.load(r)["data"]["result"]
        check("the dashboard's %r returns data" % q, len(result) > 0)
print("%d passed, %d failed" % (passes, fails))
sys.exit(1 if fails else 0)
