#!/usr/bin/env bash
# Installs what is missing, builds, and starts Trimora's window.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh run
# The tests and benchmarks are left out: their packages are the test command's.
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DTRIMORA_TESTS=OFF -DTRIMORA_BENCHMARKS=OFF >/dev/null
cmake --build build -j "$(nproc 2>/dev/null || echo 2)" --target trimora trimora-cut
exec build/bin/trimora "$@"
