#pragma once
// The text sources of a split: a list of times and a cue sheet, parsed into the engine's
// marks. Every refusal names the line it comes from.
#include "engine/split.h"

#include <cstdint>
#include <string>
#include <vector>

namespace trimora::cli {

// One piece a line: START END [TITLE] or TIME [TITLE], times as the cutter takes them or
// a frame number followed by s. A title that starts like a time goes in double quotes.
// Blank lines and lines starting with # are skipped. Raises kind 2 naming the line.
std::vector<SplitMark> parse_times_list(const std::string& text, std::uint32_t sample_rate);
// TRACK, INDEX 01 (mm:ss:ff at 75 frames a second), TITLE and PERFORMER; each track runs
// to the next. Everything else (PREGAP, INDEX 00, REM, ...) is passed over.
std::vector<SplitMark> parse_cue_sheet(const std::string& text, std::uint32_t sample_rate);

// The marks of the file at path: a cue sheet when its name ends in .cue, else a list of
// times.
std::vector<SplitMark> read_marks_file(const std::string& path, std::uint32_t sample_rate);

} // namespace trimora::cli
