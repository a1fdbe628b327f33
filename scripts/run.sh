#!/usr/bin/env bash
# Installs what is missing, builds, and starts Trimora's window.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j "$(nproc 2>/dev/null || echo 2)" --target trimora trimora-cut
exec build/bin/trimora "$@"
