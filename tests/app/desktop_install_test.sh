#!/usr/bin/env bash
# Installs the build into a temporary prefix and checks what a desktop sees there: a
# valid entry that starts `trimora %f`, the default application for wave files, the
# icon at every size, the software centre's metainfo (valid, for this entry and this
# version, where appstreamcli is there to ask), the manual pages and the completion,
# and programs that start from the links in bin/.
# Usage: desktop_install_test.sh BUILD_DIR VERSION
set -euo pipefail
build="$1" version="$2"
prefix="$(mktemp -d)"
config="$(mktemp -d)"
trap 'rm -rf "$prefix" "$config"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null
id=com.veltrane.trimora
entry="$prefix/share/applications/$id.desktop"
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
  [ "$default" = com.veltrane.trimora.desktop ] || { echo "$type opens with '$default'"; exit 1; }
done
metainfo="$prefix/share/metainfo/$id.metainfo.xml"
grep -q "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$metainfo" ||
  { echo "the metainfo does not name $id.desktop"; exit 1; }
grep -q "<release version=\"$version\"" "$metainfo" || { echo "the metainfo's release is not $version"; exit 1; }
if command -v appstreamcli >/dev/null; then
  appstreamcli validate-tree --no-net "$prefix"
else
  echo "appstreamcli is missing (package appstream): the metainfo is not validated"
fi
for file in share/man/man1/trimora.1.gz share/man/man1/trimora-cut.1.gz \
  share/bash-completion/completions/trimora share/bash-completion/completions/trimora-cut \
  share/zsh/vendor-completions/_trimora; do
  test -s "$prefix/$file" || { echo "$file is not installed"; exit 1; }
done
for program in trimora trimora-cut; do
  answer=$(env -u DISPLAY "$prefix/bin/$program" --version)
  [ "$answer" = "$program $version" ] || { echo "bin/$program --version says '$answer'"; exit 1; }
done
echo "desktop entry, metainfo, icons, wave-file association, manual pages and completion are in place"
