#!/usr/bin/env bash
# Builds the benchmark drivers that list the modules they compile (bench/dedup, bench/hash,
# bench/saves), Release, so that a module gaining a dependency cannot leave them broken unseen.
# The benchmarks themselves are run by hand (bench/README.md).
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${QUILL_JOBS:-$(nproc)}
for bench in dedup hash saves startup; do
    cmake -S "bench/$bench" -B "build/bench-build-$bench" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        ${CI:+-DCMAKE_CXX_FLAGS=-Werror} >/dev/null
    cmake --build "build/bench-build-$bench" -j "$jobs" >/dev/null
    echo "bench/$bench builds"
done
