#!/usr/bin/env bash
# Both programs answer --version with the project's version and --help with their usage,
# on a terminal without a display; the manual pages carry the same version and render
# without a warning from man. Usage: versions_test.sh BUILD_DIR VERSION
set -uo pipefail
build="$1" version="$2"
failed=0
fail() { echo "FAIL: $*"; failed=1; }

programs=(trimora-cut)
[ -x "$build/bin/trimora" ] && programs+=(trimora)
for program in "${programs[@]}"; do
  # No display of any kind: the window program must not try to open one.
  out=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$build/bin/$program" --version 2>&1)
  [ "$out" = "$program $version" ] || fail "$program --version printed '$out', not '$program $version'"
  out=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$build/bin/$program" --help 2>&1)
  status=$?
  [ $status -eq 0 ] && [[ "$out" == "Usage: $program "* ]] ||
    fail "$program --help exited with $status and printed: ${out:0:200}"

  page="$build/man/$program.1"
  head=$(grep -m1 '^\.TH' "$page")
  [[ "$head" == *"\"Trimora $version\""* ]] || fail "$page says '$head', not Trimora $version"
  if command -v man >/dev/null; then
    warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "$page" 2>&1 >/dev/null)
    [ -z "$warnings" ] || fail "man warns about $page: $warnings"
  else
    echo "man is not installed: the pages' rendering is not checked"
  fi
done
[ $failed -eq 0 ] && echo "--version, --help and the manual pages agree on $version"
exit $failed
