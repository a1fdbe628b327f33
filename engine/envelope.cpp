#include "engine/envelope.h"

#include "engine/cut.h"
#include "engine/failure.h"
#include "engine/os_file.h"
#include "engine/sample_decoder.h"
#include "engine/wave_file.h"
#include "platform/core/conversions.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace trimora {

namespace {

// The value of each of count decoded frames: the mean of its channels in 16-bit units
// (the decoder's full scale of 1 made 32768), truncated toward zero and clamped.
void frame_values(const double* samples, std::size_t count, std::uint32_t channels,
                  std::int32_t* values) {
    for (std::size_t f = 0; f < count; ++f) {
        double sum = 0;
        for (std::uint32_t c = 0; c < channels; ++c)
            sum += samples[f * channels + c] * 32768.0;
        const double mean = std::trunc(sum / channels);
        values[f] =
            std::isnan(mean) ? 0 : static_cast<std::int32_t>(std::clamp(mean, -32768.0, 32767.0));
    }
}

} // namespace

std::int32_t frame_value(const unsigned char* frame, const WaveFormat& format) {
    std::vector<double> samples(format.channels);
    decode_samples(frame, 1, format, samples.data());
    std::int32_t value = 0;
    frame_values(samples.data(), 1, format.channels, &value);
    return value;
}

namespace {

bool still_open(std::FILE* stream) {
    const auto& streams = open_streams();
    return std::find(streams.begin(), streams.end(), stream) != streams.end();
}

// Calls ended() and closes the pass's stream however the pass leaves.
class PassGuard {
  public:
    PassGuard(EnvelopeSink& sink, WaveFile& wave) : sink_(sink), wave_(wave) {}
    ~PassGuard() {
        if (started_) sink_.ended();
        close_stream(wave_.stream);
    }
    void start(double start_ms, double end_ms) {
        sink_.started(start_ms, end_ms);
        started_ = true;
    }

  private:
    EnvelopeSink& sink_;
    WaveFile& wave_;
    bool started_ = false;
};

} // namespace

namespace {

// The pass over frames [start_frame, end_frame] of an open input, once the sink has
// started.
EnvelopeResult run_pass(EnvelopeSink& sink, WaveFile& wave, std::int64_t start_frame,
                        std::int64_t end_frame, std::int32_t points) {
    EnvelopeResult result;
    const double frame_ms = 1000.0 / wave.sample_rate;
    const std::int64_t span = end_frame - start_frame;
    // A range of fewer frames than points gets one point per frame (at least one): every
    // point reads the frames its x stands for, and no frame after the range.
    if (span >= 0 && span < points)
        points = static_cast<std::int32_t>(std::max<std::int64_t>(span, 1));
    std::int64_t frames_per_point = span / points;
    if (frames_per_point == 0) frames_per_point = 1;
    // A range that ends before it starts has nothing to read.
    const std::int64_t read_limit = span < 0 ? 0 : std::min(kEnvelopeReadLimit, frames_per_point);

    // Where the stream stands, counted in frames from the first frame. Frames before the
    // first one are never read: a point there stays empty.
    std::int64_t read_position = start_frame;
    std::vector<unsigned char> buffer(static_cast<std::size_t>(kEnvelopeReadLimit) *
                                      wave.block_align);
    std::vector<double> samples(static_cast<std::size_t>(kEnvelopeReadLimit) *
                                wave.format.channels);
    std::vector<std::int32_t> values(static_cast<std::size_t>(kEnvelopeReadLimit));

    double centre_sum = 0;
    std::int32_t centre_count = 0;
    std::int32_t peak = 0;

    for (std::int32_t i = 0; i < points && !sink.plot_done(); ++i) {
        const auto point_start = static_cast<std::int64_t>(
            std::trunc(static_cast<double>(i) * static_cast<double>(span) / points +
                       static_cast<double>(start_frame)));
        if (i % kEnvelopePumpStep == 0) {
            sink.pump();
            // Only a failure reported in the pump outside any operation of its own (a cut
            // has its own) closes our stream: then there is nothing more to read.
            if (!still_open(wave.stream)) return result;
            if (sink.plot_done()) break;
        }
        if (point_start > read_position) read_position = point_start;

        std::int64_t count = read_position >= 0 ? read_limit : 0;
        std::int32_t minimum = 0;
        std::int32_t maximum = 0;
        if (count > 0) {
            if (wave.position != wave.data_start + read_position * wave.block_align)
                seek_frame(wave, read_position);
            const std::uint32_t got =
                read_frames(wave, buffer.data(), static_cast<std::uint32_t>(count));
            decode_samples(buffer.data(), got, wave.format, samples.data());
            frame_values(samples.data(), got, wave.format.channels, values.data());
            for (std::uint32_t f = 0; f < got; ++f) {
                minimum = std::min(minimum, values[f]);
                maximum = std::max(maximum, values[f]);
            }
            read_position += got;
            if (got < count) {
                try {
                    fail(kReadError);
                } catch (const Exception&) {
                    return result; // reported to the user; the points so far stay
                }
            }
        } else {
            count = 0;
        }
        const double x = static_cast<double>(point_start + count) * frame_ms;
        try {
            sink.add_pair(x, minimum, maximum);
            const std::int32_t centre = (maximum + minimum) / 2;
            if (std::abs(centre) < 5000) {
                centre_sum += centre;
                ++centre_count;
            }
            peak = std::max({peak, maximum, std::abs(minimum)});
        } catch (const Exception&) {
            // A point the chart refused is left out; the pass goes on.
        }
    }
    result.status = 1;
    if (sink.plot_done()) {
        result.superseded = true;
        return result;
    }
    if (peak > 0) result.coefficient = 30000.0 / peak;
    if (centre_count > 0) result.offset = -(centre_sum / centre_count);
    return result;
}

} // namespace

EnvelopeResult envelope_pass(EnvelopeSink& sink, const std::string& path, std::int32_t start_ms,
                             std::int32_t end_ms, std::int32_t points) {
    if (points < 1) return {};
    set_program_name("Ondalux");

    // The pass's own stream: its failure leaves a cut it runs inside untouched.
    const StreamOwner streams;
    WaveFile wave;
    wave_open_read(wave, path);
    PassGuard guard(sink, wave);
    guard.start(start_ms, end_ms);
    return run_pass(sink, wave, ms_to_frame(start_ms, wave.sample_rate),
                    ms_to_frame(end_ms, wave.sample_rate), points);
}

EnvelopeResult suggest_for_range(WaveFile& input, std::int64_t start, std::int64_t end) {
    EnvelopeSink quiet;
    return run_pass(quiet, input, start, end, kSuggestionPoints);
}

EnvelopeResult suggest_for_range(const std::string& path, std::int32_t start_ms,
                                 std::int32_t end_ms) {
    const StreamOwner streams;
    WaveFile wave;
    wave_open_read(wave, path);
    const EnvelopeResult result = suggest_for_range(wave, ms_to_frame(start_ms, wave.sample_rate),
                                                    ms_to_frame(end_ms, wave.sample_rate));
    close_stream(wave.stream);
    return result;
}

LevelChange suggested_level(const EnvelopeResult& suggestion, LevelChange given,
                            bool keep_coefficient, bool keep_offset) {
    if (!keep_coefficient && suggestion.coefficient)
        given.coefficient = StrToFloat(coefficient_text(*suggestion.coefficient));
    if (!keep_offset && suggestion.offset)
        given.offset = static_cast<std::int32_t>(StrToFloat(offset_text(*suggestion.offset)));
    given.on = true;
    return given;
}

std::string coefficient_text(double coefficient) {
    return FloatToStr(coefficient);
}

std::string offset_text(double offset) {
    return FloatToStr(offset == 0 ? 0.0 : offset);
}

} // namespace trimora
