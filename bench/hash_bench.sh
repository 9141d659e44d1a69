#!/bin/sh
# hashFile() against openssl dgst -sha256 on one 1 GiB file, and copyFilePlain() against cp -a
# on a generated game tree, in one run.
#   bench/hash_bench.sh [ROUNDS] [TREE_SCALE]      (defaults: 5 1G)
# Builds bench/hash (Release) into build/bench-hash, writes a 1 GiB file of random bytes in a
# temporary folder under build/, reads it once to warm the page cache, then times ROUNDS
# rounds of each hasher in alternating order and prints the best rounds and their ratio. The
# copy part copies a make_game_tree.py tree ROUNDS times with each tool (sync outside the
# timing). Everything generated is removed. Exits with 1 when hashFile reaches less than 0.9 x
# openssl's rate or the digests differ.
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
best_ours=
best_openssl=
i=1
while [ "$i" -le "$rounds" ]; do
    for tool in ours openssl; do
        if [ "$tool" = ours ]; then
            set -- $("$build/hash_bench" hash "$file" 1)
            ours_digest=$1
            t=$2
        else
            t0=$(now)
            openssl_digest=$(openssl dgst -sha256 -r "$file" | cut -d' ' -f1)
            t1=$(now)
            t=$(awk "BEGIN {printf \"%.3f\", $t1 - $t0}")
        fi
        eval "cur=\${best_$tool}"
        if [ -z "$cur" ] || awk "BEGIN {exit !($t < $cur)}"; then eval "best_$tool=$t"; fi
        eval "times_$tool=\"\${times_$tool:-} $t\""
    done
    i=$((i + 1))
done
mb=1073.741824
echo "hashing 1 GiB (warm cache), $rounds rounds, seconds:"
echo "  hashFile        :${times_ours}"
echo "  openssl dgst    :${times_openssl}"
awk "BEGIN {printf \"best: hashFile %.0f MB/s, openssl dgst -sha256 %.0f MB/s, ratio %.3f (must be >= 0.9)\n\", $mb / $best_ours, $mb / $best_openssl, $best_openssl / $best_ours}"
status=0
if [ "$ours_digest" != "$openssl_digest" ]; then
    echo "digests differ: $ours_digest vs $openssl_digest"
    status=1
fi
if awk "BEGIN {exit !($best_openssl / $best_ours < 0.9)}"; then status=1; fi
rm -f "$file"

tree_script=/work/shared/bench/make_game_tree.py
if [ -f "$tree_script" ]; then
    python3 "$tree_script" --root "$work/src" --scale "$scale" --seed 1 >/dev/null 2>&1
    echo "copy tree: $(du -sh "$work/src" | cut -f1), $(find "$work/src" -type f | wc -l) files"
    cp -a "$work/src" "$work/warm" && sync && rm -rf "$work/warm" && sync
    set -- $("$build/hash_bench" walk "$work/src")
    walk_ours=$1
    t0=$(now); find "$work/src" -type f -printf '%s\n' >/dev/null; t1=$(now)
    echo "walk: listDirectory $walk_ours s for $2 files, find -printf %s $(awk "BEGIN {printf \"%.3f\", $t1 - $t0}") s"
    cp_times=
    ours_times=
    i=1
    while [ "$i" -le "$rounds" ]; do
        t0=$(now); cp -a "$work/src" "$work/cp"; t1=$(now); sync
        cp_times="$cp_times $(awk "BEGIN {printf \"%.3f\", $t1 - $t0}")"
        set -- $("$build/hash_bench" copy "$work/src" "$work/ours"); sync
        ours_times="$ours_times $1"
        if [ "$i" -eq 1 ]; then diff -r "$work/src" "$work/ours" >/dev/null || { echo "copy differs"; status=1; }; fi
        rm -rf "$work/cp" "$work/ours"; sync
        i=$((i + 1))
    done
    best() { printf '%s\n' $1 | sort -n | head -1; }
    echo "  cp -a           :$cp_times"
    echo "  copyFilePlain   :$ours_times"
    awk "BEGIN {printf \"best: copyFilePlain %.3f s, cp -a %.3f s, ratio %.2f\n\", $(best "$ours_times"), $(best "$cp_times"), $(best "$ours_times") / $(best "$cp_times")}"
fi
exit $status
