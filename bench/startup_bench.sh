#!/bin/sh
# Builds and runs the start-up benchmark (see bench/README.md, "Start-up") on its profiles:
# "small" (20 versions of 40 files, 2,000 saves), "mid" (30 versions of 15,000 files, 29 of them
# hard-linked to the first, 3,000 saves) and "real" (the same versions, 10,000 saves).
# Usage: bench/startup_bench.sh [rounds]   (default 7)
# PROFILES="small mid real" chooses the profiles; KEEP=DIR keeps them in DIR/<profile> (made
# once), so that two builds are measured on the same files; PROGRAM=TREE builds the driver
# against another checkout of the program (an older build, for a comparison).
# BUSY=1 runs one busy loop per CPU the script may use beside the measurement (a machine whose
# cores are all taken by other work); the loops are ended by their PIDs at the end.
# With README=bench/README.md the table between the README_BLOCK markers (default startup-table)
# is replaced.
set -e
root=$(cd "$(dirname "$0")/.." && pwd)
[ -n "${README:-}" ] && README=$(realpath "$README")
block=${README_BLOCK:-startup-table}
profiles=${PROFILES:-small mid real}
build="$root/build/bench-startup"
program="$root"
if [ -n "${PROGRAM:-}" ]; then
    program=$(realpath "$PROGRAM")
    build="$root/build/bench-startup-$(basename "$program")"
fi
cmake -S "$root/bench/startup" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DQUILL_PROGRAM_DIR="$program" >/dev/null
cmake --build "$build" -j 6 >/dev/null
revision=$(git -C "$program" rev-parse --short HEAD 2>/dev/null || basename "$program")
out=$(mktemp -d)
busy=""
trap 'rm -rf "$out"; [ -z "$busy" ] || kill $busy' EXIT
if [ -n "${BUSY:-}" ]; then
    for cpu in $(python3 -c 'import os; print(*sorted(os.sched_getaffinity(0)))'); do
        taskset -c "$cpu" sh -c 'while :; do :; done' &
        busy="$busy $!"
    done
fi
rounds=${1:-7}
for profile in $profiles; do
    if [ -n "${KEEP:-}" ]; then
        mkdir -p "$KEEP/$profile"
        export STARTUP_BENCH_DIR=$(realpath "$KEEP/$profile")
    fi
    l0=$(cut -d' ' -f1 /proc/loadavg)
    "$build/startup_bench" drive "$rounds" "$profile" | tee "$out/$profile.txt"
    l1=$(cut -d' ' -f1 /proc/loadavg)
    echo "$l0 $l1" >"$out/$profile.load"
done
{
    echo "| profile | shown | responsive | scanned | stall (worst) | F5 stall (worst) | peak RSS | load |"
    echo "|---|---|---|---|---|---|---|---|"
    for profile in $profiles; do
        head -1 "$out/$profile.txt" | sed 's/^profile [a-z]*: //; s/, made in [0-9]* ms//' >"$out/$profile.what"
        awk -v p="$profile" -v what="$(cat "$out/$profile.what")" -v load="$(cat "$out/$profile.load")" '
            /^median/ { gsub(/[(),]/, " "); printf "| %s (%s) | %.1f ms | %.1f ms | %.1f ms | %.1f ms (%.1f) | %.1f ms (%.1f) | %.1f MB | %s |\n",
                        p, what, $2, $3, $4, $5, $12, $6, $16, $7, load }' "$out/$profile.txt"
    done
    echo
    cpus=$(taskset -pc $$ 2>/dev/null | sed 's/.*: //')
    beside=""
    [ -z "$busy" ] || beside=", one busy loop per CPU beside it"
    echo "Build $revision; $(nproc --all) cores, run on CPUs ${cpus:-all}$beside, $(uname -r); Release, offscreen, medians of $rounds rounds (worst round in brackets); load = 1-minute load average before and after."
} >"$out/table.md"
cat "$out/table.md"
if [ -n "${README:-}" ]; then
    python3 "$root/bench/readme_block.py" "$block" "$out/table.md" "$README"
fi
