#!/usr/bin/env bash
# The usage scan (what the window runs at start-up and on F5) on a library of VERSIONS versions:
# peak RSS and wall time of `dedup_bench usage` over the first 1 / 10 / 30 of them, against
# `du -sb` of the same folders, whole processes, alternating, medians of REPEAT rounds, warm cache,
# and beside them the floor: `floor_usage` (bare getdents64 + fstatat, no Qt) on FLOOR_THREADS
# workers, and the process start of a program that only loads Qt (`qt_start`).
#
# Usage: bench/usage_bench.sh [workdir]   (default: a fresh folder under /tmp, removed at the end)
# Environment:
#   GEN      tree generator (default: ../shared/bench/make_game_tree.py from the checkout)
#   FILES    files per version (default 15000); SCALE their bytes (default 600M)
#   COUNTS   version counts measured (default "1 5 10 20 30"; set but empty: none, the library
#            is only made)
#   FLOOR_THREADS  worker counts of the floor program (default "1 2 4")
#   REPEAT   rounds (default 5)
#   README   when set to a file, the table replaces the part between the usage-table markers
#   README_BLOCK  the markers' name instead of usage-table
#   BASELINE another build's dedup_bench (e.g. of the commit before a change): measured in the
#            same rounds, its figures in a column of their own
#   LIB      a folder for the library, kept afterwards and reused when it already holds one (so it
#            can be made outside the measuring, e.g. with COUNTS= set to nothing)
# Needs: python3, cmake, ninja, du.
#
# The library: v01 is a generated base; v02.. are its hard-linked copies (cp -al) with 10 % of
# their files replaced by files of their own, i.e. versions deduplicated against the base.
set -euo pipefail
[ -n "${README:-}" ] && README=$(realpath "$README")

ROOT=$(cd "$(dirname "$0")/.." && pwd)
GEN=${GEN:-$ROOT/../shared/bench/make_game_tree.py}
[ -f "$GEN" ] || GEN=/work/shared/bench/make_game_tree.py
FILES=${FILES:-15000}
SCALE=${SCALE:-600M}
COUNTS=${COUNTS-"1 5 10 20 30"}
FLOOR_THREADS=${FLOOR_THREADS:-"1 2 4"}
REPEAT=${REPEAT:-5}
WORK=$(mktemp -d "${1:-/tmp}/usage-bench.XXXXXX")
trap 'rm -rf "$WORK"' EXIT

. "$ROOT/bench/cores.sh"
BUILD=${BUILD:-$ROOT/build/dedup-bench}
cmake -S "$ROOT/bench/dedup" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$BUILD" -j 6 >/dev/null
BENCH=$BUILD/dedup_bench
FLOOR=$BUILD/floor_usage
max=0
for c in $COUNTS; do [ "$c" -gt "$max" ] && max=$c; done

LIBDIR=${LIB:-$WORK}
mkdir -p "$LIBDIR"
LIBDIR=$(realpath "$LIBDIR")
cd "$LIBDIR"
[ -n "${LIB:-}" ] && max=${LIB_VERSIONS:-30}
if [ -d v01 ] && [ -n "${LIB:-}" ]; then
    echo "== reusing the library in $LIBDIR" >&2
else
echo "== generating a base of $FILES files, $SCALE, and $((max - 1)) linked variants" >&2
python3 "$GEN" --root v01 --scale "$SCALE" --files "$FILES" --seed 1 >/dev/null
for i in $(seq 2 "$max"); do
    d=$(printf 'v%02d' "$i")
    cp -al v01 "$d"
    python3 - "$d" "$i" <<'PY'
import os, random, sys
root, seed = sys.argv[1], int(sys.argv[2])
rng = random.Random(seed)
files = sorted(os.path.join(p, n) for p, _, ns in os.walk(root) for n in ns)
for path in rng.sample(files, len(files) // 10):
    size = os.path.getsize(path)
    os.unlink(path)  # the link goes; a file of the variant's own takes its place
    with open(path, "wb") as f:
        f.write(rng.randbytes(min(size, 1 << 20)) * (size // (1 << 20) + 1))
        f.truncate(size)
PY
done
sync
fi
cd "$WORK"

# Four decimals: at one version a whole process takes about 15 ms, and a ratio of medians rounded
# to the millisecond is off by up to 3 %.
stats() { printf '%s\n' "$@" | sort -g | awk '{v[NR]=$1} END {printf "%.4f %.4f %.4f", v[int((NR+1)/2)], v[1], v[NR]}'; }
fmt() { read -r m lo hi <<<"$(stats "$@")"; printf '%.4f (%.4f-%.4f)' "$m" "$lo" "$hi"; }
med() { stats "$@" | cut -d' ' -f1; }
msmed() { printf '%s\n' "$@" | sort -g | awk '{v[NR]=$1} END {printf "%.2f", 1000 * v[int((NR+1)/2)]}'; }
# "seconds peak-kB" of one whole process: walltime spawns it and reaps it between two clock
# readings, nothing else started in between (a timer of `date` and GNU time around it added
# several milliseconds of their own to every figure); RSS from its rusage.
run() {
    "$BUILD/walltime" "$WORK/out" "$@" || true
}

TABLE=$WORK/table.md
{
    fl="floor: $(echo "$FLOOR_THREADS" | sed 's/ / \/ /g') threads (s)"
    if [ -n "${BASELINE:-}" ]; then
        echo "| versions | files | scan: ours / \`du -sb\` (s) | ratio | the scan inside the process | $fl | peak RSS ours (du) | RSS / 1 version | before: time, peak RSS |"
        echo "|---|---|---|---|---|---|---|---|---|"
    else
        echo "| versions | files | scan: ours / \`du -sb\` (s) | ratio | the scan inside the process | $fl | peak RSS ours (du) | RSS / 1 version |"
        echo "|---|---|---|---|---|---|---|---|"
    fi
} >"$TABLE"
rss1=
loads=() busy=()
for c in $COUNTS; do
    dirs=()
    for i in $(seq 1 "$c"); do dirs+=("$LIBDIR/$(printf 'v%02d' "$i")"); done
    run "$BENCH" usage "${dirs[@]}" >/dev/null; run du -sb "${dirs[@]}" >/dev/null # warm
    ours=() inside=() theirs=() rss=() durss=() old=() oldrss=()
    declare -A floor=()
    for r in $(seq 1 "$REPEAT"); do
        for t in $FLOOR_THREADS; do
            read -r s m <<<"$(run "$FLOOR" "$t" "${dirs[@]}")"; floor[$t]="${floor[$t]:-} $s"
        done
        if [ -n "${BASELINE:-}" ]; then
            read -r t m <<<"$(run "$BASELINE" usage "${dirs[@]}")"; old+=("$t"); oldrss+=("$m")
        fi
        loads+=("$(cut -d' ' -f1 /proc/loadavg)")
        busy+=("$(cores_busy)")
        if [ $((r % 2)) -eq 1 ]; then
            read -r t m <<<"$(run "$BENCH" usage "${dirs[@]}")"; ours+=("$t"); rss+=("$m")
            inside+=("$(awk '{print $2}' "$WORK/out")")
            read -r t m <<<"$(run du -sb "${dirs[@]}")"; theirs+=("$t"); durss+=("$m")
        else
            read -r t m <<<"$(run du -sb "${dirs[@]}")"; theirs+=("$t"); durss+=("$m")
            read -r t m <<<"$(run "$BENCH" usage "${dirs[@]}")"; ours+=("$t"); rss+=("$m")
            inside+=("$(awk '{print $2}' "$WORK/out")")
        fi
    done
    files=$("$BENCH" usage "${dirs[@]}" | awk '{print $4}')
    mr=$(med "${rss[@]}")
    [ -z "$rss1" ] && rss1=$mr
    before=
    if [ -n "${BASELINE:-}" ]; then
        before=" $(fmt "${old[@]}") s, $(python3 -c "print('%.1f MB' % ($(med "${oldrss[@]}") / 1024))") |"
    fi
    floors=
    for t in $FLOOR_THREADS; do
        # shellcheck disable=SC2086
        floors="${floors:+$floors / }$(med ${floor[$t]})"
    done
    echo "| $c | $files | $(fmt "${ours[@]}") / $(fmt "${theirs[@]}") | **$(python3 -c "print('%.2f' % ($(med "${ours[@]}") / $(med "${theirs[@]}")))")** | $(fmt "${inside[@]}") s, **$(python3 -c "print('%.2f' % ($(med "${inside[@]}") / $(med "${theirs[@]}")))")** | $floors | $(python3 -c "print('%.1f MB' % ($mr / 1024))") ($(python3 -c "print('%.1f MB' % ($(med "${durss[@]}") / 1024))")) | **$(python3 -c "print('%.2f' % ($mr / $rss1))")** |$before" >>"$TABLE"
    unset floor
    echo "   $c versions done" >&2
done
# The process start alone: a program that loads Qt Core and does nothing, and one that does not.
qtstart=() bare=()
if [ -n "$COUNTS" ]; then
    for r in $(seq 1 $((REPEAT * 3))); do
        read -r t m <<<"$(run "$BUILD/qt_start")"; qtstart+=("$t")
        read -r t m <<<"$(run "$FLOOR" 1 "$WORK/none")"; bare+=("$t")
    done
fi
{
    echo
    echo "cores $(cores_list) ($(nproc) of $(nproc --all)), other work on them $(stats "${busy[@]}" | awk '{printf "%.0f-%.0f", $2, $3}') % busy before the rounds; $(uname -r), $(findmnt -no FSTYPE -T "$LIBDIR"); base of $FILES files ($SCALE), each further version its hard-linked copy with 10 % of the files its own; whole processes, warm cache, medians of $REPEAT (min-max), the two taking turns; 1-minute load average of the whole machine $(stats "${loads[@]}" | awk '{printf "%.2f-%.2f", $2, $3}')."
    if [ -n "$COUNTS" ]; then
        echo
        echo "Process start alone (medians of $((REPEAT * 3))): a program that only loads Qt Core $(msmed "${qtstart[@]}") ms, the floor program with nothing to list $(msmed "${bare[@]}") ms."
    fi
} >>"$TABLE"
[ -z "$COUNTS" ] && exit 0
cat "$TABLE"
if [ -n "${README:-}" ]; then
    python3 "$ROOT/bench/readme_block.py" "${README_BLOCK:-usage-table}" "$TABLE" "$README"
fi
