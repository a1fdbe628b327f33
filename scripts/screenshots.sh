#!/usr/bin/env bash
# Takes the README's screenshots on a virtual screen of 1280x800 (Xvfb) with a window
# manager (openbox), each window whole with its frame:
#   docs/main-window.png   the main window with a section chosen, Loudness ticked
#   docs/graph-window.png  the graph window on the whole file (View All), its loudness measured
#   docs/timeline.png      both windows: a file's markers, a range dragged on the graph
#   docs/scaled-200.png    the whole screen at twice the scale (QT_SCALE_FACTOR=2)
#   docs/no-sound.png      the main window without a sound output, after Play
#   docs/long-error.png    a missing input with a long path: the status line keeps its end
#   docs/missing-input.png Go with that input: the box names the file
# Starts Trimora on a sample wave file made with sox, with settings of its own. Installs
# what is missing, builds the program, and touches no real settings.
set -euo pipefail
cd "$(dirname "$0")/.."

if [ "${1:-}" != "--on-virtual-screen" ]; then
  bash scripts/deps.sh
  source scripts/lib/install-missing.sh
  install_missing imagemagick xdotool xvfb xauth sox openbox x11-utils
  cmake -S . -B build -G Ninja >/dev/null
  cmake --build build --target trimora
  exec xvfb-run -a -s "-screen 0 1280x800x24" bash "$0" --on-virtual-screen
fi

work="$(mktemp -d)"
app_pid=""
wm_pid=""
stop_app() {
  if [ -n "$app_pid" ]; then kill "$app_pid" 2>/dev/null || true; wait "$app_pid" 2>/dev/null || true; fi
  app_pid=""
}
cleanup() {
  stop_app
  if [ -n "$wm_pid" ]; then kill "$wm_pid" 2>/dev/null || true; wait "$wm_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

# Polls for up to 20 s until the command succeeds.
wait_for() {
  for _ in $(seq 100); do
    if "$@" >/dev/null 2>&1; then return 0; fi
    sleep 0.2
  done
  echo "Timed out waiting for: $*" >&2
  return 1
}
no_window() { ! xdotool search --onlyvisible --name "$1"; }
window() { xdotool search --onlyvisible --name "$1" | head -n 1; }

# A window with the frame the window manager drew around it.
shoot() {
  local id="$1" file="$2" frame
  frame=$(xwininfo -children -id "$id" | sed -n 's/^ *Parent window id: \(0x[0-9a-f]*\).*/\1/p')
  # openbox reparents each window into its frame; the root's direct child is the frame.
  while [ -n "$frame" ] && ! xwininfo -children -id "$frame" | grep -q 'Parent window id: .*(the root window)'; do
    frame=$(xwininfo -children -id "$frame" | sed -n 's/^ *Parent window id: \(0x[0-9a-f]*\).*/\1/p')
  done
  import -window "${frame:-$id}" "$file"
  echo "Wrote $file ($(identify -format '%wx%h' "$file"))"
}

openbox >/dev/null 2>&1 &
wm_pid=$!
sleep 1

# Two phrases of plucked notes with a pause between them, so the envelope has
# something to show.
music="$work/home/you/Music/Recordings"
mkdir -p "$music"
sample="$music/phrases.wav"
sox -n -r 44100 -c 2 -b 16 "$sample" \
  synth 0.8 pluck A2 vol 0.5 : synth 0.8 pluck C3 vol 0.7 : synth 0.8 pluck E3 vol 0.9 : \
  synth 1.6 pluck A3 : synth 0.7 sine 440 vol 0 : synth 0.6 pluck G2 vol 0.6 : \
  synth 0.6 pluck B2 vol 0.8 : synth 0.6 pluck D3 vol 0.7 : synth 2.5 pluck G3 vol 0.9

export XDG_RUNTIME_DIR="$work/runtime"
mkdir -m 700 "$XDG_RUNTIME_DIR"

# Starts Trimora with settings of its own (input, output) and the given audio driver,
# and waits until the splash has gone and the first ticks have loaded the input.
start() {
  local input="$1" output="$2" driver="$3"
  stop_app
  export XDG_CONFIG_HOME="$work/config-$RANDOM"
  mkdir -p "$XDG_CONFIG_HOME/Veltrane"
  # Quoted, as Qt writes them: a comma would otherwise make a list of the value.
  printf '[General]\nEntree="%s"\nSortie="%s"\n' "$input" "$output" >"$XDG_CONFIG_HOME/Veltrane/Trimora.conf"
  SDL_AUDIODRIVER="$driver" build/bin/trimora &
  app_pid=$!
  wait_for xdotool search --onlyvisible --name '^Trimora$'
  main=$(window '^Trimora$')
  wait_for no_window '^Splash$'
  sleep 1
}
click() { xdotool mousemove --window "$1" "$2" "$3" click 1; }

# ---- A section chosen, and the graph of the whole file ----
start "$sample" "$music/second-phrase.wav" dummy
# The second phrase, typed as minutes:seconds into Start at and End at (each field turns
# it into milliseconds when the focus leaves it).
type_into() {
  click "$main" "$1" "$2"
  xdotool key ctrl+a
  xdotool type --delay 20 "$3"
  xdotool key Tab
}
type_into 156 258 0:04.7
type_into 156 282 0:08.9
click "$main" 104 307 # Loudness, which shows its target
sleep 0.5
shoot "$main" docs/main-window.png

click "$main" 232 138 # Graph
wait_for xdotool search --onlyvisible --name '^Graphical View$'
graph=$(window '^Graphical View$')
sleep 1
click "$graph" 387 403 # View All
sleep 2 # the envelope is drawn
click "$graph" 384 371 # Loudness
sleep 2 # measured
shoot "$graph" docs/graph-window.png

# ---- The timeline: the same phrases with three cue markers, a range dragged ----
marked="$music/phrases-marked.wav"
python3 - "$sample" "$marked" <<'PY'
import struct, sys
data = open(sys.argv[1], 'rb').read()
def chunk(tag, body):
    return tag + struct.pack('<I', len(body)) + body + (b'\0' if len(body) % 2 else b'')
points = [(1, 35280, b'Verse'), (2, 105840, b'Chorus'), (3, 171990, b'Coda')]
cue = struct.pack('<I', len(points)) + b''.join(
    struct.pack('<II4sIII', i, p, b'data', 0, 0, p) for i, p, _ in points)
adtl = b'adtl' + b''.join(chunk(b'labl', struct.pack('<I', i) + t + b'\0') for i, _, t in points)
body = data[12:] + chunk(b'cue ', cue) + chunk(b'LIST', adtl)
open(sys.argv[2], 'wb').write(b'RIFF' + struct.pack('<I', len(body) + 4) + b'WAVE' + body)
PY
start "$marked" "$music/chorus.wav" dummy
click "$main" 232 138 # Graph
wait_for xdotool search --onlyvisible --name '^Graphical View$'
graph=$(window '^Graphical View$')
sleep 1
click "$graph" 387 403 # View All
sleep 2
# Drag from about 2.4 s to 3.6 s of the 9 s file on the plot.
eval "$(xdotool getwindowgeometry --shell "$graph")"
plot_left=$((X + 54)); plot_width=$((WIDTH - 64))
xdotool mousemove $((plot_left + plot_width * 24 / 90)) $((Y + 150)) mousedown 1 sleep 0.2 \
  mousemove $((plot_left + plot_width * 30 / 90)) $((Y + 150)) sleep 0.2 \
  mousemove $((plot_left + plot_width * 36 / 90)) $((Y + 150)) sleep 0.2 mouseup 1
sleep 1
import -window root docs/timeline.png
echo "Wrote docs/timeline.png"

# ---- Twice the scale: the graph opens below the player strip, buttons whole ----
export QT_SCALE_FACTOR=2
start "$marked" "$music/chorus.wav" dummy
click "$main" 464 276 # Graph, in the doubled window
wait_for xdotool search --onlyvisible --name '^Graphical View$'
sleep 2
import -window root docs/scaled-200.png
echo "Wrote docs/scaled-200.png"
unset QT_SCALE_FACTOR

# ---- No sound output: SDL's audio cannot start at all ----
start "$sample" "$music/second-phrase.wav" no-such-driver
click "$main" 105 138 # Play
sleep 0.5
shoot "$main" docs/no-sound.png

# ---- A missing input with a long path, then Go ----
missing="$work/home/you/Music/Recordings/Session three, second day/takes kept/input.wav"
start "$missing" "$music/cut.wav" dummy
shoot "$main" docs/long-error.png
click "$main" 40 354 # Go
wait_for xdotool search --onlyvisible --name '^Error$'
sleep 0.5
shoot "$(window '^Error$')" docs/missing-input.png
