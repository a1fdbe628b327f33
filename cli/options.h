#pragma once
// The command line of trimora-cut, parsed into what the cut needs.
//
// Main header of trimora_cli_core, with the console host. Not here: the cut (engine/) or
// any window code.
#include "engine/loudness.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace trimora::cli {

struct Options {
    std::string input;
    std::string output;
    std::int32_t start_ms = 0;
    std::int32_t end_ms = 0;
    bool change_level = false;
    double coefficient = 1.0;
    std::int32_t offset = 0;
    bool suggest = false;   // print the suggested level change instead of cutting
    bool normalise = false; // cut with the suggested level change
    bool coefficient_given = false;
    bool offset_given = false;
    bool yes = false;
    bool quiet = false;
    bool help = false;
    bool version = false;
    bool keep_metadata = false; // -m: the input's chunks travel with the cut
    bool align = false;         // --align: data at the input's block phase
    bool info = false;          // --info INPUT: describe the file, cut nothing
    bool json = false;          // --info or --measure as a JSON object
    bool measure = false;       // --measure INPUT [START END]: print the loudness, cut nothing
    bool range_given = false;   // --measure with START and END
    // -L TARGET[:PEAK]: the level change that brings the range to a loudness.
    std::optional<LoudnessTarget> loudness;
    bool repair = false; // --repair INPUT OUTPUT: the whole file, every size right
};

// A command line that cannot run: the exit status (an engine kind) and what to tell.
struct UsageError {
    int status;
    std::string detail;
};

// Parses the arguments after the program name. Exactly one of the two is set.
struct ParseResult {
    std::optional<Options> options;
    std::optional<UsageError> error;
};
ParseResult parse_arguments(const std::vector<std::string>& arguments);

// START or END, strictly (StrictTimeMs): milliseconds, M:SS or H:MM:SS.FFF, in whole
// milliseconds within 32 bits. Nothing when the text is no such time.
std::optional<std::int32_t> parse_time(const std::string& text);

// The switches the cut and the split share (-n, -y, -m, --align, -q): sets the one
// named in options and answers true, or answers false for any other name.
template <typename CutOptions>
bool take_shared_switch(const std::string& name, CutOptions& options) {
    if (name == "-n" || name == "--normalise" || name == "--normalize")
        options.normalise = true;
    else if (name == "-y" || name == "--yes")
        options.yes = true;
    else if (name == "-m" || name == "--keep-metadata")
        options.keep_metadata = true;
    else if (name == "--align")
        options.align = true;
    else if (name == "-q" || name == "--quiet")
        options.quiet = true;
    else
        return false;
    return true;
}

// A real number as the fields take it, finite; nothing for any other text.
std::optional<double> parse_real(const std::string& text);

// The values of -c and -o, as the cut and the split both take them: a finite coefficient,
// and an offset truncated toward zero (as the window does) that fits a 32-bit sample
// offset. Only the given ones are read; a mistake is the usage error.
std::optional<UsageError> read_level_values(bool coefficient_given,
                                            const std::string& coefficient_text, bool offset_given,
                                            const std::string& offset_text, double& coefficient,
                                            std::int32_t& offset);

// The value of -L, TARGET[:PEAK] in LUFS and dBTP, each from -70 to 0; a mistake is the
// usage error (kind 4).
std::optional<UsageError> read_loudness_target(const std::string& text, LoudnessTarget& target);
// -L sets the level itself: with -c, -o or -n it is refused (kind 10).
std::optional<UsageError> loudness_conflict(bool loudness, bool coefficient_given,
                                            bool offset_given, bool normalise);

// The positional arguments' count: fewer than wanted is the usage error missing (kind
// 10), more names the first one too many (kind 11).
std::optional<UsageError> count_positionals(const std::vector<std::string>& positional,
                                            std::size_t wanted, const std::string& missing);

// Writes a usage error to standard error, the arguments it quotes as a terminal may show
// them (control characters and broken UTF-8 escaped); returns its status.
int report_usage_error(const UsageError& error);

std::string help_text();

} // namespace trimora::cli
