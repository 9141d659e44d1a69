#!/usr/bin/env bash
# Installs what is missing, builds, and runs the whole suite: the Windows file layer under Wine,
# then every test of the native build (ending with CTest's summary).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
scripts/check-format.sh
if [ -x scripts/test-windows.sh ]; then
    scripts/test-windows.sh
fi
scripts/build.sh default
cd build/default
ctest --output-on-failure -j "$(nproc)"
