#pragma once
// Reading and writing wave files frame by frame (and block by block for speed). The
// reader fills a WaveFormat; the writer writes what its OutputPlan (output_plan.h) says.
// Every failure goes to report_failure.
#include "engine/wave_format.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace trimora {

struct OutputPlan;

struct WaveFile {
    std::FILE* stream = nullptr; // registered with open_checked; not owned
    // Reading: what the header walk found.
    WaveFormat format;
    std::uint64_t frame_count = 0; // reading: whole frames in the data; writing: announced
    std::uint64_t frames_done = 0; // frames read or written since the header
    // The format's words, as the readers use them.
    std::uint32_t sample_rate = 0;
    std::uint32_t bits_per_sample = 0;
    std::uint32_t block_align = 0; // bytes per frame
    std::uint32_t channels = 0;
    // Where the stream stands, and (when reading) where the frames begin and end. Frames
    // are only ever read from [data_start, data_end): what follows belongs to other chunks.
    // Writing: data_start is where the header written ends.
    std::int64_t position = 0;
    std::int64_t data_start = 0;
    std::int64_t data_end = 0;
    // Writing: what the file is made of, fixed before its first frame.
    std::shared_ptr<const OutputPlan> plan;
};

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
// The header of path as the reader takes it, read without a word to the user (no status
// text, no message box) and closed again; nothing when it is no wave file the engine
// takes. For those who only need to know where the frames lie.
std::optional<WaveFormat> probe_wave(const std::string& path);
void read_wave_header(WaveFile& wave);

// Frame words: only for frames of at most 4 bytes.
std::uint32_t read_frame(WaveFile& wave);
void write_frame(WaveFile& wave, std::uint32_t frame);
// Moves the stream by count frames from where it stands. Reports nothing: a seek that
// cannot be made leaves the stream where it was.
void skip_frames(WaveFile& wave, std::int64_t count);
// Moves the stream to the frame at index frame of the data, the same way.
void seek_frame(WaveFile& wave, std::int64_t frame);
// The frame at a millisecond position: ms * rate / 1000 rounded half up, exactly. The cut
// and the envelope both place their ranges with it.
std::int64_t ms_to_frame(std::int64_t ms, std::uint32_t sample_rate);

// Reads up to count frames (count * block_align bytes) into buffer with one read. Returns
// the frames read; a trailing partial frame counts, its missing bytes zero. Fewer than
// count means the data ended or the read failed: the next read_frame would report it.
std::uint32_t read_frames(WaveFile& wave, unsigned char* buffer, std::uint32_t count);
// The same read at wave.position through fd (the stream's descriptor, os::descriptor_of),
// leaving the stream where it stands: for a thread of its own reading ahead.
std::uint32_t read_frames_at(WaveFile& wave, int fd, unsigned char* buffer, std::uint32_t count);
// Writes count frames with one write; reports kind 8 unless all of them were written.
void write_frames(WaveFile& wave, const unsigned char* buffer, std::uint32_t count);

} // namespace trimora
