#!/usr/bin/env bash
# build.sh [default|asan]: configures (once) and builds one tree under build/.
set -euo pipefail
cd "$(dirname "$0")/.."
kind=${1:-default}
dir=build/$kind
args=(-G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo)
[ "${CI:-}" = "true" ] && args+=(-DQUILL_WERROR=ON)
[ "$kind" = "asan" ] && args+=(-DQUILL_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug)
if [ ! -f "$dir/build.ninja" ]; then
    cmake -S . -B "$dir" "${args[@]}"
fi
cmake --build "$dir" -j "$(nproc)"
