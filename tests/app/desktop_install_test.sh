#!/usr/bin/env bash
# Installs the build into a temporary prefix and checks what a desktop sees there: a
# valid entry that starts `trimora %f`, the default application for wave files, and the
# icon at every size. Usage: desktop_install_test.sh BUILD_DIR
set -euo pipefail
build="$1"
prefix="$(mktemp -d)"
config="$(mktemp -d)"
trap 'rm -rf "$prefix" "$config"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null
entry="$prefix/share/applications/trimora.desktop"
desktop-file-validate "$entry"
grep -qx 'Exec=trimora %f' "$entry" || { echo "Exec is not 'trimora %f'"; exit 1; }
for size in 16 32 48 64 128 256; do
  test -s "$prefix/share/icons/hicolor/${size}x${size}/apps/trimora.png" ||
    { echo "no ${size}x${size} icon"; exit 1; }
done
test -s "$prefix/share/icons/hicolor/scalable/apps/trimora.svg" || { echo "no scalable icon"; exit 1; }
update-desktop-database "$prefix/share/applications"
export XDG_DATA_HOME="$prefix/share" XDG_DATA_DIRS="$prefix/share:/usr/share" XDG_CONFIG_HOME="$config"
for type in audio/x-wav audio/wav; do
  default="$(xdg-mime query default "$type")"
  [ "$default" = trimora.desktop ] || { echo "$type opens with '$default'"; exit 1; }
done
echo "desktop entry, icons and wave-file association are in place"
