#!/usr/bin/env bash
# fuzz.sh [SECONDS=30] [TARGET...]: builds the libFuzzer targets with clang under ASan and UBSan
# in build/fuzz and runs each for SECONDS. New inputs go to build/fuzz/corpus/<target> (the seeds
# in fuzz/corpus are read, never written); a failing input lands in build/fuzz/failures/ and
# belongs in fuzz/regressions/<target>/ once fixed, where the test suite replays it.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-30}
shift || true
dir=build/fuzz
if [ ! -f "$dir/build.ninja" ]; then
    cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
        -DQUILL_FUZZ=ON -DQUILL_BUILD_TESTS=OFF >/dev/null
fi
cmake --build "$dir" --target fuzz_all -j "${JOBS:-$(nproc)}"
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
    targets=(config library manifest saveheader steam libraryfolders versiontext logwatch names)
fi
mkdir -p "$dir/failures"
export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export QT_QPA_PLATFORM=offscreen
status=0
for t in "${targets[@]}"; do
    mkdir -p "$dir/corpus/$t"
    echo "== $t: ${seconds}s"
    if ! "$dir/fuzz/fuzz_$t" -max_total_time="$seconds" -max_len=65536 -timeout=10 \
        -artifact_prefix="$dir/failures/$t-" -print_final_stats=1 \
        "$dir/corpus/$t" "fuzz/corpus/$t" "fuzz/regressions/$t" 2>"$dir/$t.log"; then
        echo "FAILED: $t (see $dir/$t.log and $dir/failures/)"
        tail -30 "$dir/$t.log"
        status=1
    else
        grep -E "stat::number_of_executed_units|cov:" "$dir/$t.log" | tail -2
    fi
done
exit $status
