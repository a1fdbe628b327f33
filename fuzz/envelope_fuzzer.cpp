// The envelope pass over a fuzzed input file. Input: five control bytes, then the file.
//   0-1  start in ms, signed 16-bit little-endian
//   2-3  end in ms, signed 16-bit little-endian
//   4    the number of points, signed
// The pass either refuses the header as the parser does, or ends with status 1 or -1
// having drawn only points inside the range, and it never leaves its input open.
#include "engine/cut.h"
#include "engine/envelope.h"
#include "engine/failure.h"
#include "engine/wave_file.h"
#include "fuzz/fuzz_support.h"

#include <algorithm>
#include <cmath>

using namespace trimora;
using namespace trimora::fuzz;

namespace {
FileTarget target;

// Draws nothing; keeps what a check needs.
class Sink final : public EnvelopeSink {
  public:
    void started(double, double) override { ++starts; }
    void add_pair(double x, std::int32_t minimum, std::int32_t maximum) override {
        ++pairs;
        lowest_x = std::min(lowest_x, x);
        highest_x = std::max(highest_x, x);
        FUZZ_CHECK(minimum <= 0 && maximum >= 0 && minimum >= -32768 && maximum <= 32767,
                   "pair %d..%d", minimum, maximum);
    }
    void ended() override { ++ends; }

    int starts = 0;
    int ends = 0;
    int pairs = 0;
    double lowest_x = INFINITY;
    double highest_x = -INFINITY;
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const Split in = split(data, size, 5);
    const std::int32_t start_ms = le16s(in.control);
    const std::int32_t end_ms = le16s(in.control + 2);
    const std::int32_t points = static_cast<std::int8_t>(in.control[4]);
    const int descriptors_before = open_descriptors();
    write_bytes(target.input, in.file, in.file_size);

    // The header as the parser sees it: the pass must agree with it.
    WaveFile wave;
    int header_kind = 0;
    try {
        wave_open_read(wave, target.input);
        close_stream(wave.stream);
    } catch (const EngineError& e) {
        header_kind = e.kind();
    }

    Sink sink;
    EnvelopeResult result;
    int kind = 0;
    try {
        result = envelope_pass(sink, target.input, start_ms, end_ms, points);
    } catch (const EngineError& e) {
        kind = e.kind();
    }
    FUZZ_CHECK(open_streams().empty(), "%zu streams left open", open_streams().size());
    FUZZ_CHECK(open_descriptors() == descriptors_before, "a descriptor was left open");

    if (points < 1) {
        FUZZ_CHECK(kind == 0 && result.status == -1 && sink.starts == 0, "%d points made a pass",
                   points);
        return 0;
    }
    FUZZ_CHECK(kind == header_kind, "kind %d where the header gives %d", kind, header_kind);
    if (kind != 0) {
        FUZZ_CHECK(sink.starts == 0 && sink.pairs == 0, "a refused file was drawn");
        return 0;
    }
    FUZZ_CHECK(sink.starts == 1 && sink.ends == 1, "started %d times, ended %d times", sink.starts,
               sink.ends);
    FUZZ_CHECK(result.status == 1 || result.status == -1, "status %d", result.status);
    // A range of fewer frames than points is drawn with one point per frame (at least one).
    const std::int64_t first = ms_to_frame(start_ms, wave.sample_rate);
    const std::int64_t last = ms_to_frame(end_ms, wave.sample_rate);
    const std::int64_t span = last - first;
    const std::int64_t wanted =
        span >= 0 && span < points ? std::max<std::int64_t>(span, 1) : std::int64_t{points};
    FUZZ_CHECK(sink.pairs <= wanted, "%d pairs for %lld points", sink.pairs,
               static_cast<long long>(wanted));
    if (result.status == 1)
        FUZZ_CHECK(sink.pairs == wanted, "%d pairs of %lld", sink.pairs,
                   static_cast<long long>(wanted));

    // Every point lies between the range's two frames, give or take the one frame a point
    // reads at the least: a point whose start rounds toward zero from before the first
    // frame, or one of an empty or reversed range shorter than the points, reads one frame
    // and is shown at that frame's end.
    if (sink.pairs > 0) {
        const double frame_ms = 1000.0 / wave.sample_rate;
        const double low = static_cast<double>(std::min(first, last)) * frame_ms;
        const double high = static_cast<double>(std::max(first, last) + 1) * frame_ms;
        FUZZ_CHECK(sink.lowest_x >= low && sink.highest_x <= high,
                   "points from %g to %g ms for a range of %g to %g ms", sink.lowest_x,
                   sink.highest_x, low, high);
    }
    if (result.coefficient)
        FUZZ_CHECK(std::isfinite(*result.coefficient) && *result.coefficient > 0, "coefficient %g",
                   *result.coefficient);
    if (result.offset) FUZZ_CHECK(std::fabs(*result.offset) < 5000, "offset %g", *result.offset);
    return 0;
}
