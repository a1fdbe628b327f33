#!/usr/bin/env bash
# Draws Trimora's pictures anew into assets/ (splash, about box pictures, icon). The
# pictures are committed, so building the program never needs this; run it after changing
# draw/draw_pictures.cpp or the version in the top CMakeLists.txt (the splash shows it),
# look at the results and commit them. Needs Qt 6 (qt6-base-dev) and the DejaVu fonts
# (fonts-dejavu-core), both of which the build installs anyway.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cmake -S "$here/draw" -B "$work" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$work" >/dev/null
QT_QPA_PLATFORM=offscreen "$work/trimora-draw-pictures" "$here"
