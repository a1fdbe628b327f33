#include "engine/loudness.h"

#include "engine/cut.h"
#include "engine/failure.h"
#include "engine/host.h"
#include "engine/os_file.h"
#include "engine/sample_decoder.h"
#include "engine/true_peak_filter.h"

#include <ebur128.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <exception>
#include <limits>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

namespace trimora {

namespace {

constexpr double kMinusInfinity = -std::numeric_limits<double>::infinity();

// The library's grid: gating blocks of 400 ms every 100 ms, short-term blocks of 3 s
// every second, counted from the first frame a state is fed.
constexpr std::int64_t kMomentarySteps = 4;
constexpr std::int64_t kShortTermSteps = 30;
// A slice starts on a whole second of the grid, so its short-term blocks are those of a
// state fed from the range's start.
constexpr std::int64_t kSliceGrid = 10;
// A slice's state is fed this many steps before its first frame: one second for the
// K-weighting filter to settle (it forgets its start within milliseconds), then a
// short-term window whose blocks are not counted, so the first windows of the slice
// are whole.
constexpr std::int64_t kPrerollSteps = 10 + kShortTermSteps;
// The short-term blocks are switched on this many steps before the slice's first
// frame: the library then completes its first one a grid second into the slice.
constexpr std::int64_t kShortTermLead = 20;
// Frames of history the true-peak oversampling filter is fed before a block whose peak
// counts (its delay line is 13 frames long at 4 times, 25 at twice).
constexpr std::int64_t kPeakHistory = 64;
// Steps read and decoded at a time.
constexpr std::int64_t kStepsPerRead = 16;
// A slice of a long range lasts a minute at least, and a range is cut in 16 at most.
constexpr std::int64_t kMinSliceSteps = 600;
constexpr std::int64_t kMaxSlices = 16;

using Clock = std::chrono::steady_clock;

struct StateDeleter {
    void operator()(ebur128_state* state) const { ebur128_destroy(&state); }
};
using State = std::unique_ptr<ebur128_state, StateDeleter>;

// The gating blocks are kept as a list, not a histogram of 0.1 dB bins: exact, at 32 bytes
// a block (under 2 MiB an hour).
constexpr int kBaseMode = EBUR128_MODE_M;
constexpr int kFullMode = EBUR128_MODE_I | EBUR128_MODE_LRA | EBUR128_MODE_TRUE_PEAK | kBaseMode;

double to_db(double amplitude) {
    return amplitude > 0 ? 20.0 * std::log10(amplitude) : kMinusInfinity;
}

double energy_to_lufs(double energy) {
    return energy > 0 ? 10.0 * std::log10(energy) - 0.691 : kMinusInfinity;
}

double lufs_to_energy(double lufs) {
    return std::isfinite(lufs) ? std::pow(10.0, (lufs + 0.691) / 10.0) : 0.0;
}

// Layouts that carry weights of their own: mono and stereo weigh every channel 1; 5.1
// (in the order front left, right, centre, LFE, back or side left, right) leaves out
// the LFE and weighs the surrounds 1.41. Any other layout: every channel 1.
bool is_five_one(const WaveFormat& format) {
    return format.channels == 6 && (format.channel_mask == 0 || format.channel_mask == 0x3F ||
                                    format.channel_mask == 0x60F);
}

bool set_weights(ebur128_state* state, const WaveFormat& format) {
    static constexpr std::array<int, 6> kFiveOne = {EBUR128_LEFT,          EBUR128_RIGHT,
                                                    EBUR128_CENTER,        EBUR128_UNUSED,
                                                    EBUR128_LEFT_SURROUND, EBUR128_RIGHT_SURROUND};
    const bool five_one = is_five_one(format);
    for (unsigned c = 0; c < format.channels; ++c)
        ebur128_set_channel(state, c, five_one ? kFiveOne[c] : EBUR128_LEFT);
    return format.channels > 2 && !five_one;
}

// A state for the format; the caller has made sure the library takes it, so a failure
// here is one of memory.
State new_state(const WaveFormat& format) {
    State state(ebur128_init(format.channels, format.sample_rate, kFullMode));
    if (!state) throw std::bad_alloc();
    return state;
}

// An upper bound of what the library's true-peak oversampling makes of samples no
// larger than 1: the sum, over the filter's taps, of the largest coefficient any of its
// phases has there. Read from the library's own filter by feeding it one impulse.
double oversampling_gain_bound(std::uint32_t sample_rate) {
    State state(ebur128_init(1, sample_rate, EBUR128_MODE_TRUE_PEAK));
    if (!state) return std::numeric_limits<double>::infinity();
    double sum = 0;
    for (std::int64_t i = 0; i < 2 * kPeakHistory; ++i) {
        const double sample = i == 0 ? 1.0 : 0.0;
        double peak = 0;
        ebur128_add_frames_double(state.get(), &sample, 1);
        ebur128_prev_true_peak(state.get(), 0, &peak);
        sum += peak;
    }
    // The samples and the filter's output pass through single precision.
    return sum * (1 + 1e-5);
}

// Room for the rounding of the rebuilt oversampling (single precision, its sums in
// another order) against the library's.
constexpr double kFilterRounding = 1 + 1e-4;

// A failure of the measurement: reported as every failure is, or only raised.
[[noreturn]] void fail_as(int kind, const MeasureSettings& settings) {
    if (settings.quiet) throw EngineError(failure_message(kind), kind);
    fail(kind);
}

void raise_to(std::atomic<double>& value, double candidate) {
    double seen = value.load(std::memory_order_relaxed);
    while (candidate > seen && !value.compare_exchange_weak(seen, candidate)) {
    }
}

// What one slice found besides its state's histograms.
struct SliceResult {
    double true_peak = 0;     // amplitude
    double sample_peak = 0;   // amplitude
    double momentary_max = 0; // energy
    double short_term_max = 0;
};

// A measurement of one range: its slices, the threads that work them, the progress.
class RangeMeasurement {
  public:
    RangeMeasurement(const WaveFile& input, std::int64_t first, std::int64_t count,
                     const MeasureSettings& settings, std::int64_t progress_base,
                     std::int64_t progress_total)
        : input_(input), format_(input.format), first_(first), count_(count), settings_(settings),
          step_(static_cast<std::int64_t>((format_.sample_rate + 5) / 10)),
          fd_(os::descriptor_of(input.stream)), progress_base_(progress_base),
          progress_total_(std::max<std::int64_t>(1, progress_total)) {
        plan_slices();
        states_.resize(bounds_.size() - 1);
        results_.resize(bounds_.size() - 1);
        // Below 640 Hz a step is shorter than the history the oversampling needs.
        skip_ = settings.skip_quiet_peaks && step_ >= kPeakHistory;
        if (skip_) filter_ = TruePeakFilter::matching_library(format_.sample_rate);
        // The rebuilt filter's own gain where it is the library's (about 2.4), else the
        // bound read from the library (about 3.5).
        if (skip_)
            peak_gain_ = filter_ ? filter_->gain() * kFilterRounding
                                 : oversampling_gain_bound(format_.sample_rate);
        windows_exact_ = format_.sample_rate % 10 == 0;
    }

    // False when cancelled.
    bool run() {
        const unsigned helpers =
            std::min<unsigned>(std::max(1u, settings_.threads), static_cast<unsigned>(slices())) -
            1;
        show_progress(true);
        std::vector<std::thread> threads;
        running_ = static_cast<int>(helpers) + 1;
        for (unsigned i = 0; i < helpers; ++i) {
            try {
                threads.emplace_back([this] { work(false); });
            } catch (...) {
                // Fewer threads: the rest of the work is ours.
                --running_;
            }
        }
        work(true);
        while (running_.load() > 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            if (!should_stop()) show_progress(false);
        }
        for (std::thread& thread : threads)
            thread.join();
        if (error_) std::rethrow_exception(error_);
        if (read_failed_) fail_as(kReadError, settings_);
        if (stopped_) return false;
        done_frames_ = count_;
        show_progress(false);
        return true;
    }

    std::size_t slices() const { return bounds_.size() - 1; }
    std::vector<State>& states() { return states_; }
    const std::vector<SliceResult>& results() const { return results_; }

  private:
    // Slice boundaries in steps from first_, on the grid; the last slice ends with the range.
    void plan_slices() {
        const std::int64_t steps = count_ / step_;
        std::int64_t length = settings_.slice_frames > 0
                                  ? (settings_.slice_frames + step_ - 1) / step_
                                  : std::max(kMinSliceSteps, (steps + kMaxSlices - 1) / kMaxSlices);
        length = std::max(length, kPrerollSteps);
        length = (length + kSliceGrid - 1) / kSliceGrid * kSliceGrid;
        bounds_.push_back(0);
        // A last slice shorter than a minimum would not pay for its pre-roll: the one
        // before takes it.
        while (bounds_.back() + 2 * length <= steps)
            bounds_.push_back(bounds_.back() + length);
        bounds_.push_back(-1); // the range's end, partial step included
    }

    void work(bool caller) {
        try {
            for (std::size_t slice = next_slice_++; slice < slices() && !should_stop();
                 slice = next_slice_++)
                measure_slice(slice, caller);
        } catch (...) {
            std::lock_guard<std::mutex> lock(error_mutex_);
            if (!error_) error_ = std::current_exception();
            stop_ = true;
        }
        --running_;
    }

    bool should_stop() {
        if (!(settings_.keep_going ? *settings_.keep_going : cut_running).load()) stopped_ = true;
        return stopped_ || stop_;
    }

    void show_progress(bool force) {
        const auto now = Clock::now();
        const auto done = progress_base_ + done_frames_.load();
        const int percent = static_cast<int>(static_cast<double>(done) * 100.0 /
                                             static_cast<double>(progress_total_));
        // Every 50 ms at least, the same text again: the windows let their events run
        // in the status text, which is where a press of Stop arrives.
        if (!force && percent == last_percent_ && now - last_shown_ < std::chrono::milliseconds(50))
            return;
        if (settings_.progress) {
            settings_.progress(std::min(percent, 100));
        } else {
            char text[32];
            std::snprintf(text, sizeof text, "Measuring %02d %%", std::min(percent, 100));
            status_message(text);
        }
        last_percent_ = percent;
        last_shown_ = now;
    }

    void measure_slice(std::size_t slice, bool caller) {
        State state = new_state(format_);
        equal_weights_ = set_weights(state.get(), format_);
        const std::int64_t counted_from = bounds_[slice];
        const std::int64_t fed_from = slice == 0 ? 0 : counted_from - kPrerollSteps;
        const std::int64_t end_frame = bounds_[slice + 1] < 0 ? count_ : bounds_[slice + 1] * step_;
        const std::uint32_t channels = format_.channels;

        SliceResult result;
        std::vector<unsigned char> bytes;
        std::vector<double> samples;
        std::array<double, kShortTermSteps> energies{};
        double history_peak = 0; // of the last kPeakHistory frames fed
        // Each channel's samples in single precision, as the oversampling sees them, after
        // the frames before them that it still reads.
        std::vector<std::vector<float>> lines(filter_ ? channels : 0);
        for (std::vector<float>& line : lines)
            line.assign(filter_->history() + static_cast<std::size_t>(step_), 0.0f);
        std::int64_t steps_fed = 0;
        for (std::int64_t at = fed_from * step_; at < end_frame;) {
            const std::int64_t frames = std::min(kStepsPerRead * step_, end_frame - at);
            bytes.resize(static_cast<std::size_t>(frames) * format_.block_align);
            if (!os::read_at(fd_, input_.data_start + (first_ + at) * format_.block_align,
                             bytes.data(), bytes.size())) {
                read_failed_ = true;
                stop_ = true;
                return;
            }
            samples.resize(static_cast<std::size_t>(frames) * channels);
            decode_samples(bytes.data(), static_cast<std::size_t>(frames), format_, samples.data());
            if (format_.is_float()) silence_non_numbers(samples);
            for (std::int64_t in = 0; in < frames; in += step_) {
                if (should_stop()) return;
                const std::int64_t n = std::min(step_, frames - in);
                const std::int64_t step_index = (at + in) / step_;
                const double* x = samples.data() + in * channels;
                const bool counted = step_index >= counted_from;
                int mode = kBaseMode;
                if (step_index >= counted_from - kShortTermLead) mode |= EBUR128_MODE_LRA;
                if (counted) mode |= EBUR128_MODE_I;

                double step_peak = 0;
                for (std::int64_t i = 0; i < n * channels; ++i)
                    step_peak = std::max(step_peak, std::fabs(x[i]));
                const bool peak_counts =
                    counted &&
                    (!skip_ || may_raise_peak(lines, x, n, std::max(step_peak, history_peak)));
                keep_filter_history(lines, x, n);
                if (peak_counts) {
                    state->mode = mode | EBUR128_MODE_TRUE_PEAK;
                    ebur128_add_frames_double(state.get(), x, static_cast<std::size_t>(n));
                    for (unsigned c = 0; c < channels; ++c) {
                        double peak = 0;
                        ebur128_prev_true_peak(state.get(), c, &peak);
                        result.true_peak = std::max(result.true_peak, peak);
                    }
                    raise_to(best_peak_, result.true_peak);
                } else {
                    // The oversampling still sees the block's last frames, so that the
                    // next block's peaks come out as those of one continuous stream; what
                    // it finds here cannot pass the largest peak found (or is not ours).
                    const std::int64_t tail = std::min(n, kPeakHistory);
                    state->mode = mode;
                    ebur128_add_frames_double(state.get(), x, static_cast<std::size_t>(n - tail));
                    state->mode = mode | EBUR128_MODE_TRUE_PEAK;
                    ebur128_add_frames_double(state.get(), x + (n - tail) * channels,
                                              static_cast<std::size_t>(tail));
                }
                history_peak = 0;
                for (std::int64_t i = std::max<std::int64_t>(0, n - kPeakHistory) * channels;
                     i < n * channels; ++i)
                    history_peak = std::max(history_peak, std::fabs(x[i]));
                if (counted) {
                    result.sample_peak = std::max(result.sample_peak, step_peak);
                    raise_to(best_peak_, step_peak);
                }
                if (n == step_) {
                    ++steps_fed;
                    track_windows(state.get(), energies, steps_fed, counted, result);
                }
                if (counted) done_frames_ += n;
                if (caller) show_progress(false);
            }
            at += frames;
        }
        // Every mode on, so the library merges this state's histograms.
        state->mode = kFullMode;
        // Only the histograms are needed from now on: the state gives back its buffers
        // (a change of rate keeps them, and drops the unfinished block, which is past
        // the slice's end).
        ebur128_change_parameters(state.get(), channels, format_.sample_rate == 16 ? 17 : 16);
        states_[slice] = std::move(state);
        results_[slice] = result;
    }

    // A float sample that is no number (NaN, infinite) would stay in the K-weighting's
    // filters and make every later block NaN, or the peak infinite (and -L's gain zero):
    // it is measured as silence, and counted.
    void silence_non_numbers(std::vector<double>& samples) {
        std::uint64_t found = 0;
        for (double& x : samples) {
            if (!std::isfinite(x)) {
                x = 0.0;
                ++found;
            }
        }
        if (found > 0) non_numbers_ += found;
    }

    // Whether the true peaks of a step's n frames x can reach the largest found so far:
    // first bounded by the oversampling's gain over the step's largest sample (and the
    // frames before it), then for each channel by its own largest sample, then by the
    // library's oversampling rebuilt (with room for its rounding). Each channel asked is
    // put into its line, after the frames before it.
    bool may_raise_peak(std::vector<std::vector<float>>& lines, const double* x, std::int64_t n,
                        double largest_sample) const {
        const double best = best_peak_.load(std::memory_order_relaxed);
        if (largest_sample * peak_gain_ < best) return false;
        if (!filter_) return true;
        const std::size_t history = filter_->history();
        const auto frames = static_cast<std::size_t>(n);
        const std::size_t channels = lines.size();
        for (std::size_t c = 0; c < channels; ++c) {
            float* line = lines[c].data();
            float channel_largest = 0.0f;
            for (std::size_t i = 0; i < history; ++i)
                channel_largest = std::max(channel_largest, std::fabs(line[i]));
            for (std::size_t i = 0; i < frames; ++i) {
                line[history + i] = static_cast<float>(x[i * channels + c]);
                channel_largest = std::max(channel_largest, std::fabs(line[history + i]));
            }
            if (channel_largest * peak_gain_ < best) continue;
            if (filter_->peak(line, frames) * kFilterRounding >= best) return true;
        }
        return false;
    }

    // Each line's history becomes the last frames the oversampling read: those before
    // the step's, followed by the step's n frames x.
    void keep_filter_history(std::vector<std::vector<float>>& lines, const double* x,
                             std::int64_t n) const {
        if (lines.empty()) return;
        const std::size_t history = filter_->history();
        const auto frames = static_cast<std::size_t>(n);
        const std::size_t channels = lines.size();
        // The frames of the step that stay, and how many of the old history stay before them.
        const std::size_t from_step = std::min(frames, history);
        const std::size_t kept = history - from_step;
        for (std::size_t c = 0; c < channels; ++c) {
            float* line = lines[c].data();
            std::copy_n(line + (history - kept), kept, line);
            for (std::size_t i = 0; i < from_step; ++i)
                line[kept + i] = static_cast<float>(x[(frames - from_step + i) * channels + c]);
        }
    }

    // The momentary (400 ms) and short-term (3 s) loudness after each 100 ms step, from
    // the energy of each step.
    void track_windows(ebur128_state* state, std::array<double, kShortTermSteps>& energies,
                       std::int64_t steps_fed, bool counted, SliceResult& result) const {
        if (!windows_exact_) {
            // Rates that are no whole number of frames in 100 ms: the library's own
            // windows, step by step.
            double lufs = kMinusInfinity;
            if (!counted) return;
            if (steps_fed >= kMomentarySteps && ebur128_loudness_momentary(state, &lufs) == 0)
                result.momentary_max = std::max(result.momentary_max, lufs_to_energy(lufs));
            if (steps_fed >= kShortTermSteps && ebur128_loudness_shortterm(state, &lufs) == 0)
                result.short_term_max = std::max(result.short_term_max, lufs_to_energy(lufs));
            return;
        }
        double lufs = kMinusInfinity;
        ebur128_loudness_window(state, 100, &lufs);
        energies[static_cast<std::size_t>(steps_fed % kShortTermSteps)] = lufs_to_energy(lufs);
        if (!counted) return;
        const auto mean_of_last = [&](std::int64_t k) {
            double sum = 0;
            for (std::int64_t i = 0; i < k; ++i)
                sum += energies[static_cast<std::size_t>((steps_fed - i) % kShortTermSteps)];
            return sum / static_cast<double>(k);
        };
        if (steps_fed >= kMomentarySteps)
            result.momentary_max = std::max(result.momentary_max, mean_of_last(kMomentarySteps));
        if (steps_fed >= kShortTermSteps)
            result.short_term_max = std::max(result.short_term_max, mean_of_last(kShortTermSteps));
    }

    const WaveFile& input_;
    const WaveFormat& format_;
    const std::int64_t first_;
    const std::int64_t count_;
    const MeasureSettings settings_;
    const std::int64_t step_;
    const int fd_;
    const std::int64_t progress_base_;
    const std::int64_t progress_total_;
    bool skip_ = false;
    double peak_gain_ = 0;
    std::optional<TruePeakFilter> filter_;
    bool windows_exact_ = true;

    std::vector<std::int64_t> bounds_;
    std::vector<State> states_;
    std::vector<SliceResult> results_;

    std::atomic<std::size_t> next_slice_{0};
    std::atomic<int> running_{0};
    std::atomic<std::int64_t> done_frames_{0};
    std::atomic<double> best_peak_{0};
    std::atomic<bool> stopped_{false}; // cancelled by the user
    std::atomic<bool> stop_{false};    // a failure: every thread stops
    std::atomic<bool> read_failed_{false};
    std::mutex error_mutex_;
    std::exception_ptr error_;

    int last_percent_ = -1;
    Clock::time_point last_shown_{};

  public:
    std::atomic<bool> equal_weights_{false};
    std::atomic<std::uint64_t> non_numbers_{0};
};

// The loudness of the states' merged histograms and of the slices' peaks and maxima.
Loudness merge(std::vector<ebur128_state*>& states, const SliceResult& peaks, bool equal_weights) {
    Loudness loudness{kMinusInfinity, 0.0,          kMinusInfinity, kMinusInfinity, kMinusInfinity,
                      kMinusInfinity, equal_weights};
    if (states.empty()) return loudness;
    if (ebur128_loudness_global_multiple(states.data(), states.size(), &loudness.integrated) != 0)
        throw EngineError(failure_message(kOutOfMemory), kOutOfMemory);
    if (ebur128_loudness_range_multiple(states.data(), states.size(), &loudness.range) != 0)
        throw EngineError(failure_message(kOutOfMemory), kOutOfMemory);
    loudness.true_peak = to_db(std::max(peaks.true_peak, peaks.sample_peak));
    loudness.sample_peak = to_db(peaks.sample_peak);
    loudness.momentary_max = energy_to_lufs(peaks.momentary_max);
    loudness.short_term_max = energy_to_lufs(peaks.short_term_max);
    return loudness;
}

void take_largest(SliceResult& into, const SliceResult& from) {
    into.true_peak = std::max(into.true_peak, from.true_peak);
    into.sample_peak = std::max(into.sample_peak, from.sample_peak);
    into.momentary_max = std::max(into.momentary_max, from.momentary_max);
    into.short_term_max = std::max(into.short_term_max, from.short_term_max);
}

} // namespace

struct LoudnessMeter::Impl {
    std::int64_t total_frames = 0;
    std::int64_t done_frames = 0;
    std::vector<State> states;
    SliceResult peaks;
    bool equal_weights = false;
};

LoudnessMeter::LoudnessMeter(std::int64_t total_frames) : impl_(std::make_unique<Impl>()) {
    impl_->total_frames = total_frames;
}

LoudnessMeter::~LoudnessMeter() = default;

std::optional<Loudness> LoudnessMeter::add(const WaveFile& input, std::int64_t first,
                                           std::int64_t count, const MeasureSettings& settings) {
    const auto frames = static_cast<std::int64_t>(input.frame_count);
    first = std::clamp<std::int64_t>(first, 0, frames);
    count = std::clamp<std::int64_t>(count, 0, frames - first);
    // Below this rate the K-weighting's high shelf (at 1.68 kHz) lies past half the rate:
    // its filter is no filter there, and the library gives infinite or absurd levels (and
    // from 16 Hz up it takes such rates). Refused, rather than a gain made from them.
    if (input.format.sample_rate < kLowestLoudnessRate) {
        const std::string text =
            std::string(program_name()) + ": Loudness is measured at rates of " +
            std::to_string(kLowestLoudnessRate) + " Hz and more; this file's is " +
            std::to_string(input.format.sample_rate) + " Hz";
        if (settings.quiet) throw EngineError(text, kUnsupportedFormat);
        show_and_raise(text, "Error", kUnsupportedFormat);
    }
    // The formats the library takes (1 to 64 channels) are found out here, on the caller's
    // thread, which alone may report.
    if (!State(ebur128_init(input.format.channels, input.format.sample_rate, kFullMode)))
        fail_as(kUnsupportedFormat, settings);
    const std::int64_t total = impl_->total_frames > 0 ? impl_->total_frames : count;
    RangeMeasurement measurement(input, first, count, settings, impl_->done_frames, total);
    if (!measurement.run()) return std::nullopt;
    impl_->done_frames += count;
    if (const std::uint64_t found = measurement.non_numbers_.load(); found > 0 && !settings.quiet) {
        engine_host().error_output(std::string(program_name()) + ": " + std::to_string(found) +
                                   (found == 1 ? " sample is" : " samples are") +
                                   " no number (NaN or infinite): measured as silence\n");
    }

    std::vector<ebur128_state*> states;
    SliceResult peaks;
    for (std::size_t i = 0; i < measurement.slices(); ++i) {
        states.push_back(measurement.states()[i].get());
        take_largest(peaks, measurement.results()[i]);
    }
    const bool equal_weights = measurement.equal_weights_.load();
    Loudness loudness = merge(states, peaks, equal_weights);
    take_largest(impl_->peaks, peaks);
    impl_->equal_weights = impl_->equal_weights || equal_weights;
    for (State& state : measurement.states())
        impl_->states.push_back(std::move(state));
    return loudness;
}

Loudness LoudnessMeter::total() const {
    std::vector<ebur128_state*> states;
    for (const State& state : impl_->states)
        states.push_back(state.get());
    return merge(states, impl_->peaks, impl_->equal_weights);
}

Loudness shifted(const Loudness& measured, double gain_db) {
    Loudness out = measured;
    out.integrated += gain_db;
    out.true_peak += gain_db;
    out.sample_peak += gain_db;
    out.momentary_max += gain_db;
    out.short_term_max += gain_db;
    return out;
}

metadata::LoudnessFields bext_loudness_fields(const Loudness& loudness) {
    return {metadata::loudness_field(loudness.integrated), metadata::loudness_field(loudness.range),
            metadata::loudness_field(loudness.true_peak),
            metadata::loudness_field(loudness.momentary_max),
            metadata::loudness_field(loudness.short_term_max)};
}

std::optional<SectionLoudness> measure_section(const std::string& input_path, std::int64_t start_ms,
                                               std::optional<std::int64_t> end_ms,
                                               const MeasureSettings& settings) {
    set_program_name("Trimora");
    const StreamOwner streams;
    WaveFile input;
    wave_open_read(input, input_path);
    const auto frames = static_cast<std::int64_t>(input.frame_count);
    const std::int64_t start = ms_to_frame(start_ms, input.sample_rate);
    const std::int64_t end =
        end_ms ? std::min(ms_to_frame(*end_ms, input.sample_rate), frames) : frames;
    if (start < 0 || start > frames) fail(kInvalidTime);
    LoudnessMeter meter;
    const std::optional<Loudness> loudness =
        meter.add(input, start, std::max<std::int64_t>(0, end - start), settings);
    close_stream(input.stream);
    if (!loudness) return std::nullopt;
    return SectionLoudness{*loudness, !input.format.is_float()};
}

LoudnessGain loudness_gain(const Loudness& measured, const LoudnessTarget& target,
                           bool integer_format) {
    LoudnessGain gain;
    if (!std::isfinite(measured.integrated)) {
        gain.silent = true;
    } else {
        gain.gain_db = target.integrated - measured.integrated;
        if (std::isfinite(measured.true_peak) && measured.true_peak + gain.gain_db > target.peak) {
            gain.gain_db = target.peak - measured.true_peak;
            gain.limited = true;
        }
        // An integer sample past full scale would be clamped: the largest stays below it
        // (by the 1 in 2^15 the positive side lacks, whichever the bits).
        constexpr double kFullScaleDb = -0.000265; // 20 log10(32767 / 32768)
        if (integer_format && std::isfinite(measured.sample_peak) &&
            measured.sample_peak + gain.gain_db > kFullScaleDb) {
            gain.gain_db = kFullScaleDb - measured.sample_peak;
            gain.limited = true;
        }
        gain.coefficient = std::pow(10.0, gain.gain_db / 20.0);
    }
    gain.integrated = measured.integrated + gain.gain_db;
    gain.true_peak = measured.true_peak + gain.gain_db;
    gain.sample_peak = measured.sample_peak + gain.gain_db;
    return gain;
}

std::optional<std::vector<PieceGain>>
piece_gains(const WaveFile& input, const std::vector<std::pair<std::int64_t, std::int64_t>>& ranges,
            const LoudnessTarget& target, bool album) {
    std::int64_t total = 0;
    for (const auto& [start, end] : ranges)
        total += std::max<std::int64_t>(0, end - start);
    LoudnessMeter meter(total);
    std::vector<Loudness> each;
    for (const auto& [start, end] : ranges) {
        const auto loudness = meter.add(input, start, std::max<std::int64_t>(0, end - start));
        if (!loudness) return std::nullopt;
        each.push_back(*loudness);
    }
    const bool integer = !input.format.is_float();
    const LoudnessGain whole = loudness_gain(meter.total(), target, integer);
    std::vector<PieceGain> gains;
    for (const Loudness& own : each) {
        LoudnessGain gain = loudness_gain(own, target, integer);
        if (album) {
            gain = whole;
            const Loudness reached = shifted(own, whole.gain_db);
            gain.integrated = reached.integrated;
            gain.true_peak = reached.true_peak;
            gain.sample_peak = reached.sample_peak;
        }
        gains.push_back({gain, bext_loudness_fields(shifted(own, gain.gain_db))});
    }
    return gains;
}

} // namespace trimora
