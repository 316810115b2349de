#!/usr/bin/env python3
"""The documents' links and the README's shell examples still hold.

Every relative link in README.md, CONTRIBUTING.md and docs/*.md must name a file of the tree
and, with a #fragment, a heading of that file. Every block of the README that starts with
"$ " is run, command by command, in a scratch folder holding the build and a copy of docs/,
and each line it shows must appear in what the commands print, in order ("..." skips lines).
A file under docs/ that the commands write must come out as the tree holds it.

Usage: docs_check.py SOURCE_DIR BUILD_DIR
"""
import filecmp
import os
import re
import shutil
import subprocess
import sys
import tempfile

src, build = sys.argv[1], sys.argv[2]
failures = []


def slug(heading):
    s = heading.strip().lower()
    s = re.sub(r"[^\w\- ]", "", s)
    return s.replace(" ", "-")


def anchors(path):
    out, fence = set(), False
    for line in open(path, encoding="utf-8"):
        if line.startswith("```"):
            fence = not fence
        m = re.match(r"#+ (.*)", line)
        if m and not fence:
            out.add(slug(m.group(1)))
    return out


docs = ["README.md", "CONTRIBUTING.md"] + sorted(
    "docs/" + f for f in os.listdir(os.path.join(src, "docs")) if f.endswith(".md"))
links = 0
for doc in docs:
    text = open(os.path.join(src, doc), encoding="utf-8").read()
    for target in re.findall(r"\]\(([^)\s]+)\)", text):
        if re.match(r"[a-z]+:", target):
            continue
        links += 1
        path, _, frag = target.partition("#")
        full = os.path.normpath(os.path.join(src, os.path.dirname(doc), path)) if path else \
            os.path.join(src, doc)
        if not os.path.exists(full):
            failures.append(f"{doc}: link to {target}: no such file")
        elif frag and full.endswith(".md") and frag not in anchors(full):
            failures.append(f"{doc}: link to {target}: no such heading")

# The README's shell examples: indented blocks whose first line starts with "$ ".
blocks, current = [], None
for line in open(os.path.join(src, "README.md"), encoding="utf-8"):
    line = line.rstrip("\n")
    if line.startswith("    "):
        body = line[4:]
        if current is None:
            current = [] if body.startswith("$ ") else False
        if current is not False:
            current.append(body)
    else:
        if current:
            blocks.append(current)
        current = None
if current:
    blocks.append(current)

scratch = tempfile.mkdtemp()
try:
    os.symlink(os.path.abspath(build), os.path.join(scratch, "build"))
    shutil.copytree(os.path.join(src, "docs"), os.path.join(scratch, "docs"))
    env = dict(os.environ, LC_ALL="C")
    examples = 0
    for block in blocks:
        examples += 1
        printed, expected = [], []
        for line in block:
            if line.startswith("$ "):
                run = subprocess.run(line[2:], shell=True, cwd=scratch, env=env,
                                     stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                     timeout=600)
                printed += run.stdout.decode("utf-8", "replace").splitlines()
            else:
                expected.append(line)
        at, skipping = 0, False
        for want in expected:
            if want.strip() == "...":
                skipping = True
                continue
            if skipping:
                while at < len(printed) and printed[at] != want:
                    at += 1
            if at < len(printed) and printed[at] == want:
                at += 1
                skipping = False
            else:
                failures.append(f"README: example '{block[0]}' does not print '{want}'")
                break
    for name in os.listdir(os.path.join(scratch, "docs")):
        ours = os.path.join(src, "docs", name)
        if os.path.exists(ours) and not filecmp.cmp(ours, os.path.join(scratch, "docs", name),
                                                    shallow=False):
            failures.append(f"docs/{name} is not what the README's command writes")
finally:
    shutil.rmtree(scratch)

for f in failures:
    print("FAIL:", f)
print(f"{links} links and {examples} shell examples checked: {len(failures)} failed")
sys.exit(1 if failures else 0)
