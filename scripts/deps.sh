#!/usr/bin/env bash
# Installs what building and testing Trimora needs, on Debian 12, when it is missing.
set -euo pipefail

packages=(
  g++ cmake ninja-build pkg-config git
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  python3 sox ffmpeg locales
  qt6-base-dev qt6-charts-dev libqt6opengl6-dev libsdl2-dev libsndfile1-dev
  fonts-dejavu-core fonts-liberation xvfb xauth xdotool openbox imagemagick
  desktop-file-utils xdg-utils
)

source "$(dirname "${BASH_SOURCE[0]}")/lib/install-missing.sh"
install_missing "${packages[@]}"

# A locale with a decimal comma, for the tests of the number conversions.
if ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$'; then
  SUDO=""; [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  $SUDO sed -i 's/^# *\(de_DE.UTF-8 UTF-8\)/\1/' /etc/locale.gen
  grep -q '^de_DE.UTF-8 UTF-8' /etc/locale.gen || echo 'de_DE.UTF-8 UTF-8' | $SUDO tee -a /etc/locale.gen >/dev/null
  $SUDO locale-gen >/dev/null
fi
