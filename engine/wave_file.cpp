#include "engine/wave_file.h"

#include "engine/failure.h"
#include "engine/os_file.h"

#include <algorithm>
#include <cstring>

namespace trimora {

namespace {

constexpr std::uint32_t tag(const char (&text)[5]) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(text[0])) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(text[1])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(text[2])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(text[3])) << 24;
}

constexpr std::uint32_t kRiff = tag("RIFF");
constexpr std::uint32_t kWave = tag("WAVE");
constexpr std::uint32_t kList = tag("LIST");
constexpr std::uint32_t kFmt = tag("fmt ");
constexpr std::uint32_t kData = tag("data");

void put_le32(unsigned char* bytes, std::uint32_t value) {
    for (int i = 0; i < 4; ++i)
        bytes[i] = static_cast<unsigned char>(value >> (8 * i));
}

std::size_t read_bytes(WaveFile& wave, void* buffer, std::size_t count) {
    const std::size_t got = std::fread(buffer, 1, count, wave.stream);
    wave.position += static_cast<std::int64_t>(got);
    return got;
}

// A header word that must be there: a file that ends before it is no wave file, and
// one that cannot be read at all (a folder, say) says so.
std::uint32_t read_leading_word(WaveFile& wave) {
    unsigned char bytes[4];
    if (read_bytes(wave, bytes, 4) != 4)
        fail(std::ferror(wave.stream) ? kReadError : kInvalidWaveFile);
    return le32(bytes);
}

bool move_to(WaveFile& wave, std::int64_t offset) {
    if (!os::seek(wave.stream, offset)) return false;
    wave.position = offset;
    return true;
}

} // namespace

void wave_open_read(WaveFile& wave, const std::string& path) {
    wave.stream = open_checked(path, "rb", ".wav");
    read_wave_header(wave);
}

void read_wave_header(WaveFile& wave) {
    wave.position = 0;
    const std::int64_t file_size = os::size(wave.stream);

    if (read_leading_word(wave) != kRiff) fail(kInvalidWaveFile);
    read_leading_word(wave); // the RIFF length says nothing we can trust
    if (read_leading_word(wave) != kWave) fail(kInvalidWaveFile);
    std::uint32_t chunk = read_leading_word(wave);
    if (chunk == kList) {
        const std::uint32_t length = read_leading_word(wave);
        if (!move_to(wave, wave.position + length)) fail(kReadError);
        chunk = read_leading_word(wave);
    }
    if (chunk != kFmt) fail(kInvalidWaveFile);

    const std::int64_t fmt_body = wave.position + 4;
    unsigned char fmt[20];
    if (read_bytes(wave, fmt, sizeof fmt) != sizeof fmt || std::ferror(wave.stream))
        fail(kReadError);
    const std::uint32_t fmt_length = le32(fmt);
    const std::uint32_t format_and_channels = le32(fmt + 4);
    if (format_and_channels != (1u | 1u << 16) && format_and_channels != (1u | 2u << 16))
        fail(kUnsupportedFormat);
    const std::uint32_t rate = le32(fmt + 8);
    const std::uint32_t align = le32(fmt + 16) & 0xFFFFu;
    // A rate or frame size of 0 would divide by zero everywhere downstream.
    if (align > 4 || align == 0 || rate == 0) fail(kUnsupportedFormat);
    wave.sample_rate = rate;
    wave.block_align = align;
    wave.channels = format_and_channels >> 16;
    wave.bits_per_sample = le32(fmt + 16) >> 16;

    // Walk whole chunks from the end of fmt to data: a byte search would find "data" in
    // a comment and would miss a data chunk behind a long metadata chunk.
    std::int64_t next = fmt_body + fmt_length + (fmt_length & 1u);
    std::uint32_t data_length = 0;
    for (;;) {
        if (file_size >= 0 && next + 8 > file_size) fail(kInvalidWaveFile);
        if (!move_to(wave, next)) fail(kReadError); // a pipe, say: it cannot be walked
        unsigned char header[8];
        const std::size_t got = read_bytes(wave, header, sizeof header);
        if (got >= 4 && le32(header) == kData) {
            if (got != sizeof header || std::ferror(wave.stream)) fail(kReadError);
            data_length = le32(header + 4);
            break;
        }
        if (got != sizeof header) fail(kInvalidWaveFile);
        const std::uint32_t length = le32(header + 4);
        next = wave.position + length + (length & 1u);
        if (file_size >= 0 && next > file_size + static_cast<std::int64_t>(length & 1u))
            fail(kInvalidWaveFile);
    }

    // A header may announce more than the file holds (an aborted recording, a stream
    // written through a pipe): only whole frames really present count.
    std::int64_t available = data_length;
    if (file_size >= 0) available = std::min(available, file_size - wave.position);
    wave.data_start = wave.position;
    wave.data_end = wave.position + available;
    wave.frame_count = static_cast<std::uint32_t>(available / align);
    wave.frames_done = 0;
}

void make_wave_header(unsigned char (&header)[kWaveHeaderSize], std::uint32_t frame_count,
                      std::uint32_t sample_rate, std::uint32_t bits_per_sample,
                      std::uint32_t block_align, std::uint32_t channels) {
    const std::uint32_t data_length = frame_count * block_align;
    if (channels == 0) channels = block_align > 2 ? 2 : 1;
    put_le32(header + 0, kRiff);
    put_le32(header + 4, data_length + 36);
    put_le32(header + 8, kWave);
    put_le32(header + 12, kFmt);
    put_le32(header + 16, 16);
    put_le32(header + 20, 1u | channels << 16);
    put_le32(header + 24, sample_rate);
    put_le32(header + 28, sample_rate * block_align);
    put_le32(header + 32, (block_align & 0xFFFFu) | (bits_per_sample & 0xFFFFu) << 16);
    put_le32(header + 36, kData);
    put_le32(header + 40, data_length);
}

void write_wave_header(WaveFile& wave) {
    unsigned char header[kWaveHeaderSize];
    make_wave_header(header, wave.frame_count, wave.sample_rate, wave.bits_per_sample,
                     wave.block_align, wave.channels);
    const std::size_t written = std::fwrite(header, 4, 11, wave.stream);
    wave.position += static_cast<std::int64_t>(written) * 4;
    if (written != 11 || std::ferror(wave.stream)) fail(kWriteError);
    wave.frames_done = 0;
}

std::uint32_t read_frame(WaveFile& wave) {
    unsigned char bytes[4] = {0, 0, 0, 0};
    const std::uint32_t got = read_frames(wave, bytes, 1);
    if (got == 0) fail(kReadError);
    return le32(bytes);
}

void write_frame(WaveFile& wave, std::uint32_t frame) {
    unsigned char bytes[4];
    put_le32(bytes, frame);
    write_frames(wave, bytes, 1);
}

void skip_frames(WaveFile& wave, std::int64_t count) {
    move_to(wave, wave.position + count * static_cast<std::int64_t>(wave.block_align));
}

std::uint32_t read_frames(WaveFile& wave, unsigned char* buffer, std::uint32_t count) {
    const std::int64_t align = wave.block_align;
    std::int64_t wanted = static_cast<std::int64_t>(count) * align;
    // Nothing before the first frame or after the data chunk is audio.
    if (wave.position < wave.data_start) wanted = 0;
    wanted = std::max<std::int64_t>(0, std::min(wanted, wave.data_end - wave.position));
    const std::size_t got = read_bytes(wave, buffer, static_cast<std::size_t>(wanted));
    std::uint32_t frames = static_cast<std::uint32_t>(got / align);
    if (const std::size_t partial = got % align) {
        std::memset(buffer + got, 0, static_cast<std::size_t>(align) - partial);
        ++frames;
    }
    wave.frames_done += frames;
    return frames;
}

void write_frames(WaveFile& wave, const unsigned char* buffer, std::uint32_t count) {
    const std::size_t bytes = static_cast<std::size_t>(count) * wave.block_align;
    const std::size_t written = std::fwrite(buffer, 1, bytes, wave.stream);
    wave.position += static_cast<std::int64_t>(written);
    wave.frames_done += static_cast<std::uint32_t>(written / wave.block_align);
    if (written != bytes) fail(kWriteError);
}

std::int64_t ms_to_frame(std::int64_t ms, std::uint32_t sample_rate) {
    // Integer arithmetic: a product near a half rounds the way the exact value does.
    // |ms| < 2^32 and rate < 2^32 keep the product inside 64 bits.
    const std::int64_t scaled = ms * static_cast<std::int64_t>(sample_rate) + 500;
    std::int64_t frame = scaled / 1000;
    if (scaled % 1000 < 0) --frame; // floor, not truncation, below zero
    return frame;
}

} // namespace trimora
