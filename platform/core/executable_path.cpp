#include "platform/core/executable_path.h"

// Everything that differs between operating systems in finding ourselves lives here.
#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <vector>
#else
#include <filesystem>
#include <system_error>
#endif

namespace trimora {

#ifdef _WIN32

namespace {

std::string Utf8FromWide(const std::wstring& wide) {
    if (wide.empty()) return {};
    const int length = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                           nullptr, 0, nullptr, nullptr);
    if (length <= 0) return {};
    std::string utf8(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), utf8.data(), length,
                        nullptr, nullptr);
    return utf8;
}

} // namespace

std::string ExecutablePath() {
    // GetModuleFileNameW truncates silently when the buffer is too small; long paths
    // (\\?\ prefixed) can exceed MAX_PATH, so grow until the whole name fits.
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
        const DWORD length =
            GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0) return {};
        if (length < buffer.size()) return Utf8FromWide(std::wstring(buffer.data(), length));
        if (buffer.size() >= 32768) return {};
        buffer.resize(buffer.size() * 2);
    }
}

#else

std::string ExecutablePath() {
    // The kernel keeps /proc/self/exe pointing at the binary we were started from,
    // whatever the current directory or argv[0] say.
    std::error_code error;
    const std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return {};
    return path.string();
}

#endif

bool IsPathSeparator(char c) {
#ifdef _WIN32
    return c == '\\' || c == '/';
#else
    return c == '/';
#endif
}

std::string ExeDirectory() {
    const std::string path = ExecutablePath();
    for (std::size_t k = path.size(); k > 0; --k) {
        if (IsPathSeparator(path[k - 1])) return path.substr(0, k);
    }
    return {};
}

} // namespace trimora
