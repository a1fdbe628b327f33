#pragma once
// Repair: a wave file whose header does not say what it holds (a recording that was
// never finished, sizes that say more or less than is there, pad bytes left out) written
// again whole, with its metadata kept as a cut with -m keeps it and every size right.
#include "engine/wave_format.h"

#include <string>
#include <vector>

namespace trimora {

// What the header of a file of this format gets wrong, one text each, in the user's
// words; empty when nothing needs mending.
std::vector<std::string> repair_findings(const WaveFormat& format);

// Reads input_path; when its header needs mending, writes every frame to output_path
// through the range writer (its checks, question, temporary file and outcomes, as for a
// cut) with the input's metadata, and returns what was mended. Returns nothing and writes
// nothing when nothing needed it. Failures raise the engine's error, as a cut's do.
std::vector<std::string> repair_wave(const std::string& input_path, const std::string& output_path);

} // namespace trimora
