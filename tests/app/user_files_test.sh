#!/usr/bin/env bash
# A system-wide install: the program's folder takes no files from the user, so the
# language file and the debug log go to the user's data folder ($XDG_DATA_HOME/Trimora/,
# else ~/.local/share/Trimora/), and a translation put beside the program is read from
# there until the user has a file of their own. As root the program runs as the user
# nobody (root may write anywhere); as an ordinary user its folder is made read-only.
# Usage: user_files_test.sh BUILD_DIR
set -uo pipefail
build="$1"
work=$(mktemp -d)
chmod 755 "$work"
trap 'chmod -R u+w "$work"; rm -rf "$work"' EXIT
prefix="$work/prefix"
cmake --install "$build" --prefix "$prefix" >/dev/null || exit 1
program_folder="$prefix/lib/trimora"
# A translator's file beside the installed program: the window reads its caption.
printf 'Go;TBitBtn;&Go;Start the cut now\r\n' >"$program_folder/Form1.lng"
chmod -R a+rX,go-w "$prefix"

run_as=()
if [ "$(id -u)" -eq 0 ]; then
  run_as=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
  user=nobody
else
  chmod -R a-w "$program_folder"
  user=$(id -un)
fi

failed=0
fail() { echo "FAIL: $*"; failed=1; }

# run_window HOME DATA_HOME_OR_EMPTY: starts the installed window as the user with the
# Debug setting on, until both files are in the folder they should be in (or 30 s pass).
run_window() {
  local home=$1 data_home=$2 expected=$3
  mkdir -p "$home/config/Veltrane" "$home/runtime"
  printf '[General]\nDebug=1\n' >"$home/config/Veltrane/Trimora.conf"
  chmod 700 "$home/runtime"
  [ "$user" = nobody ] && chown -R nobody:nogroup "$home"
  local environment=(HOME="$home" XDG_CONFIG_HOME="$home/config" XDG_RUNTIME_DIR="$home/runtime"
    QT_QPA_PLATFORM=offscreen SDL_AUDIODRIVER=dummy)
  [ -n "$data_home" ] && environment+=(XDG_DATA_HOME="$data_home")
  "${run_as[@]}" env -u XDG_DATA_HOME "${environment[@]}" "$prefix/bin/trimora" \
    >"$home/out.txt" 2>&1 &
  local pid=$! waited=0
  until grep -q Ready "$expected/trimora.dbg" 2>/dev/null && [ -s "$expected/Form1.lng" ]; do
    if ! kill -0 $pid 2>/dev/null || [ $waited -ge 300 ]; then
      fail "no Form1.lng and trimora.dbg with Ready in $expected after $((waited / 10)) s"
      cat "$home/out.txt"
      break
    fi
    sleep 0.1
    waited=$((waited + 1))
  done
  kill $pid 2>/dev/null
  wait $pid 2>/dev/null
  grep -q 'Start the cut now' "$expected/Form1.lng" 2>/dev/null ||
    fail "$expected/Form1.lng does not carry the translation beside the program"
  [ "$(stat -c %a "$expected")" = 700 ] || fail "$expected is not private to the user"
}

run_window "$work/home1" "$work/home1/xdg" "$work/home1/xdg/Trimora"
run_window "$work/home2" "" "$work/home2/.local/share/Trimora"
# The program's folder holds what was installed and the translator's file, nothing more.
left=$(ls "$program_folder" | tr '\n' ' ')
[ "$left" = "Form1.lng trimora trimora-cut trimora.LIC " ] || fail "the program's folder holds: $left"

[ $failed -eq 0 ] && echo "as $user, the language file and the debug log live in the user's data folder"
exit $failed
