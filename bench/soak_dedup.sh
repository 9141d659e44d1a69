#!/usr/bin/env bash
# Crash soak of the dedup apply step: each trial deduplicates a small version (100 files, 80 of
# them identical to the base) in a child process, kills it with SIGKILL at a random moment of the
# apply, recovers the version the way the next analysis does, and compares every file with a
# pristine copy. Prints how many files were lost (content neither the original nor the base's)
# or missing (both must be 0), and the parked copies and other temporaries recovery left behind.
# Usage: bench/soak_dedup.sh [trials=500] [workdir=/tmp]
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
TRIALS=${1:-500}
WORK=$(mktemp -d "${2:-/tmp}/dedup-soak.XXXXXX")
trap 'rm -rf "$WORK"' EXIT

BUILD=$ROOT/build/dedup-soak
cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$BUILD" --target dedup_crash_helper >/dev/null

"$BUILD/tests/dedup/dedup_crash_helper" soak "$TRIALS" "$WORK"
