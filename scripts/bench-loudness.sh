#!/usr/bin/env bash
# Times trimora-cut --measure on one hour of 24-bit stereo at 48 kHz against ffmpeg's
# ebur128 filter with true peak and against libebur128 on one thread in the same modes
# (bench/loudness_reference.cpp), and measures --measure's peak resident memory; then
# the level change (-c 1.5) of the middle 80 % of the 1 GiB bench input against dd
# copying the same bytes. One run prints the medians and the ratios.
#
#   bash scripts/bench-loudness.sh [ROUNDS]     (default 3 rounds; the median is reported)
#
# The hour (music-like: swept tones and pink noise under a slow tremolo, seeded) is made
# once and kept in bench-data/ beside the 1 GiB input the other benchmarks share.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
rounds=${1:-3}

source scripts/lib/bench-input.sh
hour=$data_dir/music-1h-s24-stereo-48000.wav
make_bench_input
if [ ! -f "$hour" ]; then
  echo "Writing $hour (one hour, 24-bit stereo) ..."
  sox -R -n -r 48000 -c 2 -b 24 "$hour.part.wav" synth 3600 sine 110-1760 pinknoise \
    tremolo 0.13 70 vol -9dB
  mv "$hour.part.wav" "$hour"
fi

build_bench_cutter
build_dir=$(dirname "$(dirname "$cutter")")
cmake --build "$build_dir" --target loudness-reference >/dev/null
reference=$build_dir/bin/loudness-reference

frames=$((data_bytes / 4))
length_ms=$((frames * 1000 / 44100))
start_ms=$((length_ms / 10))
end_ms=$((length_ms * 9 / 10))
start_frame=$(((start_ms * 44100 + 500) / 1000))
cut_frames=$((((end_ms * 44100 + 500) / 1000) - start_frame))
out=$data_dir/out.wav

names=(measure ffmpeg libebur128 level dd)
declare -A label=(
  [measure]="trimora-cut --measure"
  [ffmpeg]="ffmpeg ebur128=peak=true"
  [libebur128]="libebur128, one thread"
  [level]="trimora-cut -c 1.5 (80 %)"
  [dd]="dd bs=1M (the same bytes)"
)
rss_file=$data_dir/rss.txt
errors=$data_dir/errors.txt
run_one() {
  local measure=(/usr/bin/time -f %M -o "$rss_file")
  case $1 in
    measure) "${measure[@]}" "$cutter" -q --measure "$hour" >"$data_dir/measure.txt" ;;
    ffmpeg) "${measure[@]}" ffmpeg -nostats -hide_banner -i "$hour" -af ebur128=peak=true \
              -f null - 2>"$data_dir/ffmpeg.txt" ;;
    libebur128) "${measure[@]}" "$reference" "$hour" >"$data_dir/reference.txt" ;;
    level) "${measure[@]}" "$cutter" -q -y -c 1.5 "$input" "$out" "$start_ms" "$end_ms" ;;
    dd) "${measure[@]}" dd if="$input" of="$out" bs=1M status=none iflag=skip_bytes,count_bytes \
          skip=$((44 + start_frame * 4)) count=$((cut_frames * 4)) ;;
  esac
}

echo "$rounds rounds (and one warm-up); the hour: $(stat -c %s "$hour") bytes"
cat "$input" "$hour" >/dev/null # into the page cache
declare -A seconds rss
for ((round = 0; round <= rounds; round++)); do
  # Each round starts with another command, so none always follows the same one.
  for ((i = 0; i < ${#names[@]}; i++)); do
    name=${names[$(((i + round) % ${#names[@]}))]}
    rm -f "$out"
    sync
    t0=$(date +%s%N)
    if ! run_one "$name" 2>"$errors"; then
      echo "${label[$name]} failed:" >&2; cat "$errors" >&2; exit 1
    fi
    t1=$(date +%s%N)
    rm -f "$out"
    [ "$round" -eq 0 ] && continue
    seconds[$name]+="$(((t1 - t0) / 1000)) "
    kib=$(tail -n 1 "$rss_file")
    [ "${rss[$name]:-0}" -ge "$kib" ] || rss[$name]=$kib
  done
done

echo "trimora-cut --measure: $(tr '\n' ' ' <"$data_dir/measure.txt")"
echo "libebur128:            $(tr '\n' ' ' <"$data_dir/reference.txt")"
echo "ffmpeg:                $(grep -E '^ +(I|LRA|Peak):' "$data_dir/ffmpeg.txt" | tr -s ' ' | tr '\n' ' ')"
rm -f "$rss_file" "$errors" "$data_dir/measure.txt" "$data_dir/reference.txt" "$data_dir/ffmpeg.txt"

stats() { tr ' ' '\n' <<<"$1" | grep . | sort -n |
  awk '{v[NR]=$1} END {printf "%.3f %.3f %.3f", v[int((NR+1)/2)]/1e6, v[1]/1e6, v[NR]/1e6}'; }
declare -A median
for name in "${names[@]}"; do
  read -r median[$name] _ <<<"$(stats "${seconds[$name]}")"
done
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.3f", a / b}'; }

echo
printf '%-28s %9s %16s %13s\n' "command" "median s" "(min-max)" "peak RSS MiB"
for name in "${names[@]}"; do
  read -r m low high <<<"$(stats "${seconds[$name]}")"
  printf '%-28s %9s %16s %13s\n' "${label[$name]}" "$m" "($low-$high)" \
    "$(awk -v k="${rss[$name]}" 'BEGIN {printf "%.1f", k / 1024}')"
done
echo
met() { awk -v r="$1" -v g="$2" 'BEGIN {print (r <= g ? "met" : "MISSED")}'; }
r=$(ratio "${median[measure]}" "${median[ffmpeg]}")
echo "--measure / ffmpeg:        $r   (goal <= 0.33: $(met "$r" 0.33))"
r=$(ratio "${median[measure]}" "${median[libebur128]}")
echo "--measure / libebur128:    $r   (goal <= 0.55: $(met "$r" 0.55))"
mib=$(awk -v k="${rss[measure]}" 'BEGIN {printf "%.1f", k / 1024}')
echo "--measure peak RSS:        $mib MiB   (goal < 32 MiB: $(met "$mib" 31.99))"
r=$(ratio "${median[level]}" "${median[dd]}")
echo "-c 1.5 / dd:               $r   (goal <= 1.15: $(met "$r" 1.15))"
