#!/usr/bin/env bash
# check-layers.sh: fails when a module includes a header of a module its CMake line does not
# name. Each src/<module>/CMakeLists.txt names what it may use (quill_add_module(quill_<m> LIBS
# quill_<a> quill_<b> ...)); every #include "<other>/..." in src/<module> must be one of them.
# src/gui-main, the executable on top, links src/ui and may use what src/ui names.
set -euo pipefail
cd "$(dirname "$0")/.."
python3 - <<'PY'
import pathlib, re, sys

src = pathlib.Path("src")
modules = sorted(p.name for p in src.iterdir() if (p / "CMakeLists.txt").exists())
allowed = {}
for m in modules:
    text = (src / m / "CMakeLists.txt").read_text()
    call = re.search(r"quill_add_module\(\s*quill_(\w+)(.*?)\)", text, re.S)
    if not call:
        sys.exit(f"src/{m}/CMakeLists.txt: no quill_add_module line")
    allowed[m] = {m} | set(re.findall(r"\bquill_(\w+)", call.group(2)))
allowed["gui-main"] = {"gui-main", "ui"} | allowed["ui"]

include = re.compile(r'^\s*#\s*include\s+"([\w-]+)/', re.M)
problems = []
for m, uses in allowed.items():
    for f in sorted((src / m).rglob("*")):
        if f.suffix not in (".h", ".cpp"):
            continue
        for used in include.findall(f.read_text(errors="replace")):
            if used in allowed and used not in uses:
                problems.append(f"{f}: includes {used}/, which src/{m}/CMakeLists.txt does not name")
for p in problems:
    print(p)
if problems:
    sys.exit(1)
print(f"layers: {len(allowed)} modules, every include names a module the CMake line allows")
PY
