#!/usr/bin/env bash
# Dedup engine against the general tools and against the floor of its apply step, side by side on
# the same synthetic trees, every figure the wall time of a whole process on both sides, the two
# sides alternating, medians of REPEAT rounds with min and max, the machine's load printed.
#
# Usage: bench/dedup_bench.sh [workdir]      (default: a fresh folder under /tmp, removed at the end)
# Environment:
#   GEN      tree generator (default: ../shared/bench/make_game_tree.py from the checkout)
#   SIZES    "files:bytes ..." (default "6000:2G 20000:4G 60000:6G 100000:6G")
#   REPEAT   rounds per figure (default 5)
#   TWO_CORE sizes also measured on two cores (default "6000 60000"; empty: none)
#   TWO_CORE_CPUS the two cores for those runs, as taskset takes them (default 0,1)
#   README   when set to a file, the table replaces the part between the markers named by
#            README_BLOCK (default dedup-table)
#   CACHE    cold (default): before each timed first dedup, the pages of both sides' inputs are
#            dropped from the page cache (per file, POSIX_FADV_DONTNEED after a sync, so the
#            rest of the machine keeps its cache); warm: both sides' inputs are read once before
#   DISK     the analysis's reading plan (default ssd: this machine's virtual disk calls itself
#            rotating, and the pool is the faster plan on it; "" lets the disk decide)
#   FLOOR_READ  1: the first dedup rounds (and the two-core ones) also time the disk's reading
#            floor, cold_read (bench/dedup/cold_read.cpp) with FLOOR_SETTING (default "16 1024
#            none direct": threads, KiB per read, hint, uncached; read_floor.sh finds the best) over
#            every file of the same fresh copies, in the same cache state, taking turns with the
#            other two; printed per size as floor / hardlink beside ours / hardlink
# Needs: python3, hardlink (util-linux), find, du, taskset, cmake, ninja, bc.
#
# Per size: A (base) and B (--variant-of A --change-ratio 0.1) are generated once. Each first
# dedup round gives both sides the same start: fresh copies a and b of A and B, synced, in the
# same cache state (CACHE), and the two take turns going first (ours first in odd rounds). On two
# cores the busy share of cores 0 and 1 during each run is printed (the run itself included), so
# other load on the pinned cores shows.
#  first dedup   dedup_bench dedup b A m (analysis + apply, no manifests) | hardlink -c a b
#  apply         dedup_bench apply b A m plan (a plan made untimed on the same fresh copy)
#                | floor_link b A plan.list 48 (linkat + renameat per file, same 48 workers)
#  re-analysis   dedup_bench analyze b A m of the deduplicated pair | find A b -type f -printf
#  peak RSS      of the first dedup's process (analysis + apply), and of a re-analysis
set -euo pipefail
[ -n "${README:-}" ] && README=$(realpath "$README")

ROOT=$(cd "$(dirname "$0")/.." && pwd)
GEN=${GEN:-$ROOT/../shared/bench/make_game_tree.py}
[ -f "$GEN" ] || GEN=/work/shared/bench/make_game_tree.py
SIZES=${SIZES:-"6000:2G 20000:4G 60000:6G 100000:6G"}
REPEAT=${REPEAT:-5}
TWO_CORE=${TWO_CORE-"6000 60000"}
WORK=$(mktemp -d "${1:-/tmp}/dedup-bench.XXXXXX")
trap 'rm -rf "$WORK"' EXIT

. "$ROOT/bench/cores.sh"
. "$ROOT/bench/pagecache.sh"
BUILD=${BUILD:-$ROOT/build/dedup-bench}
cmake -S "$ROOT/bench/dedup" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$BUILD" -j 6 >/dev/null
BENCH=$BUILD/dedup_bench
DISK=${DISK-ssd}
BENCH_ARGS=()
[ -n "$DISK" ] && BENCH_ARGS=(--disk "$DISK")
FLOOR=$BUILD/floor_link
FLOOR_READ=${FLOOR_READ:-}
FLOOR_SETTING=${FLOOR_SETTING:-16 1024 none direct}
# The sides of a first dedup round, in the order of round r: ours and hardlink take turns going
# first; with the reading floor the three rotate.
sides() {
    if [ -n "$FLOOR_READ" ]; then
        case $(($1 % 3)) in 1) echo "ours ref floor" ;; 2) echo "ref floor ours" ;; *) echo "floor ours ref" ;; esac
    elif [ $(($1 % 2)) -eq 1 ]; then echo "ours ref"; else echo "ref ours"; fi
}
# read_floor <cpus>: seconds of cold_read over every file of a and b
read_floor() {
    find "$WORK/a" "$WORK/b" -type f >"$WORK/floor.list"
    # shellcheck disable=SC2086
    timed taskset -c "$1" "$BUILD/cold_read" "$WORK/floor.list" $FLOOR_SETTING
}

now() { date +%s.%N; }
load() { cut -d' ' -f1 /proc/loadavg; }
# Wall seconds of one whole process (output in $WORK/out); the load at its start in $WORK/load.
timed() {
    local t0 t1
    load >>"$WORK/load"
    t0=$(now)
    "$@" >"$WORK/out" 2>&1 || { cat "$WORK/out" >&2; return 1; }
    t1=$(now)
    echo "$t1 - $t0" | bc -l
}
stats() { # median min max of the arguments
    printf '%s\n' "$@" | sort -g | awk '{v[NR]=$1} END {printf "%.3f %.3f %.3f", v[int((NR+1)/2)], v[1], v[NR]}'
}
med() { stats "$@" | cut -d' ' -f1; }
fmt() { # "median (min-max)"
    read -r m lo hi <<<"$(stats "$@")"
    printf '%.3f (%.3f-%.3f)' "$m" "$lo" "$hi"
}
ratio() { printf '%.2f' "$(echo "$1 / $2" | bc -l)"; }
field() { awk -v k="$1" '{for (i = 1; i < NF; i++) if ($i == k) print $(i + 1)}' "$WORK/out" | tail -1; }
fresh() { # fresh <dst> <src> ...: copies, then everything on disk
    while [ $# -gt 0 ]; do rm -rf "$1"; cp -a "$2" "$1"; shift 2; done
    sync
}
CACHE=${CACHE:-cold}
settle() { # settle <dir> ...: the inputs of a timed run in the CACHE state
    if [ "$CACHE" = warm ]; then
        find "$@" -type f -exec cat {} + >/dev/null
    else
        drop_pages "$@"
    fi
}
TWO_CORE_CPUS=${TWO_CORE_CPUS:-0,1}
busy01() {
    awk -v cpus="$TWO_CORE_CPUS" 'BEGIN {n = split(cpus, c, ","); for (i = 1; i <= n; i++) want["cpu" c[i]] = 1}
        $1 in want {b += $2 + $3 + $4 + $7 + $8; t += $2 + $3 + $4 + $5 + $6 + $7 + $8} END {print b, t}' /proc/stat
}
# pinned <name> <cmd...>: times the command; the busy % of the two cores meanwhile goes to the
# file $WORK/busy-<name>, one line per run (it runs in a command substitution's subshell)
pinned() {
    local name=$1 b0 t0 b1 t1 secs
    shift
    read -r b0 t0 <<<"$(busy01)"
    secs=$(timed "$@")
    read -r b1 t1 <<<"$(busy01)"
    echo "100 * ($b1 - $b0) / ($t1 - $t0)" | bc -l >>"$WORK/busy-$name"
    echo "$secs"
}

cd "$WORK"
TABLE=$WORK/table.md
{
    echo "| files | data | first dedup: ours / \`hardlink -c\` | apply share | apply: ours / floor | re-analysis: ours / \`find -printf\` | peak RSS (dedup, re-analysis) | load |"
    echo "|---|---|---|---|---|---|---|---|"
} >"$TABLE"
EXTRA=$WORK/extra.md
: >"$EXTRA"

for size in $SIZES; do
    files=${size%%:*}
    bytes=${size##*:}
    echo "== $files files, $bytes: generating ($(load))" >&2
    rm -rf A B
    python3 "$GEN" --root A --scale "$bytes" --files "$files" --seed 1 >/dev/null
    python3 "$GEN" --root B --variant-of A --change-ratio 0.1 --seed 2 >/dev/null
    : >"$WORK/load"
    ours=(); ref=(); share=(); rss=(); apply=(); floor=(); again=(); find=(); rss2=(); reads=()
    for r in $(seq "$REPEAT"); do
        for side in $(sides "$r"); do
            fresh a A b B
            rm -rf m
            settle a b
            cores_busy >>"$WORK/busy-before"
            if [ "$side" = ours ]; then
                ours+=("$(timed "$BENCH" "${BENCH_ARGS[@]}" dedup "$WORK/b" "$WORK/a" "$WORK/m")")
                share+=("$(echo "$(field apply) / $(field total)" | bc -l)")
                rss+=("$(field rss_kb)")
            elif [ "$side" = floor ]; then
                reads+=("$(read_floor "$(cores_list)")")
            else
                ref+=("$(timed hardlink -c a b)")
            fi
            rm -rf a b
        done
    done
    echo "   first dedup done ($(load))" >&2
    for _ in $(seq "$REPEAT"); do
        fresh b B
        rm -rf m
        "$BENCH" "${BENCH_ARGS[@]}" plan "$WORK/b" "$WORK/A" "$WORK/m" "$WORK/plan" >/dev/null
        sync
        apply+=("$(timed "$BENCH" apply "$WORK/b" "$WORK/A" "$WORK/m" "$WORK/plan")")
        fresh b B
        floor+=("$(timed "$FLOOR" b A plan.list 48)")
    done
    echo "   apply done ($(load))" >&2
    fresh b B
    rm -rf m
    "$BENCH" "${BENCH_ARGS[@]}" dedup "$WORK/b" "$WORK/A" "$WORK/m" >/dev/null
    "$BENCH" "${BENCH_ARGS[@]}" analyze "$WORK/b" "$WORK/A" "$WORK/m" >/dev/null # warm
    for _ in $(seq "$REPEAT"); do
        again+=("$(timed "$BENCH" "${BENCH_ARGS[@]}" analyze "$WORK/b" "$WORK/A" "$WORK/m")")
        rss2+=("$(field rss_kb)")
        find+=("$(timed find A b -type f -printf '%s %T@\n')")
    done
    manifests=$(( $(stat -c %s m/.meta/*.json | paste -sd+) ))
    loads=$(sort -g "$WORK/load" | awk '{v[NR]=$1} END {printf "%s-%s", v[1], v[NR]}')
    printf '| %s | %s | %s / %s = **%s** | %.0f %% | %s / %s = **%s** | %s / %s = **%s** | %.1f MB, %.1f MB | %s |\n' \
        "$files" "$bytes" "$(fmt "${ours[@]}")" "$(fmt "${ref[@]}")" "$(ratio "$(med "${ours[@]}")" "$(med "${ref[@]}")")" \
        "$(echo "100 * $(med "${share[@]}")" | bc -l)" \
        "$(fmt "${apply[@]}")" "$(fmt "${floor[@]}")" "$(ratio "$(med "${apply[@]}")" "$(med "${floor[@]}")")" \
        "$(fmt "${again[@]}")" "$(fmt "${find[@]}")" "$(ratio "$(med "${again[@]}")" "$(med "${find[@]}")")" \
        "$(echo "$(med "${rss[@]}") / 1024" | bc -l)" "$(echo "$(med "${rss2[@]}") / 1024" | bc -l)" \
        "$loads" >>"$TABLE"
    echo "   $files files: planned $(wc -l <plan.list) links; manifests $manifests bytes" >>"$EXTRA"
    if [ -n "$FLOOR_READ" ]; then
        printf '   %s files, reading floor (cold_read %s): %s / hardlink %s = %s; ours / hardlink %s\n' \
            "$files" "$FLOOR_SETTING" "$(fmt "${reads[@]}")" "$(fmt "${ref[@]}")" \
            "$(ratio "$(med "${reads[@]}")" "$(med "${ref[@]}")")" \
            "$(ratio "$(med "${ours[@]}")" "$(med "${ref[@]}")")" >>"$EXTRA"
    fi
    tail -1 "$TABLE" >&2

    if [[ " $TWO_CORE " == *" $files "* ]]; then
        : >"$WORK/load"
        ours=(); ref=(); reads=()
        rm -f "$WORK/busy-ours" "$WORK/busy-ref" "$WORK/busy-before2"
        for r in $(seq "$REPEAT"); do
            for side in $(sides "$r"); do
                fresh a A b B
                rm -rf m
                settle a b
                (taskset -pc "$TWO_CORE_CPUS" $BASHPID >/dev/null && cores_busy) >>"$WORK/busy-before2"
                if [ "$side" = ours ]; then
                    ours+=("$(pinned ours taskset -c "$TWO_CORE_CPUS" "$BENCH" "${BENCH_ARGS[@]}" dedup "$WORK/b" "$WORK/a" "$WORK/m")")
                elif [ "$side" = floor ]; then
                    reads+=("$(read_floor "$TWO_CORE_CPUS")")
                else
                    ref+=("$(pinned ref taskset -c "$TWO_CORE_CPUS" hardlink -c a b)")
                fi
                rm -rf a b
            done
        done
        loads=$(sort -g "$WORK/load" | awk '{v[NR]=$1} END {printf "%s-%s", v[1], v[NR]}')
        printf '   %s files on 2 cores (taskset -c %s): first dedup %s / %s = %s (load %s; cores %s busy %s %% during ours, %s %% during hardlink, the run included; other work on them %s %% busy before the runs)\n' \
            "$files" "$TWO_CORE_CPUS" "$(fmt "${ours[@]}")" "$(fmt "${ref[@]}")" \
            "$(ratio "$(med "${ours[@]}")" "$(med "${ref[@]}")")" "$loads" "$TWO_CORE_CPUS" \
            "$(printf '%.0f' "$(med $(cat "$WORK/busy-ours"))")" "$(printf '%.0f' "$(med $(cat "$WORK/busy-ref"))")" \
            "$(stats $(cat "$WORK/busy-before2") | awk '{printf "%.0f-%.0f", $2, $3}')" >>"$EXTRA"
        if [ -n "$FLOOR_READ" ]; then
            printf '   %s files on 2 cores, reading floor (cold_read %s): %s / hardlink = %s\n' \
                "$files" "$FLOOR_SETTING" "$(fmt "${reads[@]}")" \
                "$(ratio "$(med "${reads[@]}")" "$(med "${ref[@]}")")" >>"$EXTRA"
        fi
        tail -1 "$EXTRA" >&2
    fi
    rm -rf A B a b m plan plan.list
done

# Rows by size, whatever order SIZES measured them in.
{
    head -2 "$TABLE"
    tail -n +3 "$TABLE" | sort -t'|' -k2,2n
} >"$TABLE.sorted"
mv "$TABLE.sorted" "$TABLE"
{
    echo
    echo "cores $(cores_list) ($(nproc) of $(nproc --all); other work on them $(stats $(cat "$WORK/busy-before") | awk '{printf "%.0f-%.0f", $2, $3}') % busy before the first dedup rounds), $(uname -r), $(df -T "$WORK" | awk 'NR==2 {print $2}') in $WORK; medians of $REPEAT" \
        "(min-max) in seconds, whole processes; first dedup: both sides on fresh copies, $CACHE cache, taking turns" \
        "to go first; reading plan: ${DISK:-detected}; load = 1-minute load average at the starts."
    echo
    cat "$EXTRA"
} >>"$TABLE"
cat "$TABLE"
if [ -n "${README:-}" ]; then
    python3 "$ROOT/bench/readme_block.py" "${README_BLOCK:-dedup-table}" "$TABLE" "$README"
fi
