#pragma once
// The full path of the running executable, as the operating system reports it.
#include <string>

namespace trimora {

std::string ExecutablePath();

} // namespace trimora
