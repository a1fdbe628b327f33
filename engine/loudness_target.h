#pragma once
// What the window and the command line both take and say about a loudness target: the
// TARGET[:PEAK] text a user gives (-L's value, the window's Target field) and the line
// that says what a cut reached.
#include "engine/loudness.h"

#include <optional>
#include <string>

namespace trimora {

// TARGET[:PEAK]: the integrated loudness in LUFS and, after a colon, the true-peak
// ceiling in dBTP (-1 when not given), each a number from -70 to 0 with the locale's
// decimal separator. Nothing for any other text.
std::optional<LoudnessTarget> parse_loudness_target(const std::string& text);

// A level in dB with one decimal, "-inf" where there is no signal.
std::string decibel_text(double value);

// "loudness=-16.0 LUFS, true peak -1.0 dBTP".
std::string loudness_text(double integrated, double true_peak);

// What a cut brought its range to with a loudness target: the line after "Done". Says
// when the peak limited the gain (and to what), or that there was no signal to measure.
std::string reached_text(const LoudnessGain& gain);

} // namespace trimora
