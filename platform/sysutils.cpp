/*
 * Checks for a plain file and resolves a caption's accelerator marks, using the standard library
 * only.
 */
#include "platform/sysutils.h"

#include <filesystem>
#include <system_error>

namespace trimora {

bool FileExists(const std::string& path) {
    std::error_code error;
    const auto status = std::filesystem::status(std::filesystem::path(path), error);
    return !error && std::filesystem::exists(status) && !std::filesystem::is_directory(status);
}

std::string StripAccelerator(const std::string& caption) {
    std::string shown;
    shown.reserve(caption.size());
    for (std::size_t i = 0; i < caption.size(); ++i) {
        // An ampersand skips to the next character, so "&&" keeps one and a lone trailing "&"
        // stays.
        if (caption[i] == '&' && i + 1 < caption.size()) ++i;
        shown += caption[i];
    }
    return shown;
}

} // namespace trimora
