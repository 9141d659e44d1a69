#!/usr/bin/env bash
# Dedup engine against the general tools, side by side on the same synthetic trees.
# Usage: bench/dedup_bench.sh [workdir]   (default: a fresh folder under /tmp, removed at the end)
# Needs: python3, hardlink (util-linux), du, find, cmake, ninja.
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
GEN=${GEN:-/work/shared/bench/make_game_tree.py}
REPEAT=${REPEAT:-3}
WORK=$(mktemp -d "${1:-/tmp}/dedup-bench.XXXXXX")
trap 'rm -rf "$WORK"' EXIT

BUILD=$ROOT/build/dedup-bench
cmake -S "$ROOT/bench/dedup" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$BUILD" >/dev/null
BENCH=$BUILD/dedup_bench

cd "$WORK"
echo "generating trees in $WORK ..." >&2
python3 "$GEN" --root A --scale 2G --files 6000 --seed 1 >/dev/null
python3 "$GEN" --root B --variant-of A --change-ratio 0.1 --seed 2 >/dev/null
python3 "$GEN" --root C --variant-of A --change-ratio 0.1 --seed 3 >/dev/null
python3 "$GEN" --root R1 --scale 500M --files 20000 --seed 5 >/dev/null
python3 "$GEN" --root R2 --variant-of R1 --change-ratio 0.1 --seed 6 >/dev/null

now() { date +%s.%N; }
# seconds of one command, output discarded
timed() { local t0 t1; t0=$(now); "$@" >/dev/null; t1=$(now); echo "$t1 - $t0" | bc -l; }
median() { printf '%s\n' "$@" | sort -g | awk '{v[NR]=$1} END {print v[int((NR+1)/2)]}'; }
fresh() { # fresh copies: fresh <dst> <src> ...
    while [ $# -gt 0 ]; do rm -rf "$1"; cp -a "$2" "$1"; shift 2; done
    sync; sleep 1
}
field() { # value after a label in the driver's output line
    awk -v k="$1" '{for (i = 1; i < NF; i++) if ($i == k) print $(i + 1)}'
}

# 1. first analysis + apply of B against A, fresh copies each time; 1b the same on two cores
ours1=(); ref1=(); ana1=(); ours1b=(); ref1b=()
for _ in $(seq "$REPEAT"); do
    fresh a1 A b1 B
    ref1b+=("$(timed taskset -c 0,1 hardlink -c a1 b1)")
    fresh a2 A b2 B
    rm -rf m2
    ours1b+=("$(taskset -c 0,1 "$BENCH" dedup "$WORK/b2" "$WORK/a2" "$WORK/m2" | field total)")
done
for _ in $(seq "$REPEAT"); do
    fresh a1 A b1 B
    ref1+=("$(timed hardlink -c a1 b1)")
    fresh a2 A b2 B
    rm -rf m2
    out=$("$BENCH" dedup "$WORK/b2" "$WORK/a2" "$WORK/m2")
    ours1+=("$(echo "$out" | field total)")
    ana1+=("$(echo "$out" | field analysis)")
done

# 2. C against the base hashed in step 1 (its manifest), against hardlink -c on fresh A + C
ours2=(); ref2=(); ana2=()
cp m2/.meta/base.manifest.json base-after-b.json
for _ in $(seq "$REPEAT"); do
    cp base-after-b.json m2/.meta/base.manifest.json
    fresh a3 A c3 C
    ref2+=("$(timed hardlink -c a3 c3)")
    fresh c2 C
    rm -f m2/.meta/c2.manifest.json
    out=$("$BENCH" dedup "$WORK/c2" "$WORK/a2" "$WORK/m2")
    ours2+=("$(echo "$out" | field total)")
    ana2+=("$(echo "$out" | field analysis)")
    rm -rf c2 # drops C's links again; the base's content never changed
done
cp base-after-b.json m2/.meta/base.manifest.json

# 3. repeated analysis of the unchanged, already deduplicated pair a2/b2
ours3=(); ref3=(); read3=0
for _ in $(seq "$REPEAT"); do
    line=$("$BENCH" analyze "$WORK/b2" "$WORK/a2" "$WORK/m2")
    ours3+=("$(echo "$line" | field analysis)")
    read3=$(echo "$line" | field read)
    manifests3=$(echo "$line" | field manifests)
    ref3+=("$(timed find a2 b2 -type f -printf '%s %T@\n')")
done

# 4. usage scan of both against du
ours4=(); ref4=()
for _ in $(seq "$REPEAT"); do
    ours4+=("$("$BENCH" usage "$WORK/a2" "$WORK/b2" | field usage)")
    ref4+=("$(timed du -sb a2 b2)")
done

# 5. peak resident memory of an analysis of 20,000 files (first, then repeated)
rm -rf mr
rss_first=$("$BENCH" analyze "$WORK/R2" "$WORK/R1" "$WORK/mr" | field rss_kb)
rss_again=$("$BENCH" analyze "$WORK/R2" "$WORK/R1" "$WORK/mr" | field rss_kb)

row() { # label ours reference refname target
    printf '%-44s %9.3f %11.3f  %-24s %6.2f  %s\n' "$1" "$2" "$3" "$4" "$(echo "$2 / $3" | bc -l)" "$5"
}
echo
echo "cores: $(nproc)   repeats: $REPEAT (medians)   trees: 2 x 6000 files / 2.0 GiB"
printf '%-44s %9s %11s  %-24s %6s  %s\n' "case" "ours (s)" "ref (s)" "reference" "ratio" "target"
row "1 first analysis + apply, B vs A" "$(median "${ours1[@]}")" "$(median "${ref1[@]}")" \
    "hardlink -c A B" "<= 1.0 (>= 4 cores)"
row "1b the same on 2 cores (taskset -c 0,1)" "$(median "${ours1b[@]}")" "$(median "${ref1b[@]}")" \
    "hardlink -c A B, 2 cores" "<= 1.5 (2 cores)"
row "2 C vs hashed base" "$(median "${ours2[@]}")" "$(median "${ref2[@]}")" "hardlink -c A C" "<= 0.6"
row "3 repeated analysis, unchanged" "$(median "${ours3[@]}")" "$(median "${ref3[@]}")" \
    "find -printf '%s %T@'" "<= 1.2"
row "4 scanUsage A B" "$(median "${ours4[@]}")" "$(median "${ref4[@]}")" "du -sb A B" "<= 1.2"
echo "  1, 2: of which analysis $(median "${ana1[@]}") s and $(median "${ana2[@]}") s; the rest is" \
    "the apply step (per file: link, two renames, one delete)"
echo "  3: bytes read during the repeated analysis: $read3 (the two manifests: $manifests3 bytes," \
    "read once and compared once)"
printf '%-44s %9.1f MB (first), %.1f MB (repeated)   target <= 64 MB\n' \
    "5 peak RSS, analysis of 20,000 files" "$(echo "$rss_first / 1024" | bc -l)" \
    "$(echo "$rss_again / 1024" | bc -l)"
