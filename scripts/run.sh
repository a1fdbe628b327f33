#!/usr/bin/env bash
# Installs what is missing, builds, and starts Trimora. Arguments go to the program;
# without any it shows the cutter's help.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j "$(nproc 2>/dev/null || echo 2)" --target trimora-cut
if [ $# -eq 0 ]; then set -- --help; fi
exec build/bin/trimora-cut "$@"
