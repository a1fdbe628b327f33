#!/usr/bin/env bash
# Installs, on Debian 12, those of the packages Trimora needs that are missing.
#   bash scripts/deps.sh run    what building and running the program needs
#   bash scripts/deps.sh        that, and what the tests, fuzzing and benchmarks need on top
# Only the second form touches the system's locales.
set -euo pipefail

# Building and running: the compiler and build tools, Qt 6 Widgets and Charts (Debian's
# qt6-charts-dev leaves out Qt's OpenGL module that Charts' CMake files ask for, hence
# libqt6opengl6-dev), SDL2 and libsndfile for the player, libebur128 for the loudness
# measurement, and a font to draw with.
run_packages=(
  g++ cmake ninja-build pkg-config
  qt6-base-dev qt6-charts-dev libqt6opengl6-dev libsdl2-dev libsndfile1-dev libebur128-dev
  fonts-dejavu-core
)

# The tests, benchmarks and screenshots on top: GoogleTest and Google Benchmark, the tools
# that write the test files (espeak-ng speaks for the loudness tests, alsa-utils gives
# arecord), a German locale for the decimal comma, a virtual screen, xfsprogs for the
# shared-block cut on a loop-mounted XFS image, man-db to render the manual pages, zsh to
# read its completion, and dpkg-dev, file, lintian and appstream to make the package from
# the build and check it and its metainfo.
# scripts/fuzz.sh installs clang for the fuzz targets itself.
test_packages=(
  git libgtest-dev libgmock-dev googletest libbenchmark-dev
  python3 sox ffmpeg sndfile-programs espeak-ng alsa-utils locales
  fonts-liberation xvfb xauth xdotool openbox imagemagick x11-utils
  desktop-file-utils xdg-utils xfsprogs man-db zsh
  lintian appstream dpkg-dev file
)

source "$(dirname "${BASH_SOURCE[0]}")/lib/install-missing.sh"
case "${1:-test}" in
  run) install_missing "${run_packages[@]}"; exit 0 ;;
  test) install_missing "${run_packages[@]}" "${test_packages[@]}" ;;
  *) echo "usage: $0 [run|test]" >&2; exit 2 ;;
esac

# A locale with a decimal comma, for the tests of the number conversions.
if ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$'; then
  SUDO=""; [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  $SUDO sed -i 's/^# *\(de_DE.UTF-8 UTF-8\)/\1/' /etc/locale.gen
  grep -q '^de_DE.UTF-8 UTF-8' /etc/locale.gen || echo 'de_DE.UTF-8 UTF-8' | $SUDO tee -a /etc/locale.gen >/dev/null
  $SUDO locale-gen >/dev/null
fi
