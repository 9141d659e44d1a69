#!/usr/bin/env bash
# Crash soaks of the dedup apply step and of link breaking: each trial runs the operation over a
# small version (100 files, 80 of them identical to the base; for link breaking those 80 are hard
# links of the base's files) in a child process, kills it with SIGKILL at a random moment,
# recovers the version the way the next analysis does, and compares every file of the version
# and of the base with pristine copies. Prints how many files were lost (content neither the
# original nor the base's) or missing, and the parked copies and other temporaries recovery left
# behind; all four must be 0.
# Usage: bench/soak_dedup.sh [trials=500] [workdir=/tmp] [apply|break|both=both]
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
TRIALS=${1:-500}
WORK=$(mktemp -d "${2:-/tmp}/dedup-soak.XXXXXX")
MODES=${3:-both}
trap 'rm -rf "$WORK"' EXIT

BUILD=$ROOT/build/dedup-soak
cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$BUILD" -j 6 --target dedup_crash_helper >/dev/null

[ "$MODES" = both ] && MODES="apply break"
status=0
for mode in $MODES; do
    echo "== $mode ($(uptime | sed 's/.*load average/load average/'))"
    "$BUILD/tests/dedup/dedup_crash_helper" soak "$TRIALS" "$WORK" "$mode" || status=1
done
exit $status
