#pragma once
// What every fuzz target shares: a host that says nothing, one scratch folder per process
// (on a memory file system when there is one, so an input costs no disk writes), and a
// check that stops the run with a message libFuzzer keeps beside the crashing input.
#include "engine/failure.h"
#include "engine/host.h"
#include "engine/wave_file.h" // le32

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include <dirent.h>
#include <unistd.h>

namespace trimora::fuzz {

#define FUZZ_CHECK(condition, ...)                                                                 \
    do {                                                                                           \
        if (!(condition)) {                                                                        \
            std::fprintf(stderr, "%s:%d: check failed: %s: ", __FILE__, __LINE__, #condition);     \
            std::fprintf(stderr, __VA_ARGS__);                                                     \
            std::fputc('\n', stderr);                                                              \
            std::abort();                                                                          \
        }                                                                                          \
    } while (0)

// Answers Yes to the overwrite question, so a cut always goes as far as its input lets it,
// and drops every text: a million inputs must not print a million messages.
class SilentHost final : public EngineHost {
  public:
    SilentHost() { set_engine_host(this); }
    ~SilentHost() override { set_engine_host(nullptr); }
    void show_status(const std::string&) override {}
    MessageAnswer message_box(const std::string&, const std::string&,
                              MessageButtons buttons) override {
        return buttons == MessageButtons::YesNo ? MessageAnswer::Yes : MessageAnswer::Ok;
    }
    void error_output(const std::string&) override {}
};

// A folder of this process's own, made once and reused for every input.
class ScratchFolder {
  public:
    ScratchFolder() {
        std::error_code ec;
        std::filesystem::path base = "/dev/shm";
        if (!std::filesystem::is_directory(base, ec) || access(base.c_str(), W_OK) != 0)
            base = std::filesystem::temp_directory_path();
        std::string name = (base / "trimora-fuzz-XXXXXX").string();
        if (!mkdtemp(name.data())) {
            std::perror("trimora fuzz: no scratch folder");
            std::abort();
        }
        path_ = name;
    }
    ~ScratchFolder() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    std::string operator/(const std::string& name) const { return (path_ / name).string(); }
    const std::filesystem::path& path() const { return path_; }

    // Empties the folder: each input starts from the same state.
    void clear() const {
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(path_, ec))
            std::filesystem::remove_all(entry.path(), ec);
    }
    std::size_t count() const {
        std::error_code ec;
        std::size_t n = 0;
        for (auto it = std::filesystem::directory_iterator(path_, ec);
             !ec && it != std::filesystem::directory_iterator(); it.increment(ec))
            ++n;
        return n;
    }

  private:
    std::filesystem::path path_;
};

// What a target over one input file holds for the whole run: the silent host, the
// scratch folder and the name each input is written to there.
struct FileTarget {
    SilentHost host;
    ScratchFolder scratch;
    const std::string input = scratch / "in.wav";
};

inline void write_bytes(const std::string& path, const std::uint8_t* data, std::size_t size) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    FUZZ_CHECK(file != nullptr, "cannot create %s", path.c_str());
    if (size > 0) FUZZ_CHECK(std::fwrite(data, 1, size, file) == size, "short write");
    FUZZ_CHECK(std::fclose(file) == 0, "close failed");
}

inline std::string read_bytes(const std::string& path) {
    std::string bytes;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return bytes;
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0)
        bytes.append(buffer, n);
    std::fclose(file);
    return bytes;
}

// The process's open descriptors, to see that an input left none behind.
inline int open_descriptors() {
    DIR* dir = opendir("/proc/self/fd");
    if (!dir) return -1;
    int n = 0;
    while (readdir(dir))
        ++n;
    closedir(dir);
    return n;
}

inline std::int16_t le16s(const std::uint8_t* bytes) {
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(bytes[0] | bytes[1] << 8));
}

// The leading control bytes of an input, zero where the input is shorter; the rest is
// the file.
struct Split {
    std::uint8_t control[8] = {};
    const std::uint8_t* file = nullptr;
    std::size_t file_size = 0;
};

inline Split split(const std::uint8_t* data, std::size_t size, std::size_t control_size) {
    Split s;
    const std::size_t n = size < control_size ? size : control_size;
    if (n > 0) std::memcpy(s.control, data, n);
    s.file = data + n;
    s.file_size = size - n;
    return s;
}

} // namespace trimora::fuzz
