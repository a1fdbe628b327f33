#include "engine/cut.h"

#include "engine/failure.h"
#include "engine/range_writer.h"
#include "engine/wave_file.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace trimora {

std::atomic<bool> cut_running{false};

std::int64_t round_half_up(double value) {
    if (std::isnan(value)) return 0;
    const double rounded = std::floor(value + 0.5);
    constexpr double kLimit = 9223372036854775807.0; // 2^63, the first value out of range
    if (rounded >= kLimit) return std::numeric_limits<std::int64_t>::max();
    if (rounded < -kLimit) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(rounded);
}

std::uint64_t cut_section(const std::string& input_path, const std::string& output_path,
                          std::int32_t start_ms, std::int32_t end_ms, bool change_level,
                          double coefficient, std::int32_t offset, const OutputOptions& extras) {
    // A cancel that came before the first frame (Ctrl+C during the analysis for
    // Normalise) leaves everything as it was.
    if (!cut_running) return 0;
    // Every refusal comes before the output is touched: the input is opened, its header
    // read and the range checked first.
    if (end_ms < start_ms) show_and_raise("End must be greater than Start", "Error", kInvalidTime);
    set_program_name("Trimora");
    // This cut's own files: a failure elsewhere (a plot drawn in our event pump) leaves
    // them open, and ours leaves everyone else's.
    const StreamOwner streams;
    WaveFile input;
    wave_open_read(input, input_path);
    const std::int64_t start = ms_to_frame(start_ms, input.sample_rate);
    const std::int64_t end = ms_to_frame(end_ms, input.sample_rate);
    if (start < 0 || start > static_cast<std::int64_t>(input.frame_count)) fail(kInvalidTime);

    RangeJob job;
    RangeOutput& output = job.outputs.emplace_back();
    output.start = static_cast<std::uint64_t>(start);
    output.end = static_cast<std::uint64_t>(
        std::min<std::int64_t>(end, static_cast<std::int64_t>(input.frame_count)));
    output.file = output_path;
    output.level = {change_level, coefficient, offset};
    output.options = extras;
    const RangeOutcome outcome = write_ranges(input, job).front();
    close_stream(input.stream);
    if (outcome.end == RangeEnd::Failed) throw EngineError(outcome.error, outcome.error_kind);
    // A file that came under the output's name during the cut was kept: as a declined
    // question keeps one.
    if (outcome.end == RangeEnd::Kept) cut_running = false;
    return outcome.clipped;
}

} // namespace trimora
