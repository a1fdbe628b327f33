#pragma once
// trimora-cut --split: one recording into many files. The text sources (a list of times,
// a cue sheet) are parsed in split_sources.h into the engine's marks; the engine plans and
// writes.
#include "cli/options.h"
#include "engine/split.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace trimora::cli {

struct SplitOptions {
    std::string source; // a file of times, a .cue sheet, "markers" or "silence[:DB[:MS]]"
    std::string input;
    std::string pattern;
    std::int64_t snap_ms = 0;
    bool dry_run = false;
    bool keep_metadata = false; // -m
    bool align = false;         // --align
    bool change_level = false;
    double coefficient = 1.0;
    std::int32_t offset = 0;
    bool coefficient_given = false;
    bool offset_given = false;
    bool normalise = false;
    bool yes = false;
    bool quiet = false;
    bool help = false;
    std::optional<LoudnessTarget> loudness; // -L: each piece to the target
    bool album = false;                     // --album: one gain for all the pieces
};

struct SplitParseResult {
    std::optional<SplitOptions> options;
    std::optional<UsageError> error;
};

// True when the command line asks for a split (--split anywhere before a lone "--").
bool is_split_command(const std::vector<std::string>& arguments);
SplitParseResult parse_split_arguments(const std::vector<std::string>& arguments);

// A frame position as the table shows it, H:MM:SS.mmm (a time the cutter takes back).
std::string frame_time_text(std::int64_t frame, std::uint32_t sample_rate);

std::string split_help_text();

// Runs the split the arguments ask for and returns the exit status.
int split_main(const std::vector<std::string>& arguments, bool stdin_is_terminal);

} // namespace trimora::cli
