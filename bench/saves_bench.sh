#!/bin/sh
# Builds and runs the save-library refresh benchmark (see bench/README.md, "Saves").
# Usage: bench/saves_bench.sh [rounds]
set -e
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build/bench-saves"
cmake -S "$root/bench/saves" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" >/dev/null
exec "$build/bench_saves" "$@"
