#!/usr/bin/env bash
# The analysis's reading plans on a modelled rotating disk: there is no hard disk here, so the
# reads the analysis really makes are recorded (dedup_bench --trace) and replayed against a disk
# model (bench/hdd_model.py: seeks by distance, rotational latency, 150 MB/s, one request at a
# time), with the places of the real files from FIEMAP.
#
# Usage: bench/hdd_model_bench.sh [workdir]   (default: a fresh folder under /tmp, removed at the end)
# Environment:
#   GEN     tree generator (default: ../shared/bench/make_game_tree.py from the checkout)
#   SIZES   "files:bytes ..." (default "6000:2G 60000:6G")
#   README  when set to a file, the table replaces the part between the hdd-table markers
# Needs: python3, cmake, ninja, a file system with FIEMAP (ext4, xfs, btrfs).
#
# Per size: A (base) and B (--variant-of A --change-ratio 0.1), synced. Three orders of the same
# reads, each the analysis of B against A with no manifests (so every compared file is read):
#   ours, rotating plan     dedup_bench --disk rotating --trace   (one reader, disk order, 8 MiB)
#   ours, solid-state plan  dedup_bench --disk ssd --trace        (the pool, walk order)
#   hardlink -c's order     the files of the second trace, B in directory order, for each its
#                           base file and then it, each read whole, one file at a time
set -euo pipefail
[ -n "${README:-}" ] && README=$(realpath "$README")

ROOT=$(cd "$(dirname "$0")/.." && pwd)
GEN=${GEN:-$ROOT/../shared/bench/make_game_tree.py}
[ -f "$GEN" ] || GEN=/work/shared/bench/make_game_tree.py
SIZES=${SIZES:-"6000:2G 60000:6G"}
WORK=$(mktemp -d "${1:-/tmp}/hdd-model.XXXXXX")
trap 'rm -rf "$WORK"' EXIT

BUILD=$ROOT/build/dedup-bench
cmake -S "$ROOT/bench/dedup" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$BUILD" -j 6 >/dev/null
BENCH=$BUILD/dedup_bench
MODEL=$ROOT/bench/hdd_model.py

field() { awk -v k="$1" '{for (i = 1; i < NF; i++) if ($i == k) print $(i + 1)}' "$2" | tail -1; }
ratio() { python3 -c "print('%.2f' % ($1 / $2))"; }

cd "$WORK"
TABLE=$WORK/table.md
{
    echo "| files | data | ours, rotating plan | ours, solid-state plan | \`hardlink -c\`'s order | rotating / hardlink's order | rotating / solid-state plan |"
    echo "|---|---|---|---|---|---|---|"
} >"$TABLE"
for size in $SIZES; do
    files=${size%%:*}
    bytes=${size##*:}
    echo "== $files files, $bytes: generating" >&2
    rm -rf A B
    python3 "$GEN" --root A --scale "$bytes" --files "$files" --seed 1 >/dev/null
    python3 "$GEN" --root B --variant-of A --change-ratio 0.1 --seed 2 >/dev/null
    sync
    for plan in rotating ssd; do
        rm -rf m && mkdir m
        "$BENCH" --disk "$plan" --trace "trace-$plan.tsv" analyze "$WORK/B" "$WORK/A" m >"run-$plan.txt"
        python3 "$MODEL" trace "trace-$plan.tsv" >"model-$plan.txt"
        echo "   $plan: $(cat "run-$plan.txt")" >&2
    done
    python3 "$MODEL" dirorder trace-ssd.tsv "$WORK/B" "$WORK/A" >model-hardlink.txt
    rot=$(field model model-rotating.txt)
    ssd=$(field model model-ssd.txt)
    hl=$(field model model-hardlink.txt)
    cell() { printf '%.1f s (%s requests, %s seeks)' "$(field model "$1")" "$(field requests "$1")" "$(field seeks "$1")"; }
    echo "| $files | $bytes | $(cell model-rotating.txt) | $(cell model-ssd.txt) | $(cell model-hardlink.txt) | **$(ratio "$rot" "$hl")** | **$(ratio "$rot" "$ssd")** |" >>"$TABLE"
    echo "   read $(field bytes model-rotating.txt) bytes in each order" >&2
done
{
    echo
    echo "$(nproc) cores, $(uname -r), $(findmnt -no FSTYPE -T "$WORK") in $WORK; modelled seconds of the data reads (a 7200 rpm disk of 2 TB: 0.8-15 ms seeks by the square root of the distance, half a turn of latency, 150 MB/s, one request at a time); places from FIEMAP of the real files."
} >>"$TABLE"
cat "$TABLE"
if [ -n "${README:-}" ]; then
    python3 "$ROOT/bench/readme_block.py" hdd-table "$TABLE" "$README"
fi
