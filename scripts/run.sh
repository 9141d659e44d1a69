#!/usr/bin/env bash
# Installs what is missing, builds and starts the program on a demo profile (or the user's own
# profile with --own-profile).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
scripts/build.sh default
if [ "${1:-}" = "--own-profile" ] || [ ! -x scripts/demo.sh ]; then
    exec build/default/src/quillborne
fi
exec scripts/demo.sh build/default/src/quillborne
