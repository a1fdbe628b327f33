#!/usr/bin/env bash
# Times trimora-cut --split of a 1 GiB wave file into 20 pieces against cp of the whole
# file, in one run, and prints the ratio (the goal: at most 1.10 x cp).
#
#   bash scripts/bench-split.sh [ROUNDS]     (default 5 rounds)
#
# Each row gives the median and the fastest run, each against cp's: on a virtual machine
# the page cache's own work (allocating large pages) varies from run to run by more than
# the commands differ, and the fastest runs show what the copy itself costs.
#
# The input is the one scripts/bench-cut.sh makes and keeps in bench-data/ (1 GiB of
# noise, 16-bit stereo, 44100 Hz); it is made here when it is missing. The pieces go to
# bench-data/split/ and are removed after each run.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
rounds=${1:-5}

source scripts/lib/bench-input.sh
pieces_dir=$data_dir/split
make_bench_input

build_bench_cutter

# Twenty pieces of the whole file, one start a line as frame numbers: where they fall;
# moved down to a multiple of 1024 frames, where the data of every piece lies at the same
# place within a 4 KiB block as in the input (its 44-byte header is the input's); and where
# they fall with --align, whose JUNK chunk puts the data there.
frames=$((data_bytes / 4))
times=$data_dir/split-times.txt
aligned=$data_dir/split-times-aligned.txt
: >"$times"
: >"$aligned"
for ((i = 0; i < 20; i++)); do
  echo "$((frames / 20 * i))s piece $i" >>"$times"
  echo "$((frames / 20 * i / 1024 * 1024))s piece $i" >>"$aligned"
done
out=$data_dir/whole.wav

run_one() {
  case $1 in
    cp) cp "$input" "$out" ;;
    split) "$cutter" --split "$times" -q -y "$input" "$pieces_dir/%2n.wav" 2>/dev/null ;;
    split_aligned) "$cutter" --split "$aligned" -q -y "$input" "$pieces_dir/%2n.wav" 2>/dev/null ;;
    split_align) "$cutter" --split "$times" --align -q -y "$input" "$pieces_dir/%2n.wav" 2>/dev/null ;;
  esac
}

echo "Input: 1 GiB, $frames frames; 20 pieces; $rounds rounds"
cat "$input" >/dev/null # into the page cache
declare -A seconds
names=(cp split split_aligned split_align)
for ((round = 0; round <= rounds; round++)); do
  # Each round starts with another command: on a virtual machine the first large write
  # after a pause is often the slow one, and that should not always fall on the same row.
  for ((k = 0; k < ${#names[@]}; k++)); do
    name=${names[(round + k) % ${#names[@]}]}
    rm -rf "$out" "$pieces_dir"
    mkdir -p "$pieces_dir"
    sync
    t0=$(date +%s%N)
    run_one "$name"
    t1=$(date +%s%N)
    if [ "$name" = split ]; then
      total=$(cat "$pieces_dir"/*.wav | wc -c)
      if [ "$total" -ne $((data_bytes + 20 * 44)) ]; then
        echo "the split wrote $total bytes, expected $((data_bytes + 20 * 44))" >&2; exit 1
      fi
    fi
    [ "$(ls "$pieces_dir" | wc -l)" -eq $([ "$name" = cp ] && echo 0 || echo 20) ] ||
      { echo "$name: wrong number of pieces" >&2; exit 1; }
    rm -rf "$out" "$pieces_dir"
    [ "$round" -eq 0 ] && continue # the warm-up round is not counted
    seconds[$name]+="$(((t1 - t0) / 1000)) "
  done
done

median() { tr ' ' '\n' <<<"$1" | grep . | sort -n | awk '{v[NR]=$1} END {printf "%.3f", v[int((NR+1)/2)]/1e6}'; }
fastest() { tr ' ' '\n' <<<"$1" | grep . | sort -n | awk 'NR == 1 {printf "%.3f", $1/1e6}'; }
cp_median=$(median "${seconds[cp]}")
cp_fastest=$(fastest "${seconds[cp]}")
echo
printf '%-44s %9s %6s %9s %6s   %s\n' "command" "median s" "x cp" "fastest" "x cp" "goal (median)"
printf '%-44s %9s %6s %9s %6s\n' "cp (whole file)" "$cp_median" "1.00" "$cp_fastest" "1.00"
declare -A label=([split]="trimora-cut --split (20 pieces)"
  [split_aligned]="  the same, starts on 1024-frame multiples"
  [split_align]="  the same, --align")
for name in split split_aligned split_align; do
  m=$(median "${seconds[$name]}")
  ratio=$(awk -v a="$m" -v b="$cp_median" 'BEGIN {printf "%.2f", a / b}')
  f=$(fastest "${seconds[$name]}")
  fastest_ratio=$(awk -v a="$f" -v b="$cp_fastest" 'BEGIN {printf "%.2f", a / b}')
  printf '%-44s %9s %6s %9s %6s   %s\n' "${label[$name]}" "$m" "$ratio" "$f" "$fastest_ratio" \
    "$(awk -v r="$ratio" 'BEGIN {print "<= 1.10 x cp: " (r <= 1.10 ? "met" : "MISSED")}')"
done
