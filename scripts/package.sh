#!/usr/bin/env bash
# Builds a release of Trimora with Debian's hardening flags in build-package/ and makes
# the Debian package trimora_VERSION-REVISION_ARCH.deb in the repository's top folder,
# with CPack: the libraries it depends on are those dpkg-shlibdeps finds in the programs.
# Installs what building needs when it is missing (the run packages of scripts/deps.sh,
# and dpkg-dev and file for the package).
#   bash scripts/package.sh        then: apt-get install ./trimora_*.deb
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh run
source scripts/lib/install-missing.sh
install_missing dpkg-dev file

export DEB_BUILD_MAINT_OPTIONS=hardening=+all
build=build-package
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTRIMORA_TESTS=OFF \
  -DTRIMORA_BENCHMARKS=OFF "${launcher[@]}" \
  -DCMAKE_CXX_FLAGS="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)" \
  -DCMAKE_EXE_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS)" >/dev/null
cmake --build "$build" -j "$(nproc 2>/dev/null || echo 2)"
rm -rf "$build/package"
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$build/package" >/dev/null
for deb in "$build"/package/trimora_*.deb; do
  cp "$deb" .
  echo "Made $(basename "$deb"):"
  dpkg-deb --field "$deb" Package Version Architecture Depends
done
