# Sourced by the benchmark scripts, from the top of the repository with root set: the
# 1 GiB 16-bit stereo noise they share in bench-data/, and a release build of the cutter.
data_dir=$root/bench-data
input=$data_dir/noise-1g-s16-stereo-44100.wav
data_bytes=$((1 << 30))

# Writes the input unless it is there at its full size.
make_bench_input() {
  mkdir -p "$data_dir"
  if [ ! -f "$input" ] || [ "$(stat -c %s "$input")" -ne $((data_bytes + 44)) ]; then
    echo "Writing $input (1 GiB of noise) ..."
    # Written under another name first, so a run broken off midway leaves nothing cached.
    python3 - "$input.part" "$data_bytes" <<'EOF'
import os, struct, sys
path, size = sys.argv[1], int(sys.argv[2])
rate, align, bits = 44100, 4, 16
header = struct.pack("<4sI4s4sIHHIIHH4sI", b"RIFF", size + 36, b"WAVE", b"fmt ", 16, 1, 2,
                     rate, rate * align, align, bits, b"data", size)
with open(path, "wb") as f:
    f.write(header)
    block = 8 << 20
    for _ in range(size // block):
        f.write(os.urandom(block))
EOF
    mv "$input.part" "$input"
  fi
}

# Builds trimora-cut optimised and sets cutter to it.
build_bench_cutter() {
  local build=build
  if [ -f build/CMakeCache.txt ] && ! grep -q '^CMAKE_BUILD_TYPE:STRING=Release$' build/CMakeCache.txt; then
    build=build-release # build/ is not optimised; time the optimised program only
  fi
  [ -f "$build/CMakeCache.txt" ] || cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$build" --target trimora-cut >/dev/null
  cutter=$root/$build/bin/trimora-cut
}
