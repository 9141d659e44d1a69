#!/bin/sh
# hashFile() against openssl dgst -sha256 on one 1 GiB file, and copyFilePlain() against cp -a
# on a generated game tree, in one run.
#   bench/hash_bench.sh [ROUNDS] [TREE_SCALE]      (defaults: 5 1G)
# Builds bench/hash (Release) into build/bench-hash, writes a 1 GiB file of random bytes in a
# temporary folder under build/, reads it once to warm the page cache, then times ROUNDS
# rounds of each hasher, the order alternating, each a whole process on both sides, and prints
# the medians (with min and max) and their ratio. The copy part copies a make_game_tree.py tree
# (the generator beside the checkout, ../shared/bench, or GEN) ROUNDS times with each tool,
# alternating, whole processes, a sync outside the timing. The machine's load is printed with
# each part. Everything generated is removed. Exits with 1 when hashFile reaches less than
# 0.9 x openssl's median rate or the digests differ. With README set to a file, the figures
# replace the part between its hash-table markers.
set -eu
rounds=${1:-5}
scale=${2:-1G}
repo=$(cd "$(dirname "$0")/.." && pwd)
build="$repo/build/bench-hash"

cmake -S "$repo/bench/hash" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target hash_bench >/dev/null

work=$(mktemp -d "$repo/build/hash-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM
file="$work/big.bin"
head -c 1073741824 /dev/urandom >"$file"
cat "$file" >/dev/null

now() { date +%s.%N; }
since() { awk "BEGIN {printf \"%.3f\", $(now) - $1}"; }
load() { cut -d' ' -f1 /proc/loadavg; }
# "median min max" of the arguments
stats() { printf '%s\n' "$@" | sort -g | awk '{v[NR]=$1} END {printf "%s %s %s", v[int((NR+1)/2)], v[1], v[NR]}'; }
echo "hashing 1 GiB (warm cache), $rounds rounds, whole processes, load $(load)"
i=1
hash_ours() {
    t0=$(now)
    ours_digest=$("$build/hash_bench" hash "$file" 1 | cut -d' ' -f1)
    times_ours="${times_ours:-} $(since "$t0")"
}
hash_openssl() {
    t0=$(now)
    openssl_digest=$(openssl dgst -sha256 -r "$file" | cut -d' ' -f1)
    times_openssl="${times_openssl:-} $(since "$t0")"
}
# The order alternates from round to round.
while [ "$i" -le "$rounds" ]; do
    if [ $((i % 2)) -eq 1 ]; then hash_ours; hash_openssl; else hash_openssl; hash_ours; fi
    i=$((i + 1))
done
mb=1073.741824
echo "  hashFile        :${times_ours}"
echo "  openssl dgst    :${times_openssl}"
set -- $(stats $times_ours) $(stats $times_openssl)
block="$work/block.md"
{
    echo "| figure | ours | reference | ours / reference |"
    echo "|---|---|---|---|"
    awk "BEGIN {printf \"| SHA-256 of 1 GiB, warm cache | hashFile %.3f s (%s-%s), %.0f MB/s | openssl dgst -sha256 %.3f s (%s-%s), %.0f MB/s | rate %.2f |\n\", $1, $2, $3, $mb / $1, $4, $5, $6, $mb / $4, $4 / $1}"
} >"$block"
hash_load=$(load)
awk "BEGIN {printf \"medians: hashFile %.3f s (%s-%s) = %.0f MB/s, openssl dgst -sha256 %.3f s (%s-%s) = %.0f MB/s, ratio %.3f (must be >= 0.9); load %s\n\", $1, $2, $3, $mb / $1, $4, $5, $6, $mb / $4, $4 / $1, $(load)}"
status=0
if [ "$ours_digest" != "$openssl_digest" ]; then
    echo "digests differ: $ours_digest vs $openssl_digest"
    status=1
fi
if awk "BEGIN {exit !($4 / $1 < 0.9)}"; then status=1; fi
rm -f "$file"

tree_script=${GEN:-$repo/../shared/bench/make_game_tree.py}
[ -f "$tree_script" ] || tree_script=/work/shared/bench/make_game_tree.py
if [ -f "$tree_script" ]; then
    python3 "$tree_script" --root "$work/src" --scale "$scale" --seed 1 >/dev/null 2>&1
    echo "copy tree: $(du -sh "$work/src" | cut -f1), $(find "$work/src" -type f | wc -l) files"
    cp -a "$work/src" "$work/warm" && sync && rm -rf "$work/warm" && sync
    t0=$(now); "$build/hash_bench" walk "$work/src" >/dev/null; walk_ours=$(since "$t0")
    t0=$(now); find "$work/src" -type f -printf '%s\n' >/dev/null; walk_find=$(since "$t0")
    echo "walk (whole processes): listDirectory $walk_ours s, find -printf %s $walk_find s"
    cp_times=
    ours_times=
    i=1
    copy_cp() { t0=$(now); cp -a "$work/src" "$work/cp"; cp_times="$cp_times $(since "$t0")"; sync; }
    copy_ours() {
        t0=$(now); "$build/hash_bench" copy "$work/src" "$work/ours" >/dev/null
        ours_times="$ours_times $(since "$t0")"; sync
    }
    while [ "$i" -le "$rounds" ]; do
        if [ $((i % 2)) -eq 1 ]; then copy_cp; copy_ours; else copy_ours; copy_cp; fi
        if [ "$i" -eq 1 ]; then diff -r "$work/src" "$work/ours" >/dev/null || { echo "copy differs"; status=1; }; fi
        rm -rf "$work/cp" "$work/ours"; sync
        i=$((i + 1))
    done
    echo "  cp -a           :$cp_times"
    echo "  copyFilePlain   :$ours_times"
    set -- $(stats $ours_times) $(stats $cp_times)
    awk "BEGIN {printf \"| copy of a %s tree in %s files | copyFilePlain %.3f s (%s-%s) | cp -a %.3f s (%s-%s) | time %.2f |\n\", \"$scale\", \"$(find "$work/src" -type f | wc -l)\", $1, $2, $3, $4, $5, $6, $1 / $4}" >>"$block"
    echo "| listing of that tree, one round | listDirectory walk $walk_ours s | find -type f -printf %s $walk_find s | |" >>"$block"
    awk "BEGIN {printf \"medians: copyFilePlain %.3f s (%s-%s), cp -a %.3f s (%s-%s), ratio %.2f; load %s\n\", $1, $2, $3, $4, $5, $6, $1 / $4, $(load)}"
fi
{
    echo
    echo "$(nproc) cores, $(uname -r), $(df -T "$work" | awk 'NR==2 {print $2}'); whole processes, medians of $rounds (min-max), ours and the reference taking turns; load $hash_load at the end of the hashing, $(load) at the end."
} >>"$block"
if [ -n "${README:-}" ]; then
    python3 "$repo/bench/readme_block.py" hash-table "$block" "$README"
fi
exit $status
