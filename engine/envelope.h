#pragma once
// The envelope pass: a range of a wave file becomes min/max pairs for a chart, and a
// suggested level change (a coefficient that brings the largest magnitude to 30000, an
// offset that centres the quiet parts). Plain C++: the graph window draws what it
// produces, and the command line prints its suggestion.
#include "engine/level_change.h"
#include "engine/wave_format.h"

#include <cstdint>
#include <optional>
#include <string>

namespace trimora {

// Frames read for one point at the most: a plot's work does not grow with the range.
inline constexpr std::int64_t kEnvelopeReadLimit = 500;
// Points between two turns of the event pump.
inline constexpr std::int32_t kEnvelopePumpStep = 100;

// What a pass talks to while it runs. Every member has a default that does nothing.
class EnvelopeSink {
  public:
    virtual ~EnvelopeSink() = default;
    // True when a newer plot has taken over: the pass stops at its next test.
    virtual bool plot_done() { return false; }
    // The file is open and the range known: a chart shows its progress title and the
    // two end points (start_ms, 0) and (end_ms, 0).
    virtual void started(double start_ms, double end_ms) { (void)start_ms, (void)end_ms; }
    // Before the first read of every hundredth point: let pending events run.
    virtual void pump() {}
    // One point: x in milliseconds, its minimum then its maximum.
    virtual void add_pair(double x, std::int32_t minimum, std::int32_t maximum) {
        (void)x, (void)minimum, (void)maximum;
    }
    // Called once after started(), however the pass ends.
    virtual void ended() {}
};

struct EnvelopeResult {
    // 1 when the pass went through its points (or was superseded), -1 when there were
    // no points to make or a frame could not be read.
    int status = -1;
    bool superseded = false;
    std::optional<double> coefficient; // 30000 / peak, when the peak is above 0
    std::optional<double> offset;      // minus the mean centre, when any centre counted
};

// The value of a frame: the mean over its channels of each sample in 16-bit units,
// truncated toward zero and clamped to -32768..32767.
std::int32_t frame_value(const unsigned char* frame, const WaveFormat& format);

// Runs the pass over [start_ms, end_ms] of the file with the given number of points.
// A file that does not open, or whose header is rejected, raises the engine's error
// before started(); a frame that cannot be read is reported by the engine and ends the
// pass with status -1. A superseded pass adds no pair for the point it was on and
// suggests nothing.
EnvelopeResult envelope_pass(EnvelopeSink& sink, const std::string& path, std::int32_t start_ms,
                             std::int32_t end_ms, std::int32_t points);

struct WaveFile;

// Points of the pass a suggestion is made from: as many as the graph window draws, so
// the command line, the split and the window suggest the same.
inline constexpr std::int32_t kSuggestionPoints = 2000;

// The suggestion for frames [start, end) of an open input, from the pass the graph window
// makes over the same frames, under the caller's program name. Status -1 when a frame
// could not be read (reported as every engine failure is).
EnvelopeResult suggest_for_range(WaveFile& input, std::int64_t start, std::int64_t end);
// The same for [start_ms, end_ms] of the file at path, opened for it (the command line's
// --suggest and -n); a file that does not open or is no wave file it takes raises the
// engine's error.
EnvelopeResult suggest_for_range(const std::string& path, std::int32_t start_ms,
                                 std::int32_t end_ms);

// The level change that -n makes of given: each half the suggestion has and keep_* does
// not keep, as its text shows it (15 significant digits, as the window's fields hold it),
// so that the command line, the split and the window change the level alike.
LevelChange suggested_level(const EnvelopeResult& suggestion, LevelChange given,
                            bool keep_coefficient, bool keep_offset);

// The texts the suggestion is shown as: "0.91552734375", "-12.5", never "-0".
std::string coefficient_text(double coefficient);
std::string offset_text(double offset);

} // namespace trimora
