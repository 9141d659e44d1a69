#!/bin/sh
# Builds and runs the start-up benchmark (see bench/README.md, "Start-up").
# Usage: bench/startup_bench.sh [rounds]   (default 7)
set -e
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build/bench-startup"
cmake -S "$root/bench/startup" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j 6 >/dev/null
exec "$build/startup_bench" drive "${1:-7}"
