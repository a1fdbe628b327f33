/*
 * Builds the oversampling filter as phases of a windowed sinc and measures a block's oversampled
 * peak with it. matching_library is the entry point: per sample rate it builds the filter for that
 * rate's factor, runs it and libebur128 side by side on a fixed test signal, and caches either the
 * filter or nothing under a mutex. peak reads each block through a line whose first history()
 * floats hold the samples before it.
 */
#include "engine/true_peak_filter.h"

#include <ebur128.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <mutex>
#include <numbers>

namespace trimora {

namespace {

constexpr unsigned kTaps = 49;
// Coefficients this small are left out of the filter, as the library leaves them out.
constexpr double kAlmostZero = 0.000001;

// Rates below 96000 (44100, 48000) get 4, below 192000 (96000) get 2, and 192000 and above get 1.
unsigned oversampling_factor(std::uint32_t sample_rate) {
    if (sample_rate < 96000) return 4;
    if (sample_rate < 192000) return 2;
    return 1;
}

} // namespace

// Tap j goes to phase j % factor at lag j / factor: with factor 4, tap 10 lands in phase 2 at lag
// 2, and history_ ends as the largest lag kept, 47 / 4 = 11.
TruePeakFilter::TruePeakFilter(unsigned factor) : phases_(factor) {
    if (factor == 1) {
        // No oversampling: the true peak is the sample peak.
        phases_[0] = {{1.0f}, {0}};
        gain_ = 1.0f;
        return;
    }
    for (unsigned j = 0; j < kTaps; ++j) {
        // m is the distance from the centre tap j = 24, where the sinc is exactly 1.
        const double m = j - (kTaps - 1) / 2.0;
        double c = 1.0;
        if (std::fabs(m) > kAlmostZero) {
            const double x = m * std::numbers::pi / factor;
            c = std::sin(x) / x;
        }
        // The window is zero at j = 0 and j = 48, so the next line drops those two taps.
        c *= 0.5 * (1 - std::cos(2 * std::numbers::pi * j / (kTaps - 1))); // Hann window
        if (std::fabs(c) <= kAlmostZero) continue;
        Phase& phase = phases_[j % factor];
        phase.coefficients.push_back(static_cast<float>(c));
        phase.lags.push_back(j / factor);
        history_ = std::max<std::size_t>(history_, j / factor);
    }
    // gain_ is the largest sum of coefficient magnitudes over the phases.
    for (const Phase& phase : phases_) {
        float sum = 0.0f;
        for (float c : phase.coefficients)
            sum += std::fabs(c);
        gain_ = std::max(gain_, sum);
    }
}

// The cache keeps a refusal too, so a rate whose check failed is never run again; the lock makes
// concurrent first calls build one entry.
std::optional<TruePeakFilter> TruePeakFilter::matching_library(std::uint32_t sample_rate) {
    // Checked once a rate: a split measures every piece.
    static std::mutex mutex;
    static std::map<std::uint32_t, std::optional<TruePeakFilter>> checked;
    const std::lock_guard<std::mutex> lock(mutex);
    const auto known = checked.find(sample_rate);
    if (known != checked.end()) return known->second;
    return checked.emplace(sample_rate, checked_against_library(sample_rate)).first->second;
}

std::optional<TruePeakFilter> TruePeakFilter::checked_against_library(std::uint32_t sample_rate) {
    TruePeakFilter filter(oversampling_factor(sample_rate));
    std::unique_ptr<ebur128_state, void (*)(ebur128_state*)> state(
        ebur128_init(1, sample_rate, EBUR128_MODE_TRUE_PEAK),
        [](ebur128_state* s) { ebur128_destroy(&s); });
    if (!state) return std::nullopt;

    // Loud and quiet noise (a fixed sequence), an impulse and silence, in blocks of
    // several lengths; each block's peak must come out as the library's.
    constexpr std::size_t kLength = 6000;
    std::vector<double> signal(kLength, 0.0);
    std::uint32_t seed = 12345;
    for (std::size_t i = 0; i < kLength; ++i) {
        seed = seed * 1664525u + 1013904223u;
        // seed >> 8 has 24 bits, so dividing by 2^23 and subtracting 1 gives noise in [-1, 1).
        const double noise = static_cast<double>(seed >> 8) / (1u << 23) - 1.0;
        // Frames 0 to 1999 are loud noise, 2000 to 3999 the same at 0.01, 4500 an impulse of 0.75,
        // the rest zero.
        signal[i] = i < 4000 ? noise * (i < 2000 ? 1.0 : 0.01) : (i == 4500 ? 0.75 : 0.0);
    }
    std::vector<float> line(filter.history() + kLength, 0.0f);
    for (std::size_t i = 0; i < kLength; ++i)
        line[filter.history() + i] = static_cast<float>(signal[i]);
    const std::size_t blocks[] = {1, 7, 100, 333, 1000};
    for (std::size_t at = 0, b = 0; at < kLength; ++b) {
        // Block lengths cycle through the table; the last is cut to the frames left.
        const std::size_t n = std::min(blocks[b % std::size(blocks)], kLength - at);
        ebur128_add_frames_double(state.get(), signal.data() + at, n);
        double expected = 0;
        ebur128_prev_true_peak(state.get(), 0, &expected);
        // The library counts the samples themselves too.
        double found = filter.peak(line.data() + at, n);
        for (std::size_t i = at; i < at + n; ++i)
            found = std::max(found, std::fabs(signal[i]));
        // The tolerance is relative above 1.0 and absolute 1e-6 below it.
        if (std::fabs(found - expected) > 1e-6 * std::max(1.0, expected)) return std::nullopt;
        at += n;
    }
    return filter;
}

float TruePeakFilter::peak(const float* line, std::size_t n) const {
    // Output i of a phase reads newest[i - lag]; no lag exceeds history_, so reads stay inside
    // line.
    const float* newest = line + history_;
    // Eight outputs at a time, kept in registers over all the taps of a phase.
    constexpr std::size_t kLanes = 8;
    float largest = 0.0f;
    for (const Phase& phase : phases_) {
        const std::size_t taps = phase.coefficients.size();
        const float* coefficients = phase.coefficients.data();
        const std::size_t* lags = phase.lags.data();
        std::size_t i = 0;
        float lane_largest[kLanes] = {};
        // With n = 20 the lanes cover outputs 0 to 15 and the scalar loop below covers 16 to 19.
        for (; i + kLanes <= n; i += kLanes) {
            float acc[kLanes] = {};
            for (std::size_t t = 0; t < taps; ++t) {
                const float c = coefficients[t];
                const float* in = newest + i - lags[t];
                for (std::size_t k = 0; k < kLanes; ++k)
                    acc[k] += c * in[k];
            }
            for (std::size_t k = 0; k < kLanes; ++k)
                lane_largest[k] = std::max(lane_largest[k], std::fabs(acc[k]));
        }
        for (; i < n; ++i) {
            float acc = 0.0f;
            for (std::size_t t = 0; t < taps; ++t)
                acc += coefficients[t] * newest[i - lags[t]];
            largest = std::max(largest, std::fabs(acc));
        }
        for (float value : lane_largest)
            largest = std::max(largest, value);
    }
    return largest;
}

} // namespace trimora
