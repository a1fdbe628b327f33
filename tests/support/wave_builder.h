#pragma once
// Builds wave files byte by byte for the tests: any chunks, in any order, with any
// lengths, so each test shows the bytes its case is about.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <algorithm>
#include <unistd.h>

namespace trimora::test {

using Bytes = std::vector<unsigned char>;

inline void append32(Bytes& bytes, std::uint32_t value) {
    for (int i = 0; i < 4; ++i)
        bytes.push_back(static_cast<unsigned char>(value >> (8 * i)));
}
inline void append16(Bytes& bytes, std::uint16_t value) {
    bytes.push_back(static_cast<unsigned char>(value));
    bytes.push_back(static_cast<unsigned char>(value >> 8));
}
inline void append_tag(Bytes& bytes, const char* tag) {
    for (int i = 0; i < 4; ++i)
        bytes.push_back(static_cast<unsigned char>(tag[i]));
}

inline std::uint32_t read32(const Bytes& bytes, std::size_t at) {
    return static_cast<std::uint32_t>(bytes.at(at)) |
           static_cast<std::uint32_t>(bytes.at(at + 1)) << 8 |
           static_cast<std::uint32_t>(bytes.at(at + 2)) << 16 |
           static_cast<std::uint32_t>(bytes.at(at + 3)) << 24;
}

// A chunk with its stated length (by default the body's size) and a pad byte after an
// odd body unless told otherwise.
inline Bytes chunk(const char* tag, const Bytes& body, std::int64_t stated_length = -1,
                   bool pad = true) {
    Bytes bytes;
    append_tag(bytes, tag);
    append32(bytes, stated_length < 0 ? static_cast<std::uint32_t>(body.size())
                                      : static_cast<std::uint32_t>(stated_length));
    bytes.insert(bytes.end(), body.begin(), body.end());
    if (pad && body.size() % 2) bytes.push_back(0);
    return bytes;
}

inline Bytes fmt_body(std::uint16_t format, std::uint16_t channels, std::uint32_t rate,
                      std::uint16_t block_align, std::uint16_t bits, std::size_t extra = 0) {
    Bytes bytes;
    append16(bytes, format);
    append16(bytes, channels);
    append32(bytes, rate);
    append32(bytes, rate * block_align);
    append16(bytes, block_align);
    append16(bytes, bits);
    bytes.resize(bytes.size() + extra, 0);
    return bytes;
}

inline Bytes text_bytes(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

// "RIFF", its length, "WAVE", then the chunks as given.
inline Bytes riff(const std::vector<Bytes>& chunks) {
    Bytes body;
    append_tag(body, "WAVE");
    for (const Bytes& c : chunks)
        body.insert(body.end(), c.begin(), c.end());
    Bytes bytes;
    append_tag(bytes, "RIFF");
    append32(bytes, static_cast<std::uint32_t>(body.size()));
    bytes.insert(bytes.end(), body.begin(), body.end());
    return bytes;
}

// Sample i of channel c of a 16-bit test signal: different in every frame and channel.
inline std::int16_t test_sample(std::uint32_t frame, std::uint32_t channel) {
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(frame * 7919u + channel * 104729u));
}

inline Bytes pcm16(std::uint32_t frames, std::uint16_t channels, std::uint32_t first = 0) {
    Bytes bytes;
    bytes.reserve(static_cast<std::size_t>(frames) * channels * 2);
    for (std::uint32_t f = first; f < first + frames; ++f)
        for (std::uint16_t c = 0; c < channels; ++c)
            append16(bytes, static_cast<std::uint16_t>(test_sample(f, c)));
    return bytes;
}

// A canonical 16-bit PCM file.
inline Bytes wave16(std::uint32_t frames, std::uint16_t channels = 2, std::uint32_t rate = 44100) {
    return riff(
        {chunk("fmt ", fmt_body(1, channels, rate, static_cast<std::uint16_t>(2 * channels), 16)),
         chunk("data", pcm16(frames, channels))});
}

inline void write_file(const std::filesystem::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

inline Bytes read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A fresh folder under the system's temporary folder, removed with the object.
class TempDir {
  public:
    TempDir() {
        static int counter = 0;
        path_ = std::filesystem::temp_directory_path() /
                ("trimora-test-" + std::to_string(::getpid()) + "-" + std::to_string(++counter));
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    const std::filesystem::path& path() const { return path_; }
    std::string operator/(const std::string& name) const { return (path_ / name).string(); }
    // Names in the folder, for checking that nothing was left behind.
    std::vector<std::string> names() const {
        std::vector<std::string> result;
        for (const auto& entry : std::filesystem::directory_iterator(path_))
            result.push_back(entry.path().filename().string());
        std::sort(result.begin(), result.end());
        return result;
    }

  private:
    std::filesystem::path path_;
};

} // namespace trimora::test
