#!/usr/bin/env bash
# Installs what is missing, builds, and runs the whole suite: the Windows program's suite
# cross-built and run under Wine, every test of the native build, then the same native suite
# built with ASan and UBSan (each ending with CTest's summary); between them the hard-link tests
# on a real NTFS volume (scripts/test-ntfs.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
scripts/check-format.sh
scripts/test-windows.sh
scripts/build.sh default
(cd build/default && ctest --output-on-failure -j "$(nproc)")
# The link tests again on a real NTFS volume (says so and skips where no loop device or FUSE).
scripts/test-ntfs.sh build/default
scripts/build.sh asan
cd build/asan
ctest --output-on-failure -j "$(nproc)"
