#!/usr/bin/env bash
# The instant cut: trimora-cut --align of the middle 80 % of a 2 GiB wave file on a
# copy-on-write file system, against cp --reflink=never of the whole file, with the
# blocks each one adds (df). Needs root: it makes an XFS image with reflink on
# (mkfs.xfs -m reflink=1), mounts it through a loop device, and removes it at the end.
#
#   bash scripts/bench-reflink.sh [ROUNDS]     (default 3 rounds; the median is reported)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
rounds=${1:-3}
if [ "$(id -u)" -ne 0 ]; then echo "bench-reflink.sh: needs root to mount an image" >&2; exit 1; fi
command -v mkfs.xfs >/dev/null || { echo "bench-reflink.sh: mkfs.xfs (xfsprogs) is missing" >&2; exit 1; }

build=build
if [ -f build/CMakeCache.txt ] && ! grep -q '^CMAKE_BUILD_TYPE:STRING=Release$' build/CMakeCache.txt; then
  build=build-release
fi
[ -f "$build/CMakeCache.txt" ] || cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target trimora-cut >/dev/null
cutter=$root/$build/bin/trimora-cut

data_dir=$root/bench-data
mkdir -p "$data_dir"
image=$data_dir/xfs-reflink.img
mnt=$(mktemp -d)
cleanup() { umount "$mnt" 2>/dev/null || true; rmdir "$mnt" 2>/dev/null || true; rm -f "$image"; }
trap cleanup EXIT
truncate -s 8G "$image"
mkfs.xfs -q -f -m reflink=1 "$image"
mount -o loop "$image" "$mnt"
echo "File system: $(findmnt -n -o FSTYPE,SOURCE "$mnt"), made with mkfs.xfs -m reflink=1 on an 8 GiB sparse image"

input=$mnt/in.wav
data_bytes=$((2 << 30))
python3 - "$input" "$data_bytes" <<'PY'
import os, struct, sys
path, size = sys.argv[1], int(sys.argv[2])
rate, align = 44100, 4
with open(path, "wb") as f:
    f.write(struct.pack("<4sI4s4sIHHIIHH4sI", b"RIFF", size + 36, b"WAVE", b"fmt ", 16, 1, 2,
                        rate, rate * align, align, 16, b"data", size))
    block = os.urandom(8 << 20)
    for _ in range(size // len(block)):
        f.write(block)
PY
sync
frames=$((data_bytes / 4))
length_ms=$((frames * 1000 / 44100))
start_ms=$((length_ms / 10))
end_ms=$((length_ms * 9 / 10))
out=$mnt/out.wav
used() { sync; df -B1 --output=used "$mnt" | tail -n 1; }

declare -A seconds grown
for ((round = 1; round <= rounds; round++)); do
  for name in cp align; do
    rm -f "$out"; sync
    before=$(used)
    t0=$(date +%s%N)
    case $name in
      cp) cp --reflink=never "$input" "$out" ;;
      align) "$cutter" -q -y --align "$input" "$out" "$start_ms" "$end_ms" 2>/dev/null ;;
    esac
    t1=$(date +%s%N)
    grown[$name]=$(($(used) - before))
    seconds[$name]+="$(((t1 - t0) / 1000)) "
  done
done
rm -f "$out"

median() { tr ' ' '\n' <<<"$1" | grep . | sort -n | awk '{v[NR]=$1} END {printf "%.4f", v[int((NR+1)/2)]/1e6}'; }
cp_s=$(median "${seconds[cp]}")
align_s=$(median "${seconds[align]}")
printf '%-34s %10s %14s\n' "command" "median s" "new blocks MiB"
printf '%-34s %10s %14s\n' "cp --reflink=never (whole file)" "$cp_s" "$((grown[cp] >> 20))"
printf '%-34s %10s %14s\n' "trimora-cut --align (middle 80 %)" "$align_s" "$((grown[align] >> 20))"
awk -v a="$align_s" -v c="$cp_s" 'BEGIN {
  r = a / c; printf "ratio %.4f x cp; goal < 0.05: %s\n", r, (r < 0.05 ? "met" : "MISSED") }'
