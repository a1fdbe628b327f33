#pragma once
// The oversampling libebur128 finds true peaks with (a windowed sinc of 49 taps, in four
// phases below 96 kHz, two below 192 kHz, none above), rebuilt so a measurement can tell
// at a fraction of the library's cost which blocks cannot raise the largest peak found so
// far. The peaks reported stay the library's: this filter only decides what it may pass over.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace trimora {

class TruePeakFilter {
  public:
    // The filter for a rate, or nothing where it does not give the library's own values on
    // a test signal (a version of the library with another filter).
    static std::optional<TruePeakFilter> matching_library(std::uint32_t sample_rate);

    // Frames before a block that its first oversampled values depend on.
    std::size_t history() const { return history_; }

    // The largest magnitude the oversampling makes of the n samples of one channel at
    // line[history()], line[0, history()) holding the samples before them.
    float peak(const float* line, std::size_t n) const;

    // The largest gain of any of its phases: no output is larger than this times the
    // largest of the samples it reads.
    float gain() const { return gain_; }

  private:
    explicit TruePeakFilter(unsigned factor);
    static std::optional<TruePeakFilter> checked_against_library(std::uint32_t sample_rate);

    struct Phase {
        std::vector<float> coefficients;
        std::vector<std::size_t> lags; // in frames before the newest
    };
    std::vector<Phase> phases_;
    std::size_t history_ = 0;
    float gain_ = 0.0f;
};

} // namespace trimora
