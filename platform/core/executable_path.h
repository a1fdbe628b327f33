#pragma once
// Where the running executable lives: its full path as the operating system reports it,
// and its folder.
#include <string>

namespace trimora {

std::string ExecutablePath();
// The executable's directory with its trailing separator.
std::string ExeDirectory();

// '/' here; '\\' and '/' on Windows.
bool IsPathSeparator(char c);

} // namespace trimora
