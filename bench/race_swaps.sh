#!/usr/bin/env bash
# Race trials of the apply and of link breaking against folders swapped for symbolic links at
# random moments (see bench/dedup/race_swaps.cpp); every run must leave 0 outside changes.
# Usage: bench/race_swaps.sh [trials=300] [workdir=/tmp] [apply|break|both=both]
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
TRIALS=${1:-300}
WORK=$(mktemp -d "${2:-/tmp}/race-swaps.XXXXXX")
MODES=${3:-both}
trap 'rm -rf "$WORK"' EXIT

BUILD=$ROOT/build/dedup-bench
cmake -S "$ROOT/bench/dedup" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$BUILD" -j 6 --target race_swaps >/dev/null

[ "$MODES" = both ] && MODES="apply break"
status=0
for mode in $MODES; do
    echo "== $mode ($(uptime | sed 's/.*load average/load average/'))"
    "$BUILD/race_swaps" "$TRIALS" "$WORK" "$mode" || status=1
done
exit $status
