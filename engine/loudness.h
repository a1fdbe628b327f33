#pragma once
// Loudness as broadcasters measure it (K-weighting, gating, loudness range, true peak),
// by libebur128, over a range of an opened input; and the static gain that brings a range
// to a loudness target without passing a true-peak ceiling.
//
// A long range is measured in slices on two threads. Each slice's state is fed a few
// seconds before its first frame with the gating switched off, so its filters have
// settled and its 100 ms blocks fall on the same grid as those of one state fed from the
// range's start; the slices' gating histograms are then merged by libebur128 itself, and
// the result is that of one state fed the whole range.
#include "engine/metadata.h"
#include "engine/wave_file.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace trimora {

// Levels in LUFS (integrated, momentary and short-term maxima), LU (range), dBTP and
// dBFS; minus infinity where there is no signal (or, for the maxima, no whole 400 ms or
// 3 s window in the range).
struct Loudness {
    double integrated;
    double range;
    double true_peak;
    double sample_peak;
    double momentary_max;
    double short_term_max;
    // True when the channels are neither mono, stereo nor 5.1: each weighs 1, as no layout
    // of theirs has weights of its own.
    bool equal_weights = false;
};

// How a measurement runs. The defaults are for every user; tests and benchmarks set the rest.
struct MeasureSettings {
    unsigned threads = 2;
    // Frames of a slice at least; 0 chooses from the range's length.
    std::int64_t slice_frames = 0;
    // Passes over the library's true-peak oversampling of 100 ms blocks that cannot raise
    // the largest true peak found so far (exact: told by the filter's gain, or by the same
    // filter rebuilt in single precision, with room for its rounding).
    bool skip_quiet_peaks = true;
    // What keeps it going: cleared, it stops within milliseconds. Nothing: cut_running,
    // so that the windows' Stop and Ctrl+C stop it as they stop a cut.
    const std::atomic<bool>* keep_going = nullptr;
    // Given the percentage done, on the caller's thread, every 50 ms at least. Empty:
    // "Measuring NN %" goes to the status line.
    std::function<void(int)> progress;
    // Failures only raise EngineError: no message box, no status line, no stream of the
    // running operation closed (for a measurement on a thread of its own).
    bool quiet = false;
};

// The lowest sample rate loudness is measured at: below it, the K-weighting's filters
// are not defined.
inline constexpr std::uint32_t kLowestLoudnessRate = 4000;

// Measures ranges of inputs and merges them: one range for a cut, every piece for an album.
class LoudnessMeter {
  public:
    // total_frames: all the frames that will be added, for the progress texts
    // ("Measuring 40 %"); 0 counts each range as the whole.
    explicit LoudnessMeter(std::int64_t total_frames = 0);
    ~LoudnessMeter();
    LoudnessMeter(const LoudnessMeter&) = delete;
    LoudnessMeter& operator=(const LoudnessMeter&) = delete;

    // Measures frames [first, first + count) of input (clipped to its frames) and returns
    // their loudness; nothing when cut_running was cleared, which stops it within a few
    // milliseconds. Shows "Measuring NN %" on the way. A read error reports kind 7, an
    // input the library does not take (no channels, more than 64) or a rate below
    // kLowestLoudnessRate kind 6.
    std::optional<Loudness> add(const WaveFile& input, std::int64_t first, std::int64_t count,
                                const MeasureSettings& settings = {});
    // The loudness of everything added so far, as one programme.
    Loudness total() const;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// A target for a cut: the integrated loudness and the true-peak ceiling.
struct LoudnessTarget {
    double integrated = -23.0; // LUFS
    double peak = -1.0;        // dBTP
};

// The one gain that brings a measured range to the target, and what it reaches.
struct LoudnessGain {
    double gain_db = 0.0;
    double coefficient = 1.0;
    double integrated = 0.0; // the output's, as measured shifted by the gain
    double true_peak = 0.0;
    double sample_peak = 0.0;
    // Lowered so the true peak stays at the ceiling, or so no integer sample clips.
    bool limited = false;
    bool silent = false; // nothing to measure: the gain stays 0 dB
};
// integer_format: the output clamps its samples (integer PCM): the gain is then also kept
// low enough that the largest sample stays inside the range.
LoudnessGain loudness_gain(const Loudness& measured, const LoudnessTarget& target,
                           bool integer_format);

// The measured values shifted by a gain in dB (the loudness range does not change).
Loudness shifted(const Loudness& measured, double gain_db);

// bext's loudness fields for a file of this loudness.
metadata::LoudnessFields bext_loudness_fields(const Loudness& loudness);

// Opens the input and measures the frames from start_ms to end_ms, placed as the cut
// places them (an end past the input, or none, stops at its last frame). Raises the
// engine's error as the cut does (kind 2 for a start past the end); nothing when cancelled.
struct SectionLoudness {
    Loudness loudness;
    bool integer_samples = true; // the file's samples clamp at full scale
};
std::optional<SectionLoudness> measure_section(const std::string& input_path, std::int64_t start_ms,
                                               std::optional<std::int64_t> end_ms,
                                               const MeasureSettings& settings = {});

// The gains of the pieces [start, end) of an open input (a split's), measured with one
// progress over all: each piece's own, or with album the one gain measured over all of
// them together, with what it makes of each piece; and the loudness fields of each
// piece's bext with its gain. Nothing when cancelled.
struct PieceGain {
    LoudnessGain gain;
    metadata::LoudnessFields bext;
};
std::optional<std::vector<PieceGain>>
piece_gains(const WaveFile& input, const std::vector<std::pair<std::int64_t, std::int64_t>>& ranges,
            const LoudnessTarget& target, bool album);

} // namespace trimora
