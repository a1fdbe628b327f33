#!/usr/bin/env bash
# Makes the Debian package from the build tree with cpack, in a temporary folder, and
# checks it as Debian would: lintian reports nothing (one warning explained below), the
# name and version are the project's, the library dependencies were computed, every file
# lies where Debian's policy expects it, and the metainfo and the desktop entry inside
# are valid. Skipped (status 77) where a tool is missing: the test command installs them.
# Usage: package_test.sh BUILD_DIR VERSION
set -uo pipefail
build="$1" version="$2"
missing=()
for tool in cpack dpkg-deb dpkg-shlibdeps file lintian appstreamcli desktop-file-validate; do
  command -v "$tool" >/dev/null || missing+=("$tool")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "SKIPPED: ${missing[*]} missing (packages dpkg-dev, file, lintian, appstream," \
    "desktop-file-utils; bash scripts/deps.sh installs them)"
  exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
fail() { echo "FAIL: $*"; failed=1; }

cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log"; exit 1; }
deb="$work/trimora_${version}-1_$(dpkg --print-architecture).deb"
[ -f "$deb" ] || { echo "FAIL: no $(basename "$deb"); cpack made: $(ls "$work")"; exit 1; }

[ "$(dpkg-deb -f "$deb" Version)" = "$version-1" ] || fail "the package's version is not $version-1"
depends=$(dpkg-deb -f "$deb" Depends)
for library in libqt6widgets6 libqt6charts6 libsdl2-2.0-0 libsndfile1 libstdc++6; do
  [[ "$depends" == *"$library "* ]] || fail "Depends lacks $library: $depends"
done

# initial-upload-closes-no-bugs: a first Debian revision is expected to close the bug
# that announced the package to Debian's archive; this package is not uploaded there.
lintian --fail-on error,warning --suppress-tags initial-upload-closes-no-bugs "$deb" \
  >"$work/lintian.txt" 2>&1 || { fail "lintian:"; grep -v '^running with root' "$work/lintian.txt"; }

dpkg-deb -x "$deb" "$work/root"
root="$work/root"
for file in usr/bin/trimora usr/bin/trimora-cut usr/lib/trimora/trimora usr/lib/trimora/trimora-cut \
  usr/lib/trimora/trimora.LIC usr/share/applications/com.veltrane.trimora.desktop \
  usr/share/metainfo/com.veltrane.trimora.metainfo.xml usr/share/icons/hicolor/48x48/apps/trimora.png \
  usr/share/icons/hicolor/scalable/apps/trimora.svg usr/share/man/man1/trimora.1.gz \
  usr/share/man/man1/trimora-cut.1.gz usr/share/bash-completion/completions/trimora-cut \
  usr/share/bash-completion/completions/trimora usr/share/zsh/vendor-completions/_trimora \
  usr/share/doc/trimora/copyright usr/share/doc/trimora/changelog.Debian.gz; do
  [ -e "$root/$file" ] || fail "/$file is not in the package"
done
outside=$(cd "$root" && find . -mindepth 1 -maxdepth 1 ! -name usr)
[ -z "$outside" ] || fail "files outside /usr: $outside"
[ "$(readlink "$root/usr/bin/trimora-cut")" = ../lib/trimora/trimora-cut ] ||
  fail "/usr/bin/trimora-cut does not lead to /usr/lib/trimora/trimora-cut"
zcat "$root/usr/share/doc/trimora/changelog.Debian.gz" | head -1 | grep -q "^trimora ($version-1)" ||
  fail "the changelog's last entry is not $version-1"

metainfo="$root/usr/share/metainfo/com.veltrane.trimora.metainfo.xml"
appstreamcli validate --no-net "$metainfo" >"$work/appstream.txt" 2>&1 ||
  { fail "appstreamcli validate:"; cat "$work/appstream.txt"; }
grep -q "<release version=\"$version\"" "$metainfo" || fail "the metainfo's release is not $version"
desktop-file-validate "$root/usr/share/applications/com.veltrane.trimora.desktop" ||
  fail "desktop-file-validate"

[ $failed -eq 0 ] && echo "$(basename "$deb"): lintian, appstreamcli and the layout are content"
exit $failed
