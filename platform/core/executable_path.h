#pragma once
// Where the running executable lives: its full path as the operating system reports it,
// and its folder; and where the program keeps the files it writes for itself.
#include <string>

namespace trimora {

std::string ExecutablePath();
// The executable's directory with its trailing separator.
std::string ExeDirectory();

// The user's data folder for Trimora with its trailing separator: $XDG_DATA_HOME/Trimora/
// (XDG_DATA_HOME when it is an absolute path, else ~/.local/share); on Windows
// %LOCALAPPDATA%\Trimora\. Empty when there is no home to put it in.
std::string UserDataDirectory();

// The folder, with its trailing separator, for the files the program writes for itself
// (the language file, the debug log): program_folder when the user may write there and
// it does not lie under /usr, else UserDataDirectory(), made (mode 700) when it is
// missing. A system-wide install thus keeps each user's files in their own data folder.
std::string OwnFilesDirectory(const std::string& program_folder);
inline std::string OwnFilesDirectory() {
    return OwnFilesDirectory(ExeDirectory());
}

// '/' here; '\\' and '/' on Windows.
bool IsPathSeparator(char c);

} // namespace trimora
