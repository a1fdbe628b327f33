#!/usr/bin/env bash
# Times trimora-cut on 1 GiB wave files against cp of the whole file and against sox
# cutting the same range, and measures trimora-cut's peak resident memory.
#
#   bash scripts/bench-cut.sh [ROUNDS]     (default 5 rounds; the median is reported)
#
# The inputs (1 GiB of noise each: 16-bit stereo, 24-bit stereo as sox writes it
# (extensible), 32-bit float stereo, all at 44100 Hz) are made once and kept in
# bench-data/ at the top of the repository; the outputs go there too and are removed
# after each run.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
rounds=${1:-5}

source scripts/lib/bench-input.sh
input_s24=$data_dir/noise-1g-s24-stereo-44100.wav
input_f32=$data_dir/noise-1g-f32-stereo-44100.wav
mkdir -p "$data_dir"

SUDO=""; [ "$(id -u)" -eq 0 ] || SUDO="sudo"
need=()
[ -x /usr/bin/time ] || need+=(time)
command -v sox >/dev/null || need+=(sox)
if [ ${#need[@]} -gt 0 ]; then
  echo "Installing: ${need[*]}"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${need[@]}" >/dev/null
fi

# ---- the input, made once -------------------------------------------------------------
make_bench_input
# The wider formats from sox: noise at nine tenths of full scale.
for shape in "s24:6:24:signed-integer" "f32:8:32:floating-point"; do
  IFS=: read -r name frame_bytes bits encoding <<<"$shape"
  file=$data_dir/noise-1g-$name-stereo-44100.wav
  if [ ! -f "$file" ]; then
    echo "Writing $file (1 GiB of noise) ..."
    # The rate before -n makes a length given in samples count output frames.
    sox -R -r 44100 -n -r 44100 -c 2 -b "$bits" -e "$encoding" -t wav "$file.part" \
      synth "$((data_bytes / frame_bytes))s" whitenoise vol 0.9
    mv "$file.part" "$file"
  fi
done

# ---- a release build of the cutter --------------------------------------------------------
build_bench_cutter

# ---- the range: the middle 80 % ------------------------------------------------------------
# For each format: its frame size, its frames, and the cut's times and frames.
declare -A align=([s16]=4 [s24]=6 [f32]=8) frames start_ms end_ms start_frame cut_frames
for f in s16 s24 f32; do
  frames[$f]=$((data_bytes / align[$f]))
  length_ms=$((frames[$f] * 1000 / 44100))
  start_ms[$f]=$((length_ms / 10))
  end_ms[$f]=$((length_ms * 9 / 10))
  # The frames trimora-cut takes for these times (half a frame rounds up), for sox.
  start_frame[$f]=$(((start_ms[$f] * 44100 + 500) / 1000))
  end_frame=$(((end_ms[$f] * 44100 + 500) / 1000))
  cut_frames[$f]=$((end_frame - start_frame[$f]))
done
out=$data_dir/out.wav

names=(cp dd cut cut_align cut_level sox sox_vol cut_s24 cut_s24_level cut_f32 cut_f32_level)
declare -A label=(
  [cp]="cp (whole file)"
  [dd]="dd (the same bytes)"
  [cut]="trimora-cut"
  [cut_align]="trimora-cut --align"
  [cut_level]="trimora-cut -c 0.8 -o 3"
  [sox]="sox trim"
  [sox_vol]="sox -D trim vol 0.8"
  [cut_s24]="trimora-cut, 24-bit"
  [cut_s24_level]="  -c 0.8 -o 3, 24-bit"
  [cut_f32]="trimora-cut, float"
  [cut_f32_level]="  -c 0.8 -o 3, float"
)
rss_file=$data_dir/rss.txt
errors=$data_dir/errors.txt
# Each command runs straight under GNU time, which notes its peak resident memory.
run_one() {
  local measure=(/usr/bin/time -f %M -o "$rss_file")
  case $1 in
    cp) "${measure[@]}" cp "$input" "$out" ;;
    # A plain user-space copy of exactly the bytes the cut copies, 1 MiB at a time.
    dd) "${measure[@]}" dd if="$input" of="$out" bs=1M status=none iflag=skip_bytes,count_bytes \
          skip=$((44 + start_frame[s16] * 4)) count=$((cut_frames[s16] * 4)) ;;
    cut) "${measure[@]}" "$cutter" -q -y "$input" "$out" "${start_ms[s16]}" "${end_ms[s16]}" ;;
    cut_align) "${measure[@]}" "$cutter" -q -y --align "$input" "$out" "${start_ms[s16]}" "${end_ms[s16]}" ;;
    cut_level) "${measure[@]}" "$cutter" -q -y -c 0.8 -o 3 "$input" "$out" "${start_ms[s16]}" "${end_ms[s16]}" ;;
    sox) "${measure[@]}" sox "$input" "$out" trim "${start_frame[s16]}s" "${cut_frames[s16]}s" ;;
    sox_vol) "${measure[@]}" sox -D "$input" "$out" trim "${start_frame[s16]}s" "${cut_frames[s16]}s" vol 0.8 ;;
    cut_s24) "${measure[@]}" "$cutter" -q -y "$input_s24" "$out" "${start_ms[s24]}" "${end_ms[s24]}" ;;
    cut_s24_level) "${measure[@]}" "$cutter" -q -y -c 0.8 -o 3 "$input_s24" "$out" "${start_ms[s24]}" "${end_ms[s24]}" ;;
    cut_f32) "${measure[@]}" "$cutter" -q -y "$input_f32" "$out" "${start_ms[f32]}" "${end_ms[f32]}" ;;
    cut_f32_level) "${measure[@]}" "$cutter" -q -y -c 0.8 -o 3 "$input_f32" "$out" "${start_ms[f32]}" "${end_ms[f32]}" ;;
  esac
}

for f in s16 s24 f32; do
  echo "Input $f: 1 GiB, ${frames[$f]} frames; cutting ${start_ms[$f]} ms to ${end_ms[$f]} ms (${cut_frames[$f]} frames)"
done
echo "$rounds rounds"
cat "$input" "$input_s24" "$input_f32" >/dev/null # into the page cache

declare -A seconds rss
for ((round = 0; round <= rounds; round++)); do
  for name in "${names[@]}"; do
    rm -f "$out"
    sync # the last output's writeback must not land in this command's time
    t0=$(date +%s%N)
    if ! run_one "$name" 2>"$errors"; then
      echo "${label[$name]} failed:" >&2; cat "$errors" >&2; exit 1
    fi
    t1=$(date +%s%N)
    case $name in cut*)
      f=s16; case $name in *s24*) f=s24 ;; *f32*) f=f32 ;; esac
      size=$(stat -c %s "$out")
      # The frames, behind a header of 44 bytes (16-bit) or the input's own fmt chunk;
      # --align puts a JUNK chunk of at most 64 KiB and 8 bytes before the data.
      data=$((cut_frames[$f] * align[$f]))
      slack=200; [ "$name" = cut_align ] && slack=$((200 + 65544))
      if [ "$size" -lt $((44 + data)) ] || [ "$size" -gt $((slack + data)) ]; then
        echo "${label[$name]} wrote $size bytes, expected $data bytes of frames and a header" >&2; exit 1
      fi
    esac
    rm -f "$out"
    [ "$round" -eq 0 ] && continue # the warm-up round is not counted
    seconds[$name]+="$(((t1 - t0) / 1000)) "
    kib=$(tail -n 1 "$rss_file")
    [ "${rss[$name]:-0}" -ge "$kib" ] || rss[$name]=$kib
  done
done
rm -f "$rss_file" "$errors"

# "median min max" of a list of microseconds, in seconds.
stats() { tr ' ' '\n' <<<"$1" | grep . | sort -n |
  awk '{v[NR]=$1} END {printf "%.3f %.3f %.3f", v[int((NR+1)/2)]/1e6, v[1]/1e6, v[NR]/1e6}'; }
read -r cp_median _ <<<"$(stats "${seconds[cp]}")"
read -r dd_median _ <<<"$(stats "${seconds[dd]}")"
read -r cut_median _ <<<"$(stats "${seconds[cut]}")"
cut_ratio=$(awk -v a="$cut_median" -v b="$cp_median" 'BEGIN {printf "%.4f", a / b}')

echo
printf '%-24s %9s %14s %6s %6s %13s   %s\n' "command" "median s" "(min-max)" "x cp" "x dd" "peak RSS MiB" "goal"
for name in "${names[@]}"; do
  read -r median low high <<<"$(stats "${seconds[$name]}")"
  ratio=$(awk -v a="$median" -v b="$cp_median" 'BEGIN {printf "%.2f", a / b}')
  dd_ratio=$(awk -v a="$median" -v b="$dd_median" 'BEGIN {printf "%.2f", a / b}')
  mib=$(awk -v k="${rss[$name]}" 'BEGIN {printf "%.1f", k / 1024}')
  goal=""
  case $name in
    cut | cut_align) goal=$(awk -v r="$ratio" -v m="$mib" 'BEGIN {
           printf "<= 0.90 x cp: %s; RSS < 8 MiB: %s", (r <= 0.90 ? "met" : "MISSED"), (m < 8 ? "met" : "MISSED") }') ;;
    cut_level) goal=$(awk -v r="$ratio" -v m="$mib" 'BEGIN {
           printf "<= 1.10 x cp: %s; RSS < 8 MiB: %s", (r <= 1.10 ? "met" : "MISSED"), (m < 8 ? "met" : "MISSED") }') ;;
    cut_s24|cut_f32) goal=$(awk -v r="$ratio" -v c="$cut_ratio" -v m="$mib" 'BEGIN {
           printf "%.2f x the 16-bit cut; RSS < 8 MiB: %s", r / c, (m < 8 ? "met" : "MISSED") }') ;;
    cut_s24_level|cut_f32_level) goal=$(awk -v r="$ratio" -v m="$mib" 'BEGIN {
           printf "<= 1.50 x cp: %s; RSS < 8 MiB: %s", (r <= 1.50 ? "met" : "MISSED"), (m < 8 ? "met" : "MISSED") }') ;;
  esac
  printf '%-24s %9s %14s %6s %6s %13s   %s\n' "${label[$name]}" "$median" "($low-$high)" "$ratio" \
    "$dd_ratio" "$mib" "$goal"
done
echo "(cp, dd and sox are shown for scale; the goals are trimora-cut's, against cp)"
