#!/usr/bin/env bash
# Crash soaks of save installation and of "收集游戏存档": each trial installs a library save of
# 120 files over an older game save (or collects a game save of 120 files into the library) in
# a child process, kills it with SIGKILL at a random moment, recovers the folder the way the
# next start does, and checks it: a save gone or holding bytes of neither its old nor its new
# copy is lost; a staging copy left is "left"; a save still under its hidden set-aside name is
# "hidden". All three must be 0. The trash is refused in the child, so a replaced save must
# stay visibly beside the new one.
# Usage: bench/soak_saves.sh [trials=220] [workdir=/tmp] [install|collect|both=both]
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
TRIALS=${1:-220}
WORK=$(mktemp -d "${2:-/tmp}/save-soak.XXXXXX")
MODES=${3:-both}
trap 'rm -rf "$WORK"' EXIT

BUILD=$ROOT/build/save-soak
cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$BUILD" -j 6 --target save_crash_helper >/dev/null

[ "$MODES" = both ] && MODES="install collect"
status=0
for mode in $MODES; do
    echo "== $mode ($(uptime | sed 's/.*load average/load average/'))"
    HOME="$WORK" "$BUILD/tests/saves/save_crash_helper" soak "$mode" "$TRIALS" "$WORK" || status=1
done
exit $status
