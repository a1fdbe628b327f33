#!/usr/bin/env bash
# Builds the fuzz targets with clang (libFuzzer, AddressSanitizer, UndefinedBehavior-
# Sanitizer) in build-fuzz and runs each on a copy of its seed corpus for SECONDS
# (default 20). Prints each target's executions and time; exits non-zero when any target
# found an input that fails, which is kept in build-fuzz/findings/.
#   bash scripts/fuzz.sh            # a short run, as CI does
#   bash scripts/fuzz.sh 600        # ten minutes a target
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-20}

packages=(clang libclang-rt-14-dev cmake ninja-build)
source "$(dirname "${BASH_SOURCE[0]}")/lib/install-missing.sh"
install_missing "${packages[@]}"

cmake -S fuzz -B build-fuzz -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DTRIMORA_FUZZ=ON >/dev/null
cmake --build build-fuzz -j "$(nproc 2>/dev/null || echo 2)"

# The runs grow their corpus: they work on a copy, so the repository keeps its seeds.
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
findings=build-fuzz/findings
mkdir -p "$findings"

failed=()
printf '%-12s %12s %8s %10s %8s\n' target executions seconds "exec/s" "rss MB"
targets=(wave_header cut envelope conversions language_file split_sources pattern metadata info)
# FUZZ_TARGETS="a b" runs only those.
[ -n "${FUZZ_TARGETS:-}" ] && read -r -a targets <<<"$FUZZ_TARGETS"
for target in "${targets[@]}"; do
  corpus="$scratch/$target"
  cp -r "fuzz/corpus/$target" "$corpus"
  dict=(-dict=fuzz/wave.dict)
  [ "$target" = conversions ] && dict=(-dict=fuzz/conversions.dict)
  [ "$target" = language_file ] && dict=()
  [ "$target" = split_sources ] && dict=(-dict=fuzz/conversions.dict)
  [ "$target" = pattern ] && dict=()
  log="$findings/$target.log"
  status=0
  "build-fuzz/fuzz/${target}_fuzzer" "$corpus" "${dict[@]}" -max_total_time="$seconds" \
    -timeout=10 -print_final_stats=1 -artifact_prefix="$findings/$target-" >"$log" 2>&1 || status=$?
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1)
  rss=$(sed -n 's/^stat::peak_rss_mb: *//p' "$log" | tail -1)
  took=$(sed -n 's/^Done [0-9]* runs in \([0-9]*\) second.*/\1/p' "$log" | tail -1)
  printf '%-12s %12s %8s %10s %8s\n' "$target" "${runs:-?}" "${took:-?}" "${rate:-?}" "${rss:-?}"
  if [ "$status" -ne 0 ]; then
    failed+=("$target")
    echo "$target: the fuzzer stopped with status $status; its log is $log:" >&2
    grep -E 'check failed|ERROR|SUMMARY|Test unit written' "$log" >&2 || tail -20 "$log" >&2
  fi
done

if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzzing found failures in: ${failed[*]}" >&2
  exit 1
fi
echo "fuzzing found nothing"
