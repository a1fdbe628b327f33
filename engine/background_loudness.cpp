#include "engine/background_loudness.h"

#include "engine/failure.h"
#include "engine/os_file.h"
#include "engine/sample_decoder.h"

#include <ebur128.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

namespace trimora {

namespace {

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
struct StateDeleter {
    void operator()(ebur128_state* state) const { ebur128_destroy(&state); }
};

// The channels' weights as the loudness meter gives them: 5.1 (front left, right, centre,
// LFE, surrounds) leaves out the LFE and weighs the surrounds 1.41; every other layout
// weighs each channel 1.
void weigh_channels(ebur128_state* state, const WaveFormat& format) {
    static constexpr std::array<int, 6> kFiveOne = {EBUR128_LEFT,          EBUR128_RIGHT,
                                                    EBUR128_CENTER,        EBUR128_UNUSED,
                                                    EBUR128_LEFT_SURROUND, EBUR128_RIGHT_SURROUND};
    const bool five_one =
        format.channels == 6 &&
        (format.channel_mask == 0 || format.channel_mask == 0x3F || format.channel_mask == 0x60F);
    for (unsigned c = 0; c < format.channels; ++c)
        ebur128_set_channel(state, c, five_one ? kFiveOne[c] : EBUR128_LEFT);
}

double decibels(double amplitude) {
    return amplitude > 0 ? 20.0 * std::log10(amplitude) : -std::numeric_limits<double>::infinity();
}

} // namespace

BackgroundLoudness::BackgroundLoudness(std::string path, WaveFormat format, std::int64_t first,
                                       std::int64_t count)
    : path_(std::move(path)), format_(std::move(format)),
      thread_([this, first, count] { run(first, count); }) {}

BackgroundLoudness::~BackgroundLoudness() {
    stop_ = true;
    thread_.join();
}

void BackgroundLoudness::run(std::int64_t first, std::int64_t count) {
    try {
        const auto frames = static_cast<std::int64_t>(format_.frame_count);
        first = std::clamp<std::int64_t>(first, 0, frames);
        count = std::clamp<std::int64_t>(count, 0, frames - first);
        std::unique_ptr<ebur128_state, StateDeleter> state(
            ebur128_init(format_.channels, format_.sample_rate,
                         EBUR128_MODE_I | EBUR128_MODE_TRUE_PEAK | EBUR128_MODE_SAMPLE_PEAK));
        const std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path_.c_str(), "rb"));
        if (!state || sample_coding(format_) == SampleCoding::Unknown) {
            error_ = error_text(kUnsupportedFormat);
        } else if (!file) {
            error_ = "Cannot open file " + path_;
        } else {
            weigh_channels(state.get(), format_);
            // 100 ms at a time: a stop is seen within a few milliseconds of work.
            const std::int64_t block = std::max<std::int64_t>(1, format_.sample_rate / 10);
            std::vector<unsigned char> bytes;
            std::vector<double> samples;
            const bool placed =
                os::seek(file.get(), static_cast<std::int64_t>(format_.data_offset) +
                                         first * format_.block_align);
            for (std::int64_t done = 0; placed && done < count && !stop_; done += block) {
                const std::int64_t n = std::min(block, count - done);
                bytes.resize(static_cast<std::size_t>(n) * format_.block_align);
                if (std::fread(bytes.data(), 1, bytes.size(), file.get()) != bytes.size()) {
                    error_ = error_text(kReadError);
                    break;
                }
                samples.resize(static_cast<std::size_t>(n) * format_.channels);
                decode_samples(bytes.data(), static_cast<std::size_t>(n), format_, samples.data());
                ebur128_add_frames_double(state.get(), samples.data(), static_cast<std::size_t>(n));
                percent_.store(static_cast<int>((done + n) * 100 / count),
                               std::memory_order_relaxed);
            }
            if (!placed) error_ = error_text(kReadError);
            if (error_.empty() && !stop_) {
                double integrated = 0, peak = 0;
                ebur128_loudness_global(state.get(), &integrated);
                for (unsigned c = 0; c < format_.channels; ++c) {
                    double true_peak = 0, sample_peak = 0;
                    ebur128_true_peak(state.get(), c, &true_peak);
                    ebur128_sample_peak(state.get(), c, &sample_peak);
                    peak = std::max({peak, true_peak, sample_peak});
                }
                levels_ = Levels{integrated, decibels(peak)};
            }
        }
    } catch (const std::exception&) {
        error_ = error_text(kOutOfMemory);
    }
    finished_.store(true, std::memory_order_release);
}

} // namespace trimora
