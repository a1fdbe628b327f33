#pragma once
// What a wave file holds, as the header walk found it: the sample format, the container,
// where the frames lie, and every chunk met on the way. The reader fills it once; the
// writer, the level change, the envelope, metadata keeping and the command line all read
// it from here, so no one parses a header twice.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace trimora {

enum class WaveContainer { Riff, Rf64, Bw64 };
// Integer PCM, IEEE float, or G.711's companded bytes (telephone recordings).
enum class SampleKind { Integer, Float, ALaw, MuLaw };

// One chunk of the file, as the walk met it.
struct WaveChunk {
    std::array<char, 4> id{}; // as in the file: "bext", "LIST", "cue ", ...
    std::uint64_t offset = 0; // of the chunk's 8-byte header from the file's start
    std::uint64_t size = 0;   // of the body, as announced (ds64's for an RF64 data chunk)
    bool after_data = false;  // the chunk stands after the data chunk
    bool pad_missing = false; // an odd-sized chunk written without its pad byte
    // The body, read once by the walk for every chunk the program may show or keep (all
    // but the data and the chunks an output writes anew). Null when it is not held: a
    // body larger than kLargestHeldBody, or one past kHeldBodiesTotal with the bodies
    // before it, keeps its place and size only (body_too_large), and then no one uses it:
    // --info says so, markers and -m go without it.
    std::shared_ptr<const std::vector<unsigned char>> body;
    bool body_too_large = false;

    std::string id_text() const { return std::string(id.data(), id.size()); }
    bool is(const char (&text)[5]) const {
        return id[0] == text[0] && id[1] == text[1] && id[2] == text[2] && id[3] == text[3];
    }
    // Where the body starts.
    std::uint64_t body_offset() const { return offset + 8; }
};

// Metadata bodies are small: no editor writes a cue list or a label chunk of megabytes.
inline constexpr std::uint64_t kLargestHeldBody = std::uint64_t{16} << 20;
inline constexpr std::uint64_t kHeldBodiesTotal = std::uint64_t{64} << 20;

struct WaveFormat {
    WaveContainer container = WaveContainer::Riff;
    std::uint16_t format_tag = 0; // 1 PCM, 3 float, 6 a-law, 7 mu-law, 0xFFFE extensible
    SampleKind sample_kind = SampleKind::Integer; // from the tag or the extensible sub-format
    std::uint16_t channels = 0;
    std::uint32_t sample_rate = 0;
    std::uint16_t container_bits = 0; // bits a sample occupies in the file: 8, 16, 24, 32, 64
    // Bits that carry the signal: extensible's own word, PCM's stated bits where they are
    // fewer than the container's, else container_bits.
    std::uint16_t valid_bits = 0;
    std::uint16_t block_align = 0;              // bytes a frame: channels * container_bits / 8
    std::uint32_t channel_mask = 0;             // extensible only; 0 otherwise
    std::array<unsigned char, 16> sub_format{}; // extensible only
    std::vector<unsigned char> fmt_chunk;       // the input's fmt body, byte for byte

    std::uint64_t data_offset = 0;         // byte position of the first frame
    std::uint64_t data_size = 0;           // bytes of whole frames actually present
    std::uint64_t frame_count = 0;         // whole frames actually present
    std::uint64_t announced_data_size = 0; // what the header said (ds64's for RF64)
    bool sizes_lied = false;               // the header announced more (or other) than is there
    // A recording whose header was never finished: its data chunk announces 0 bytes, and
    // the frames up to the file's end were taken as its data (see the header walk).
    bool unfinished = false;
    std::uint64_t riff_size = 0; // the RIFF length as the header says it (ds64's for RF64)
    std::uint64_t file_size = 0; // bytes in the file, as the walk found it

    std::vector<WaveChunk> chunks; // every chunk after "WAVE", in file order, data included

    std::uint32_t bytes_per_sample() const { return container_bits / 8u; }
    bool is_float() const { return sample_kind == SampleKind::Float; }
    bool is_g711() const {
        return sample_kind == SampleKind::ALaw || sample_kind == SampleKind::MuLaw;
    }
    // Formats other than integer PCM carry a fact chunk (their frame count) in an output.
    bool needs_fact() const { return is_float() || is_g711(); }
    // The formats the program has always taken (integer PCM, tag 1, one or two channels,
    // at most 4 bytes a frame, RIFF): their cut keeps the canonical 44-byte header.
    bool is_canonical() const {
        return container == WaveContainer::Riff && format_tag == 1 && channels >= 1 &&
               channels <= 2 && block_align <= 4;
    }
};

} // namespace trimora
