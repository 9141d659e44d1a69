#!/usr/bin/env bash
# Link breaking of a deduplicated version against copying exactly its linked files with `cp -a`
# and then `sync`, each a whole process, alternating, medians of REPEAT rounds with min and max.
#
# Usage: bench/linkbreak_bench.sh [workdir]   (default: a fresh folder under /tmp, removed at the end)
# Environment:
#   GEN     tree generator (default: ../shared/bench/make_game_tree.py from the checkout)
#   SIZE    "files:bytes" (default 60000:6G)
#   REPEAT  rounds (default 5)
#   OLD     another checkout: its driver's link breaking is timed too, in the same rounds
#   README  when set to a file, the table replaces the part between the linkbreak-table markers
#
# Per round: a fresh copy of B (a variant of A) is deduplicated against A (untimed) and synced;
# the list of its files with more than one link is taken; then, in turns, `dedup_bench break`
# of that copy, and `cp -a --parents` of the listed files into an empty folder followed by
# `sync` (the floor: the same bytes read and written, made durable once at the end). With OLD,
# a second deduplicated copy is broken by the old build in the same round.
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
GEN=${GEN:-$ROOT/../shared/bench/make_game_tree.py}
[ -f "$GEN" ] || GEN=/work/shared/bench/make_game_tree.py
SIZE=${SIZE:-60000:6G}
REPEAT=${REPEAT:-5}
WORK=$(mktemp -d "${1:-/tmp}/linkbreak-bench.XXXXXX")
trap 'rm -rf "$WORK"' EXIT

build() { # build <checkout> <dir>
    cmake -S "$1/bench/dedup" -B "$2" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
    cmake --build "$2" -j 6 --target dedup_bench >/dev/null
}
build "$ROOT" "$ROOT/build/dedup-bench"
BENCH=$ROOT/build/dedup-bench/dedup_bench
OLDBENCH=
if [ -n "${OLD:-}" ]; then
    # An old checkout whose driver has no link breaking gets one (the function is the same).
    grep -q '"break"' "$OLD/bench/dedup/dedup_bench.cpp" ||
        cp "$ROOT/bench/dedup/dedup_bench.cpp" "$OLD/bench/dedup/dedup_bench.cpp"
    build "$OLD" "$WORK/old-build"
    OLDBENCH=$WORK/old-build/dedup_bench
fi

now() { date +%s.%N; }
load() { cut -d' ' -f1 /proc/loadavg; }
timed() { # wall seconds of one whole process; its load at the start appended to $WORK/load
    local t0 t1
    load >>"$WORK/load"
    t0=$(now)
    "$@" >"$WORK/out" 2>&1 || { cat "$WORK/out" >&2; return 1; }
    t1=$(now)
    echo "$t1 - $t0" | bc -l
}
stats() { printf '%s\n' "$@" | sort -g | awk '{v[NR]=$1} END {printf "%.3f %.3f %.3f", v[int((NR+1)/2)], v[1], v[NR]}'; }
med() { stats "$@" | cut -d' ' -f1; }
fmt() { read -r m lo hi <<<"$(stats "$@")"; printf '%.3f (%.3f-%.3f)' "$m" "$lo" "$hi"; }
ratio() { printf '%.2f' "$(echo "$1 / $2" | bc -l)"; }
deduped() { # deduped <dir>: a fresh copy of B linked to A, on disk
    rm -rf "$1" m
    cp -a B "$1"
    "$BENCH" dedup "$WORK/$1" "$WORK/A" "$WORK/m" >/dev/null
    sync
}
copyfloor() { # cp -a of the listed files, then sync
    (cd b && xargs -0 cp -a --parents -t ../c <../linked.list) && sync
}

cd "$WORK"
files=${SIZE%%:*}
bytes=${SIZE##*:}
echo "== $files files, $bytes: generating ($(load))" >&2
python3 "$GEN" --root A --scale "$bytes" --files "$files" --seed 1 >/dev/null
python3 "$GEN" --root B --variant-of A --change-ratio 0.1 --seed 2 >/dev/null
: >load
ours=(); floor=(); old=()
for round in $(seq "$REPEAT"); do
    deduped b
    (cd b && find . -type f -links +1 -print0) >linked.list
    linked=$(tr -cd '\0' <linked.list | wc -c)
    linkedBytes=$(find b -type f -links +1 -printf '%s\n' | awk '{s += $1} END {printf "%.0f", s}')
    rm -rf c && mkdir c
    if [ $((round % 2)) = 1 ]; then
        ours+=("$(timed "$BENCH" break "$WORK/b")")
        floor+=("$(timed copyfloor)")
    else
        floor+=("$(timed copyfloor)")
        ours+=("$(timed "$BENCH" break "$WORK/b")")
    fi
    left=$(find b -type f -links +1 | wc -l)
    [ "$left" = 0 ] || { echo "round $round: $left files still linked" >&2; exit 1; }
    diff -rq b B >/dev/null || { echo "round $round: broken version differs from B" >&2; exit 1; }
    rm -rf b c
    if [ -n "$OLDBENCH" ]; then
        deduped b
        old+=("$(timed "$OLDBENCH" break "$WORK/b")")
        rm -rf b
    fi
    echo "   round $round: ours ${ours[-1]} floor ${floor[-1]} ${old:+old ${old[-1]}} ($(load))" >&2
done
loads=$(sort -g load | awk '{v[NR]=$1} END {printf "%s-%s", v[1], v[NR]}')
TABLE=$WORK/table.md
{
    echo "| version | linked files | link breaking | \`cp -a\` + \`sync\` of those files | ours / floor |${OLDBENCH:+ before this build |}"
    echo "|---|---|---|---|---|${OLDBENCH:+---|}"
    printf '| %s files, %s | %s (%s bytes) | %s | %s | **%s** |' "$files" "$bytes" "$linked" "$linkedBytes" \
        "$(fmt "${ours[@]}")" "$(fmt "${floor[@]}")" "$(ratio "$(med "${ours[@]}")" "$(med "${floor[@]}")")"
    [ -n "$OLDBENCH" ] && printf ' %s = %s × floor |' "$(fmt "${old[@]}")" "$(ratio "$(med "${old[@]}")" "$(med "${floor[@]}")")"
    echo
    echo
    echo "$(nproc) cores, $(uname -r), $(stat -f -c %T "$WORK"); medians of $REPEAT (min-max) in seconds, whole processes, ours and the floor taking turns; load $loads at the starts."
} >"$TABLE"
cat "$TABLE"
if [ -n "${README:-}" ]; then
    python3 "$ROOT/bench/readme_block.py" linkbreak-table "$TABLE" "$README"
fi
