#pragma once
// Reading and writing wave files frame by frame (and block by block for speed). The
// reader fills a WaveFormat; the writer writes the header that format calls for. Every
// failure goes to report_failure.
#include "engine/metadata.h"
#include "engine/wave_format.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace trimora {

struct WaveFile {
    std::FILE* stream = nullptr; // registered with open_checked; not owned
    // Reading: what the header walk found. Writing: the format to announce; a format tag
    // of 0 writes the canonical header from the four words below.
    WaveFormat format;
    std::uint64_t frame_count = 0; // reading: whole frames in the data; writing: announced
    std::uint64_t frames_done = 0; // frames read or written since the header
    // The format's words, as the callers that only know PCM use them.
    std::uint32_t sample_rate = 0;
    std::uint32_t bits_per_sample = 0;
    std::uint32_t block_align = 0; // bytes per frame
    // From the input's header; 0 lets the canonical writer derive it from block_align.
    std::uint32_t channels = 0;
    // Where the stream stands, and (when reading) where the frames begin and end. Frames
    // are only ever read from [data_start, data_end): what follows belongs to other chunks.
    // Writing: data_start is where the header written ends.
    std::int64_t position = 0;
    std::int64_t data_start = 0;
    std::int64_t data_end = 0;
    // Writing: a layout of the cut's own making (metadata kept, data aligned to the
    // input's block phase) in place of the writer's; its chunks after the data are
    // written by write_wave_end.
    std::shared_ptr<const metadata::OutputLayout> custom_layout;
};

inline constexpr std::int64_t kWaveHeaderSize = 44;

// A little-endian 32-bit word of a file.
inline std::uint32_t le32(const unsigned char* bytes) {
    return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
           static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

inline std::uint64_t le64(const unsigned char* bytes) {
    return static_cast<std::uint64_t>(le32(bytes)) | static_cast<std::uint64_t>(le32(bytes + 4))
                                                         << 32;
}

// The frame word of block_align bytes in file order: they are its low-order bytes. Only
// for frames of at most 4 bytes.
inline std::uint32_t frame_word(const unsigned char* bytes, std::uint32_t block_align) {
    std::uint32_t word = 0;
    for (std::uint32_t b = 0; b < block_align; ++b)
        word |= static_cast<std::uint32_t>(bytes[b]) << (8 * b);
    return word;
}

void wave_open_read(WaveFile& wave, const std::string& path);
void read_wave_header(WaveFile& wave);
// Writes the header announcing wave.frame_count frames and leaves data_start after it.
void write_wave_header(WaveFile& wave);

// After the last frame: the pad byte an odd data chunk ends with, where the layout has one,
// and the chunks that follow the data.
void write_wave_end(WaveFile& wave);
// What follows frames frames in a custom layout (the pad byte and the chunks after the
// data); empty for the writer's own layouts, where the pad byte is all.
std::vector<unsigned char> wave_trailer_bytes(const WaveFile& wave, std::uint64_t frames);
// The header bytes for a file written in wave's format whose layout (canonical, with a
// copied fmt, RF64) was chosen for wave.frame_count frames, announcing frames frames.
std::vector<unsigned char> wave_header_bytes(const WaveFile& wave, std::uint64_t frames);
// After a write that ended early (a cancel, a failure), for a file of size bytes written
// in wave's format: the length it should be cut to (whole frames, no more than
// wave.frames_done, and the data's pad), with those frames in frames; -1 when the file
// does not even hold the whole header. Its header is then wave_header_bytes(wave, frames).
std::int64_t settled_length(const WaveFile& wave, std::int64_t size, std::uint64_t& frames);

// Frame words: only for frames of at most 4 bytes.
std::uint32_t read_frame(WaveFile& wave);
void write_frame(WaveFile& wave, std::uint32_t frame);
// Moves the stream by count frames from where it stands. Reports nothing: a seek that
// cannot be made leaves the stream where it was.
void skip_frames(WaveFile& wave, std::int64_t count);
// The frame at a millisecond position: ms * rate / 1000 rounded half up, exactly. The cut
// and the envelope both place their ranges with it.
std::int64_t ms_to_frame(std::int64_t ms, std::uint32_t sample_rate);

// Reads up to count frames (count * block_align bytes) into buffer with one read. Returns
// the frames read; a trailing partial frame counts, its missing bytes zero. Fewer than
// count means the data ended or the read failed: the next read_frame would report it.
std::uint32_t read_frames(WaveFile& wave, unsigned char* buffer, std::uint32_t count);
// Writes count frames with one write; reports kind 8 unless all of them were written.
void write_frames(WaveFile& wave, const unsigned char* buffer, std::uint32_t count);

// The 44-byte header announcing frame_count frames of the given format. A channel count
// of 0 is derived from the frame size: 2 above 2 bytes, else 1.
void make_wave_header(unsigned char (&header)[kWaveHeaderSize], std::uint32_t frame_count,
                      std::uint32_t sample_rate, std::uint32_t bits_per_sample,
                      std::uint32_t block_align, std::uint32_t channels = 0);

} // namespace trimora
