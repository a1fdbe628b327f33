/*
 * Turns the TARGET[:PEAK] text into a LoudnessTarget, and levels and a cut's result into text.
 * parse_loudness_target checks each part with level, which refuses anything that is not a finite
 * number from -70 to 0. reached_text builds on loudness_text, which builds on decibel_text.
 */
#include "engine/loudness_target.h"

#include "platform/core/conversions.h"

#include <cmath>
#include <cstdio>

namespace trimora {

namespace {

std::optional<double> level(const std::string& text) {
    double value = 0;
    if (!TryStrToFloat(text, value) || !std::isfinite(value) || value < -70.0 || value > 0.0)
        return std::nullopt;
    return value;
}

} // namespace

std::optional<LoudnessTarget> parse_loudness_target(const std::string& text) {
    LoudnessTarget target;
    const auto colon = text.find(':');
    const auto integrated = level(text.substr(0, colon));
    // Without a colon, substr(0, npos) gives level the whole text and the peak keeps its default
    // of -1: "-16" gives -16 LUFS and -1 dBTP.
    const auto peak =
        colon == std::string::npos ? std::optional(target.peak) : level(text.substr(colon + 1));
    if (!integrated || !peak) return std::nullopt;
    target.integrated = *integrated;
    target.peak = *peak;
    return target;
}

std::string decibel_text(double value) {
    // snprintf would print infinities in its own way, so both are spelt out here.
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", value);
    return text;
}

std::string loudness_text(double integrated, double true_peak) {
    return "loudness=" + decibel_text(integrated) + " LUFS, true peak " + decibel_text(true_peak) +
           " dBTP";
}

std::string reached_text(const LoudnessGain& gain) {
    if (gain.silent) return "loudness=-inf LUFS: no signal to measure, the level is left as it was";
    std::string text = loudness_text(gain.integrated, gain.true_peak);
    if (gain.limited) {
        char amount[32];
        std::snprintf(amount, sizeof amount, "%+.1f dB", gain.gain_db);
        text += std::string(" (the gain was limited by the peak to ") + amount + ")";
    }
    return text;
}

} // namespace trimora
