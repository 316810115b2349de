#!/usr/bin/env python3
"""The Grafana dashboard: importable JSON, templated on instance, and every PromQL expression
in it parsed by promtool, as a rules file of its own.
Usage: grafana_dashboard.py DASHBOARD RULES OUT_DIR"""
import json
import subprocess
import sys

dash_path, rules_path, out = sys.argv[1:4]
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


names = [v["name"] for v in dash["templating"]["list"]]
check("templated on instance", names == ["instance"])
check("a datasource input for import", dash["__inputs"][0]["pluginId"] == "prometheus")
check("a stable uid", dash.get("uid") == "flopsmon")
exprs = []
ids = set()
for p in dash["panels"]:
    check("panel ids unique", p["id"] not in ids)
    ids.add(p["id"])
    for t in p.get("targets", []):
        exprs.append(t["expr"])
check("panels query something", len(exprs) >= 10)
# Grafana's own variables become what they stand for at query time.
rules = ["groups:", "  - name: dashboard", "    rules:"]
for k, e in enumerate(exprs):
    e = e.replace("$__rate_interval", "5m").replace("$instance", "host:9100")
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
print("%d passed, %d failed" % (passes, fails))
sys.exit(1 if fails else 0)
