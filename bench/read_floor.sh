#!/usr/bin/env bash
# The floor of a first dedup's reading: the same base and variant trees as dedup_bench.sh, every
# file read cold (pages dropped per file after a sync) by a given number of parallel readers, once
# with `cat` only and once with `sha256sum`, medians of REPEAT rounds; no hashing can be faster than
# the first, no SHA-256 of both trees than the second on these cores. Then `cold_read` (a bare
# threaded reader, bench/dedup/cold_read.cpp) over every setting of threads, read size and kernel
# hint, one cold pass each; the TOP fastest settings again REPEAT rounds each, taking turns: the
# best of them is the reading floor of this disk.
#
# Usage: bench/read_floor.sh [workdir]   Environment: FILES (6000), BYTES (2G), READERS (nproc),
#        REPEAT (5), GEN (tree generator), THREADS ("4 8 15 16 32 64"), READ_KIB ("64 256 1024"),
#        HINTS ("none sequential willneed readahead next direct"), TOP (4),
#        README / README_BLOCK (read-floor): the figures replace that block of the file.
set -euo pipefail
[ -n "${README:-}" ] && README=$(realpath "$README")
ROOT=$(cd "$(dirname "$0")/.." && pwd)
GEN=${GEN:-$ROOT/../shared/bench/make_game_tree.py}
[ -f "$GEN" ] || GEN=/work/shared/bench/make_game_tree.py
FILES=${FILES:-6000} BYTES=${BYTES:-2G} READERS=${READERS:-$(nproc)} REPEAT=${REPEAT:-5}
THREADS=${THREADS:-"4 8 15 16 32 64"} READ_KIB=${READ_KIB:-"64 256 1024"}
HINTS=${HINTS:-"none sequential willneed readahead next direct"} TOP=${TOP:-4}
WORK=$(mktemp -d "${1:-/tmp}/read-floor.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
. "$ROOT/bench/pagecache.sh"
BUILD=${BUILD:-$ROOT/build/dedup-bench}
cmake -S "$ROOT/bench/dedup" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$BUILD" -j 6 --target cold_read >/dev/null
READER=$BUILD/cold_read
python3 "$GEN" --root "$WORK/A" --scale "$BYTES" --files "$FILES" --seed 1 >/dev/null
python3 "$GEN" --root "$WORK/B" --variant-of "$WORK/A" --change-ratio 0.1 --seed 2 >/dev/null
find "$WORK/A" "$WORK/B" -type f >"$WORK/list"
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
setting() { # setting <threads> <KiB> <hint>: seconds of one cold pass of cold_read
    local direct=""
    hint=$3
    [ "$3" = direct ] && { direct=direct; hint=none; }
    drop
    "$READER" "$WORK/list" "$1" "$2" "$hint" $direct | awk '{print $2}'
}
: >"$WORK/cat"
: >"$WORK/sha"
for _ in $(seq "$REPEAT"); do
    run cat >>"$WORK/cat"
    run sha256sum >>"$WORK/sha"
done
load0=$(cut -d' ' -f1 /proc/loadavg)
: >"$WORK/sweep"
for t in $THREADS; do
    for k in $READ_KIB; do
        for h in $HINTS; do
            echo "$(setting "$t" "$k" "$h") $t $k $h" >>"$WORK/sweep"
        done
    done
done
sort -g "$WORK/sweep" | head -n "$TOP" | cut -d' ' -f2- >"$WORK/top"
for _ in $(seq "$REPEAT"); do
    while read -r t k h; do
        setting "$t" "$k" "$h" >>"$WORK/top-$t-$k-$h"
    done <"$WORK/top"
done
: >"$WORK/best"
while read -r t k h; do
    echo "$(median <"$WORK/top-$t-$k-$h") $t threads, $k KiB reads, hint $h" >>"$WORK/best"
done <"$WORK/top"
sort -g "$WORK/best" >"$WORK/best.sorted"
{
    echo "$FILES files, $BYTES per tree ($(du -sb "$WORK/A" "$WORK/B" | awk '{s += $1} END {printf "%.1f GB", s / 1e9}'), $(wc -l <"$WORK/list") files), both trees cold, medians of $REPEAT (min-max) in seconds, cores $(taskset -pc $$ | sed 's/.*: //') ($(nproc)), load $load0-$(cut -d' ' -f1 /proc/loadavg):"
    echo
    echo "  read only (cat, $READERS readers):      $(median <"$WORK/cat") s"
    echo "  read + SHA-256 ($READERS readers):      $(median <"$WORK/sha") s"
    echo "  best reader (cold_read):          $(head -1 "$WORK/best.sorted" | sed 's/) /) s: /')"
    echo
    echo "  the $TOP fastest settings of one pass over $(wc -l <"$WORK/sweep") (threads $THREADS; reads of $READ_KIB KiB; hints $HINTS), again:"
    sed 's/^/    /; s/) /) s: /' "$WORK/best.sorted"
    for col in "2 threads" "3 KiB reads" "4 hint"; do
        # the fastest one-pass figure for each value of that column
        echo "  fastest single pass by ${col#* }: $(sort -g "$WORK/sweep" | awk -v c="${col%% *}" '!seen[$c]++ {printf "%s%s %s", sep, $c, $1; sep = ", "}')"
    done
} >"$WORK/report"
cat "$WORK/report"
if [ -n "${README:-}" ]; then
    { echo '```'; cat "$WORK/report"; echo '```'; } >"$WORK/block"
    python3 "$ROOT/bench/readme_block.py" "${README_BLOCK:-read-floor}" "$WORK/block" "$README"
fi
