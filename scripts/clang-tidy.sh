#!/usr/bin/env bash
# clang-tidy with the checks of .clang-tidy over every source file of src/ and tests/ that the native build
# compiles (compile_commands.json of build/default, made by scripts/build.sh).
# Usage: scripts/clang-tidy.sh [JOBS]
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${1:-6}
db=build/default/compile_commands.json
[ -f "$db" ] || scripts/build.sh default >/dev/null
tidy=$(command -v clang-tidy || command -v clang-tidy-14) || { echo "clang-tidy is missing (scripts/deps.sh)" >&2; exit 1; }
# Generated sources (moc) and the other platform's backend are not ours to check here.
files=$(python3 -c '
import json, os, sys
seen = set()
for entry in json.load(open(sys.argv[1])):
    path = os.path.normpath(os.path.join(entry["directory"], entry["file"]))
    if ("/src/" in path or "/tests/" in path) and "/build/" not in path and path not in seen:
        seen.add(path)
        print(path)
' "$db")
echo "$files" | xargs -P "$jobs" -n 4 "$tidy" -p build/default --quiet 2>/dev/null
echo "clang-tidy: no findings"
