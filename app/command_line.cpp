/*
 * Builds the terminal answers. TerminalAnswer scans the arguments in order and returns at the
 * first help or version option, so "--version -h" gives the version.
 */
#include "app/command_line.h"

#include "platform/core/version.h"

namespace trimora {

std::string ProgramHelpText() {
    return R"(Usage: trimora [FILE.wav]

Opens Trimora's window, which cuts a section out of a wave file, exact to the sample,
with playback and an envelope graph to find the cut's start and end. FILE becomes the
input (as "Open with Trimora" in a file manager does); without it the window reopens
the input of the last session. For scripts and batch work, see trimora-cut --help.

Options:
  -h, --help       this text
      --version    the version
)";
}

std::optional<std::string> TerminalAnswer(const std::vector<std::string>& arguments) {
    for (const std::string& argument : arguments) {
        // Options after a lone "--" are never answered, so "-- --help" opens the window.
        if (argument == "--") break;
        if (argument == "-h" || argument == "--help") return ProgramHelpText();
        if (argument == "--version") return std::string("trimora ") + kVersion + "\n";
    }
    return std::nullopt;
}

} // namespace trimora
