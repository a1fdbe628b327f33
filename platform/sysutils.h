#pragma once
// Small file helpers of the platform, Qt-free.
#include <string>

namespace trimora {

// True when a file (not a folder) exists at the path.
bool FileExists(const std::string& path);

// The text with the accelerator marks of a caption resolved: "&Go" shows as "Go" and
// "&&" as one "&". For controls that draw their caption themselves.
std::string StripAccelerator(const std::string& caption);

} // namespace trimora
