#pragma once
// What `trimora` answers on the terminal without opening a window: its help and its
// version. Asked before the toolkit starts, so both work without a display.
#include <optional>
#include <string>
#include <vector>

namespace trimora {

// The text to print for -h/--help or --version among the arguments (the program's name
// not included), or nothing when the window is to open. Arguments after a lone "--" are
// file names.
std::optional<std::string> TerminalAnswer(const std::vector<std::string>& arguments);

std::string ProgramHelpText();

} // namespace trimora
