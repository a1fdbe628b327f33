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

#include <io.h>
#include <vector>
#else
#include <filesystem>
#include <system_error>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <cstdlib>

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

namespace {
#ifdef _WIN32
constexpr char kPathSeparator = '\\';
#else
constexpr char kPathSeparator = '/';
#endif
} // namespace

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

namespace {

std::string Environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

#ifdef _WIN32

std::string DataHome() {
    return Environment("LOCALAPPDATA");
}

bool MayWriteIn(const std::string& folder) {
    return _access(folder.c_str(), 2) == 0;
}

bool MakeFolder(const std::string& folder) {
    return CreateDirectoryA(folder.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS;
}

#else

std::string DataHome() {
    const std::string data_home = Environment("XDG_DATA_HOME");
    if (!data_home.empty() && data_home[0] == '/') return data_home;
    std::string home = Environment("HOME");
    if (home.empty()) {
        const passwd* user = getpwuid(getuid());
        if (user && user->pw_dir) home = user->pw_dir;
    }
    return home.empty() ? "" : home + "/.local/share";
}

// Whether new files can be made in the folder: the permission bits for this user, and
// a file system mounted read-only, as the kernel sees them. The system's programs under
// /usr belong to the package manager (and /usr may be mounted read-only): nothing is put
// beside them, even by root, so that removing the package leaves no file behind.
bool MayWriteIn(const std::string& folder) {
    if (folder.rfind("/usr/", 0) == 0) return false;
    return access(folder.c_str(), W_OK | X_OK) == 0;
}

bool MakeFolder(const std::string& folder) {
    return mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST;
}

#endif

} // namespace

std::string UserDataDirectory() {
    std::string data_home = DataHome();
    if (data_home.empty()) return {};
    if (!IsPathSeparator(data_home.back())) data_home += kPathSeparator;
    return data_home + "Trimora" + kPathSeparator;
}

std::string OwnFilesDirectory(const std::string& program_folder) {
    if (!program_folder.empty() && MayWriteIn(program_folder)) return program_folder;
    const std::string folder = UserDataDirectory();
    if (folder.empty()) return program_folder;
    // Each missing folder on the way, private to the user as a data folder should be.
    for (std::size_t k = 1; k < folder.size(); ++k) {
        if (IsPathSeparator(folder[k]) && !IsPathSeparator(folder[k - 1]))
            MakeFolder(folder.substr(0, k));
    }
    return folder;
}

} // namespace trimora
