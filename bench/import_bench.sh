#!/bin/sh
# Snapshot import against cp -a on a generated 2 GB game tree, in one run.
#   bench/import_bench.sh [SCALE] [FILES] [ROUNDS]      (defaults: 2G 6000 5)
# Builds bench/import (Release) into build/bench-import, generates the tree in a temporary
# folder under build/, copies it once untimed, then ROUNDS times with each tool in turn (the
# sync after each copy is not timed), prints every round and the medians, and removes all
# trees. Exits with 1 when the ratio of the medians, importSnapshot / cp -a, is above 1.1.
# With README set to a file, the figures replace the part between its import-table markers.
# Needs about 3 x SCALE of free space.
set -eu
scale=${1:-2G}
files=${2:-6000}
rounds=${3:-5}
repo=$(cd "$(dirname "$0")/.." && pwd)
build="$repo/build/bench-import"

cmake -S "$repo/bench/import" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target import_bench >/dev/null

work=$(mktemp -d "$repo/build/import-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM
gen=${GEN:-$repo/../shared/bench/make_game_tree.py}
[ -f "$gen" ] || gen=/work/shared/bench/make_game_tree.py
python3 "$gen" --root "$work/src" --scale "$scale" \
    --files "$files" --seed 1 >/dev/null
echo "tree: $(du -sh "$work/src" | cut -f1), $(find "$work/src" -type f | wc -l) files"
# Warm the page cache and the allocator with one untimed copy, so round 1 is like the others.
cp -a "$work/src" "$work/warm"
sync
rm -rf "$work/warm"
sync
sleep 2

now() { date +%s.%N; }
# sync after each copy keeps its write-back out of the next timing; the copies of a round are
# removed after it, with a pause for the file system's discards. The order alternates.
run_cp() {
    t0=$(now)
    cp -a "$work/src" "$work/cp$1"
    t1=$(now)
    sync
    cpt=$(awk "BEGIN {printf \"%.3f\", $t1 - $t0}")
}
run_import() {
    t0=$(now)
    "$build/import_bench" "$work/src" "$work/imp$1" >"$work/out"
    t1=$(now)
    sync
    impt=$(awk "BEGIN {printf \"%.3f\", $t1 - $t0}")
}
cp_times=
imp_times=
i=1
while [ "$i" -le "$rounds" ]; do
    if [ $((i % 2)) -eq 1 ]; then
        run_cp "$i"
        run_import "$i"
    else
        run_import "$i"
        run_cp "$i"
    fi
    if [ "$i" -eq 1 ]; then
        # Same files and bytes as cp -a (the generated tree has no hidden entries).
        diff -r "$work/src" "$work/imp1" >/dev/null || { echo "copy differs" >&2; exit 1; }
    fi
    rm -rf "$work/cp$i" "$work/imp$i"
    sync
    sleep 2
    echo "round $i: cp -a $cpt s, importSnapshot $impt s ($(cat "$work/out"))"
    cp_times="$cp_times $cpt"
    imp_times="$imp_times $impt"
    i=$((i + 1))
done

median() { printf '%s\n' $1 | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
best() { printf '%s\n' $1 | sort -n | head -n 1; }
ratio() { awk "BEGIN {printf \"%.3f\", $1 / $2}"; }
cpm=$(median "$cp_times")
impm=$(median "$imp_times")
cpb=$(best "$cp_times")
impb=$(best "$imp_times")
worst() { printf '%s\n' $1 | sort -n | tail -n 1; }
echo "median: cp -a $cpm s, importSnapshot $impm s, ratio $(ratio "$impm" "$cpm") (target <= 1.1)"
echo "best:   cp -a $cpb s, importSnapshot $impb s, ratio $(ratio "$impb" "$cpb")"
if [ -n "${README:-}" ]; then
    {
        echo "| tree | importSnapshot | cp -a | ratio of the medians |"
        echo "|---|---|---|---|"
        echo "| $(du -sh "$work/src" | cut -f1) in $(find "$work/src" -type f | wc -l) files | $impm s ($impb-$(worst "$imp_times")) | $cpm s ($cpb-$(worst "$cp_times")) | $(ratio "$impm" "$cpm") |"
        echo
        echo "$(nproc) cores, $(uname -r), $(df -T "$work" | awk 'NR==2 {print $2}'); whole processes, medians of $rounds (min-max) in seconds, the order alternating, a sync after each copy outside the timing; load $(cut -d' ' -f1 /proc/loadavg) at the end."
    } >"$work/block.md"
    python3 "$repo/bench/readme_block.py" import-table "$work/block.md" "$README"
fi
awk "BEGIN {exit !($impm / $cpm <= 1.1)}" || { echo "ratio above 1.1" >&2; exit 1; }
