#!/usr/bin/env bash
# Takes the README's screenshots, docs/main-window.png and docs/graph-window.png, on a
# virtual screen (Xvfb): starts Trimora on a sample wave file made with sox, waits for the
# splash screen to go, shoots the main window, presses Graph and shoots the graph window.
# Installs what is missing, builds the program, and touches no real settings.
set -euo pipefail
cd "$(dirname "$0")/.."

if [ "${1:-}" != "--on-virtual-screen" ]; then
  bash scripts/deps.sh
  source scripts/lib/install-missing.sh
  install_missing imagemagick xdotool xvfb xauth sox
  cmake -S . -B build -G Ninja >/dev/null
  cmake --build build --target trimora
  exec xvfb-run -a -s "-screen 0 1024x768x24" bash "$0" --on-virtual-screen
fi

work="$(mktemp -d)"
app_pid=""
cleanup() {
  if [ -n "$app_pid" ]; then kill "$app_pid" 2>/dev/null || true; wait "$app_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

# Two phrases of plucked notes with a pause between them, so the envelope has
# something to show.
mkdir -p "$work/home/you/Music/Recordings"
sample="$work/home/you/Music/Recordings/phrases.wav"
sox -n -r 44100 -c 2 -b 16 "$sample" \
  synth 0.8 pluck A2 vol 0.5 : synth 0.8 pluck C3 vol 0.7 : synth 0.8 pluck E3 vol 0.9 : \
  synth 1.6 pluck A3 : synth 0.7 sine 440 vol 0 : synth 0.6 pluck G2 vol 0.6 : \
  synth 0.6 pluck B2 vol 0.8 : synth 0.6 pluck D3 vol 0.7 : synth 2.5 pluck G3 vol 0.9

# Settings of our own, pointing the input field at the sample.
export XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work/runtime" SDL_AUDIODRIVER=dummy
mkdir -p "$XDG_CONFIG_HOME/Veltrane"
mkdir -m 700 "$XDG_RUNTIME_DIR"
printf '[General]\nEntree=%s\nSortie=%s\n' "$sample" "$work/home/you/Music/Recordings/second-phrase.wav" >"$XDG_CONFIG_HOME/Veltrane/Trimora.conf"

build/bin/trimora &
app_pid=$!

# Polls for up to 20 s until the command succeeds.
wait_for() {
  for _ in $(seq 100); do
    if "$@" >/dev/null 2>&1; then return 0; fi
    sleep 0.2
  done
  echo "Timed out waiting for: $*" >&2
  return 1
}
no_window() { ! xdotool search --name "$1"; }

wait_for xdotool search --onlyvisible --name '^Trimora$'
main=$(xdotool search --onlyvisible --name '^Trimora$' | head -n 1)
wait_for no_window '^Splash$'
sleep 1 # the first ticks load the sample

# A section to cut: the second phrase, typed as minutes:seconds into Start at and End at
# (each field turns it into milliseconds when the focus leaves it).
type_into() {
  xdotool mousemove --window "$main" "$1" "$2" click 1
  xdotool key ctrl+a
  xdotool type --delay 20 "$3"
  xdotool key Tab
}
type_into 156 258 0:04.7
type_into 156 282 0:08.9
sleep 0.5
import -window "$main" docs/main-window.png

# Graph, then View All for the whole file; the buttons at their places in the windows.
xdotool mousemove --window "$main" 232 138 click 1
wait_for xdotool search --onlyvisible --name '^Graphical View$'
graph=$(xdotool search --onlyvisible --name '^Graphical View$' | head -n 1)
sleep 1
xdotool mousemove --window "$graph" 387 403 click 1
sleep 2 # the envelope is drawn
import -window "$graph" docs/graph-window.png
echo "Wrote docs/main-window.png and docs/graph-window.png"
