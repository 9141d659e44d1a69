#!/usr/bin/env bash
# compare_builds.sh OLD_TREE [ROUNDS=5] [WORKDIR=/tmp]: the dedup, usage and import drivers of
# OLD_TREE (another checkout, e.g. `git archive <commit> | tar -x -C DIR`) and of this tree, run
# on the same generated trees in alternating order (old first in odd rounds, new first in even
# ones); prints every round and the medians with their ratio new / old.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
OLD=$(cd "$1" && pwd)
ROUNDS=${2:-5}
GEN=${GEN:-/work/shared/bench/make_game_tree.py}
WORK=$(mktemp -d "${3:-/tmp}/compare-builds.XXXXXX")
trap 'rm -rf "$WORK"' EXIT INT TERM

build() { # build <tree> <name>
    cmake -S "$1/bench/dedup" -B "$WORK/build-$2-dedup" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
    cmake --build "$WORK/build-$2-dedup" -j "${JOBS:-4}" >/dev/null
    cmake -S "$1/bench/import" -B "$WORK/build-$2-import" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DQUILL_BUILD_TESTS=OFF >/dev/null
    cmake --build "$WORK/build-$2-import" --target import_bench -j "${JOBS:-4}" >/dev/null
}
echo "building ..." >&2
build "$OLD" old
build "$ROOT" new

cd "$WORK"
echo "generating trees ..." >&2
python3 "$GEN" --root A --scale "${SCALE:-1G}" --files 6000 --seed 1 >/dev/null
python3 "$GEN" --root B --variant-of A --change-ratio 0.1 --seed 2 >/dev/null
python3 "$GEN" --root R1 --scale 500M --files 20000 --seed 5 >/dev/null
python3 "$GEN" --root R2 --variant-of R1 --change-ratio 0.1 --seed 6 >/dev/null
cat A/* B/* >/dev/null 2>&1 || true

field() { awk -v k="$1" '{for (i = 1; i < NF; i++) if ($i == k) print $(i + 1)}'; }
now() { date +%s.%N; }
median() { printf '%s\n' "$@" | sort -g | awk '{v[NR]=$1} END {print v[int((NR+1)/2)]}'; }

# One measurement of every case with one build; appends "case value" lines to $WORK/<name>.txt.
measure() {
    local name=$1 bench=$WORK/build-$1-dedup/dedup_bench imp=$WORK/build-$1-import/import_bench
    rm -rf "m-$name" && mkdir "m-$name"
    echo "first-analysis $("$bench" analyze "$WORK/B" "$WORK/A" "$WORK/m-$name" | field analysis)" >>"$name.txt"
    echo "repeated-analysis $("$bench" analyze "$WORK/B" "$WORK/A" "$WORK/m-$name" | field analysis)" >>"$name.txt"
    rm -rf "r-$name" && mkdir "r-$name"
    "$bench" analyze "$WORK/R2" "$WORK/R1" "$WORK/r-$name" >/dev/null
    echo "repeated-analysis-20k $("$bench" analyze "$WORK/R2" "$WORK/R1" "$WORK/r-$name" | field analysis)" >>"$name.txt"
    echo "usage-20k $("$bench" usage "$WORK/R1" "$WORK/R2" | field usage)" >>"$name.txt"
    local t0 t1
    t0=$(now)
    "$imp" "$WORK/A" "$WORK/imp-$name" >/dev/null
    t1=$(now)
    echo "import $(echo "$t1 - $t0" | bc -l)" >>"$name.txt"
    rm -rf "imp-$name"
    sync
}

for i in $(seq "$ROUNDS"); do
    if [ $((i % 2)) -eq 1 ]; then measure old; measure new; else measure new; measure old; fi
    echo "round $i done" >&2
done

printf '%-24s %10s %10s %7s\n' case "old (s)" "new (s)" ratio
for c in first-analysis repeated-analysis repeated-analysis-20k usage-20k import; do
    o=$(median $(awk -v c="$c" '$1 == c {print $2}' old.txt))
    n=$(median $(awk -v c="$c" '$1 == c {print $2}' new.txt))
    printf '%-24s %10.3f %10.3f %7.3f\n' "$c" "$o" "$n" "$(echo "$n / $o" | bc -l)"
done
echo "rounds (old): $(awk '{print $2}' old.txt | paste -sd' ')"
echo "rounds (new): $(awk '{print $2}' new.txt | paste -sd' ')"
