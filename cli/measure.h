#pragma once
// trimora-cut --measure: the loudness of a file or of a range of it, one key=value a
// line (or a JSON object), and the lines a cut with -L prints after "Done".
#include "engine/loudness.h"

#include <cstdio>
#include <string>

namespace trimora::cli {

struct Options;

// integrated=, range=, true_peak=, sample_peak=, momentary_max=, short_term_max= with one
// decimal ("-inf" where there is no signal), and weights=equal for a layout without
// weights of its own. As JSON the same keys with two decimals, null for -inf.
std::string measurement_text(const Loudness& loudness, bool json);

// Runs --measure and returns the exit status (130 when cancelled with Ctrl+C).
int measure_main(const Options& options);

} // namespace trimora::cli
