#!/usr/bin/env bash
# The dedup driver of another checkout against this tree's on the same trees: first dedup
# (analysis and apply, no manifests) of a fresh, synced copy of B against A, and a repeated
# analysis of the deduplicated pair; the two builds alternate (old first in odd rounds), every
# figure the wall time of a whole process, medians of ROUNDS with min and max. The apply's own
# seconds (printed by the driver) are given beside the first dedup's.
#
# Usage: bench/compare_dedup.sh OLD_TREE [ROUNDS=5] [WORKDIR=/tmp]
# Environment: GEN (tree generator), SIZE "files:bytes" (default 60000:6G), CACHE (warm, default:
# the pages the copy left; cold: both inputs' pages dropped per file before each first dedup, as
# bench/pagecache.sh does); README / README_BLOCK:
# the table also replaces that block of the file (bench/readme_block.py).
# The old tree is made with, for example, `git archive <commit> | tar -x -C /tmp/old`.
set -euo pipefail
[ -n "${README:-}" ] && README=$(realpath "$README")

ROOT=$(cd "$(dirname "$0")/.." && pwd)
OLD=$(cd "$1" && pwd)
ROUNDS=${2:-5}
WORK=$(mktemp -d "${3:-/tmp}/compare-dedup.XXXXXX")
GEN=${GEN:-$ROOT/../shared/bench/make_game_tree.py}
[ -f "$GEN" ] || GEN=/work/shared/bench/make_game_tree.py
SIZE=${SIZE:-60000:6G}
CACHE=${CACHE:-warm}
. "$ROOT/bench/pagecache.sh"
trap 'rm -rf "$WORK"' EXIT

for side in old new; do
    src=$ROOT
    [ "$side" = old ] && src=$OLD
    cmake -S "$src/bench/dedup" -B "$WORK/build-$side" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
    cmake --build "$WORK/build-$side" -j 6 --target dedup_bench >/dev/null
done

now() { date +%s.%N; }
timed() { # seconds of one whole process; its output in $WORK/out
    local t0 t1
    t0=$(now)
    "$@" >"$WORK/out" 2>&1 || { cat "$WORK/out" >&2; return 1; }
    t1=$(now)
    echo "$t1 - $t0" | bc -l
}
field() { awk -v k="$1" '{for (i = 1; i < NF; i++) if ($i == k) print $(i + 1)}' "$WORK/out" | tail -1; }
stats() { printf '%s\n' "$@" | sort -g | awk '{v[NR]=$1} END {printf "%.3f (%.3f-%.3f)", v[int((NR+1)/2)], v[1], v[NR]}'; }
med() { printf '%s\n' "$@" | sort -g | awk '{v[NR]=$1} END {print v[int((NR+1)/2)]}'; }

cd "$WORK"
files=${SIZE%%:*}
bytes=${SIZE##*:}
python3 "$GEN" --root A --scale "$bytes" --files "$files" --seed 1 >/dev/null
python3 "$GEN" --root B --variant-of A --change-ratio 0.1 --seed 2 >/dev/null
declare -A first apply again rss
loads=()
for round in $(seq "$ROUNDS"); do
    order="old new"
    [ $((round % 2)) = 0 ] && order="new old"
    for side in $order; do
        rm -rf b m
        cp -a B b
        sync
        [ "$CACHE" = cold ] && drop_pages b A
        loads+=("$(cut -d' ' -f1 /proc/loadavg)")
        first[$side]+="$(timed "$WORK/build-$side/dedup_bench" dedup "$WORK/b" "$WORK/A" "$WORK/m") "
        apply[$side]+="$(field apply) "
        rss[$side]+="$(echo "$(field rss_kb) / 1024" | bc -l) "
        "$WORK/build-$side/dedup_bench" analyze "$WORK/b" "$WORK/A" "$WORK/m" >/dev/null # warm
        again[$side]+="$(timed "$WORK/build-$side/dedup_bench" analyze "$WORK/b" "$WORK/A" "$WORK/m") "
    done
    echo "   round $round done (load $(cut -d' ' -f1 /proc/loadavg))" >&2
done
rm -rf b m
{
    echo "$files files, $bytes; medians of $ROUNDS alternating rounds (min-max), seconds, $CACHE cache; cores $(taskset -pc $$ | sed 's/.*: //'), reading plan ${QUILLBORNE_DISK:-detected}; load ${loads[*]}"
    printf '%-28s %-26s %-26s %s\n' case old new "new / old"
    for row in "first dedup:first" "  of it the apply:apply" "repeated analysis:again" "peak RSS of the dedup, MB:rss"; do
        label=${row%%:*}
        name=${row##*:}
        declare -n values=$name
        # shellcheck disable=SC2206
        o=(${values[old]}) n=(${values[new]})
        printf '%-28s %-26s %-26s %.2f\n' "$label" "$(stats "${o[@]}")" "$(stats "${n[@]}")" \
            "$(echo "$(med "${n[@]}") / $(med "${o[@]}")" | bc -l)"
        unset -n values
    done
} | tee "$WORK/table"
if [ -n "${README:-}" ]; then
    { echo '```'; cat "$WORK/table"; echo '```'; } >"$WORK/block"
    python3 "$ROOT/bench/readme_block.py" "${README_BLOCK:-compare-dedup}" "$WORK/block" "$README"
fi
