#!/usr/bin/env bash
# The floor of a first dedup's reading: the same base and variant trees as dedup_bench.sh, every
# file read cold (pages dropped per file after a sync) by a given number of parallel readers, once
# with `cat` only and once with `sha256sum`, medians of REPEAT rounds; no hashing can be faster than
# the first, no SHA-256 of both trees than the second on these cores.
#
# Usage: bench/read_floor.sh [workdir]   Environment: FILES (6000), BYTES (2G), READERS (nproc),
#        REPEAT (5), GEN (tree generator).
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
GEN=${GEN:-$ROOT/../shared/bench/make_game_tree.py}
[ -f "$GEN" ] || GEN=/work/shared/bench/make_game_tree.py
FILES=${FILES:-6000} BYTES=${BYTES:-2G} READERS=${READERS:-$(nproc)} REPEAT=${REPEAT:-5}
WORK=$(mktemp -d "${1:-/tmp}/read-floor.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
. "$ROOT/bench/pagecache.sh"
python3 "$GEN" --root "$WORK/A" --scale "$BYTES" --files "$FILES" --seed 1 >/dev/null
python3 "$GEN" --root "$WORK/B" --variant-of "$WORK/A" --change-ratio 0.1 --seed 2 >/dev/null
sync
drop() { drop_pages "$WORK/A" "$WORK/B"; }
median() { sort -n | awk '{a[NR] = $1} END {printf "%.3f (%.3f-%.3f)", a[int((NR + 1) / 2)], a[1], a[NR]}'; }
run() { # run <reader>: seconds of one cold pass over both trees
    drop
    local t0 t1
    t0=$(date +%s.%N)
    find "$WORK/A" "$WORK/B" -type f -print0 | xargs -0 -P "$READERS" -n 64 "$1" >/dev/null
    t1=$(date +%s.%N)
    echo "$t1 - $t0" | bc
}
: >"$WORK/cat"
: >"$WORK/sha"
for _ in $(seq "$REPEAT"); do
    run cat >>"$WORK/cat"
    run sha256sum >>"$WORK/sha"
done
echo "$FILES files, $BYTES per tree, both trees cold, $READERS readers, medians of $REPEAT (min-max), load $(cut -d' ' -f1 /proc/loadavg):"
echo "  read only (cat):      $(median <"$WORK/cat") s"
echo "  read + SHA-256:       $(median <"$WORK/sha") s"
