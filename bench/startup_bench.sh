#!/bin/sh
# Builds and runs the start-up benchmark (see bench/README.md, "Start-up") on both profiles:
# "small" (20 versions of 40 files, 2,000 saves) and "real" (30 versions of 15,000 files, 29 of
# them hard-linked to the first, 10,000 saves).
# Usage: bench/startup_bench.sh [rounds]   (default 7)
# With README=bench/README.md the table between the startup-table markers is replaced.
set -e
root=$(cd "$(dirname "$0")/.." && pwd)
[ -n "${README:-}" ] && README=$(realpath "$README")
build="$root/build/bench-startup"
cmake -S "$root/bench/startup" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j 6 >/dev/null
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
rounds=${1:-7}
for profile in small real; do
    l0=$(cut -d' ' -f1 /proc/loadavg)
    "$build/startup_bench" drive "$rounds" "$profile" | tee "$out/$profile.txt"
    l1=$(cut -d' ' -f1 /proc/loadavg)
    echo "$l0 $l1" >"$out/$profile.load"
done
{
    echo "| profile | shown | responsive | scanned | stall (worst) | F5 stall (worst) | peak RSS | load |"
    echo "|---|---|---|---|---|---|---|---|"
    for profile in small real; do
        head -1 "$out/$profile.txt" | sed 's/^profile [a-z]*: //' >"$out/$profile.what"
        awk -v p="$profile" -v what="$(cat "$out/$profile.what")" -v load="$(cat "$out/$profile.load")" '
            /^median/ { gsub(/[(),]/, " "); printf "| %s (%s) | %.1f ms | %.1f ms | %.1f ms | %.1f ms (%.1f) | %.1f ms (%.1f) | %.1f MB | %s |\n",
                        p, what, $2, $3, $4, $5, $12, $6, $16, $7, load }' "$out/$profile.txt"
    done
    echo
    echo "$(nproc) cores, $(uname -r); Release, offscreen, medians of $rounds rounds (worst round in brackets); load = 1-minute load average before and after."
} >"$out/table.md"
cat "$out/table.md"
if [ -n "${README:-}" ]; then
    python3 "$root/bench/readme_block.py" startup-table "$out/table.md" "$README"
fi
