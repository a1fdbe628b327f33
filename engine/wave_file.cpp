#include "engine/wave_file.h"

#include "engine/failure.h"
#include "engine/host.h"
#include "engine/metadata.h"
#include "engine/os_file.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace trimora {

namespace {

constexpr std::uint32_t tag(const char (&text)[5]) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(text[0])) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(text[1])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(text[2])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(text[3])) << 24;
}

constexpr std::uint32_t kRiff = tag("RIFF");
constexpr std::uint32_t kRf64 = tag("RF64");
constexpr std::uint32_t kBw64 = tag("BW64");
constexpr std::uint32_t kWave = tag("WAVE");
constexpr std::uint32_t kDs64 = tag("ds64");
constexpr std::uint32_t kFmt = tag("fmt ");
constexpr std::uint32_t kData = tag("data");
constexpr std::uint32_t kNoSize = 0xFFFFFFFFu; // a 32-bit size that defers to ds64

constexpr std::uint16_t kTagPcm = 1;
constexpr std::uint16_t kTagFloat = 3;
constexpr std::uint16_t kTagALaw = 6;
constexpr std::uint16_t kTagMuLaw = 7;
constexpr std::uint16_t kTagExtensible = 0xFFFE;

// The sub-format GUIDs of extensible files: the old format tag in the first two bytes,
// then the fixed tail every audio sub-format shares.
constexpr unsigned char kGuidTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                         0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

std::uint16_t le16(const unsigned char* bytes) {
    return static_cast<std::uint16_t>(bytes[0] | bytes[1] << 8);
}

void put_le32(unsigned char* bytes, std::uint32_t value) {
    for (int i = 0; i < 4; ++i)
        bytes[i] = static_cast<unsigned char>(value >> (8 * i));
}

bool printable_id(const unsigned char* bytes) {
    return std::all_of(bytes, bytes + 4, [](unsigned char c) { return c >= 0x20 && c <= 0x7E; });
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

// Checks the fmt body and fills the format from it; kind 6 for what the engine cannot
// take. Integer PCM of 1 to 4 bytes a sample, float of 4 or 8, either plain or
// extensible, a-law and mu-law, any number of channels, with a frame exactly as wide as
// its samples. A body too short for its own fields is a broken header, kind 5.
void take_fmt(WaveFormat& format, std::vector<unsigned char> body) {
    if (body.size() < 16) fail(kInvalidWaveFile);
    const unsigned char* b = body.data();
    const std::uint16_t format_tag = le16(b);
    const std::uint16_t channels = le16(b + 2);
    const std::uint32_t rate = le32(b + 4);
    const std::uint16_t align = le16(b + 12);
    const std::uint16_t bits = le16(b + 14);
    // A rate or frame size of 0 would divide by zero everywhere downstream.
    if (channels == 0 || rate == 0 || align == 0) fail(kUnsupportedFormat);

    SampleKind kind = SampleKind::Integer;
    std::uint32_t container_bits = bits;
    std::uint32_t valid_bits = bits;
    std::uint32_t mask = 0;
    std::array<unsigned char, 16> sub_format{};
    if (format_tag == kTagPcm) {
        // The mono and stereo files of at most 4 bytes a frame were always taken whatever
        // bits they state; their samples are as wide as the frame allows.
        // Bits the container cannot hold contradict the header: readers disagree on what
        // such a file holds. 24 bits in 4-byte slots are what ALSA's S24_LE capture writes.
        const bool always_taken = channels <= 2 && align <= 4;
        if (align % channels != 0) fail(kUnsupportedFormat);
        const std::uint32_t bytes = align / channels;
        const bool slots24 = bits == 24 && bytes == 4;
        if (bytes > 4 || bits > 8 * bytes ||
            (!always_taken && !slots24 && (bits + 7u) / 8u != bytes))
            fail(kUnsupportedFormat);
        container_bits = 8 * bytes;
        valid_bits = bits >= 1 && bits <= container_bits ? bits : container_bits;
    } else if (format_tag == kTagFloat) {
        kind = SampleKind::Float;
        if (bits != 32 && bits != 64) fail(kUnsupportedFormat);
    } else if (format_tag == kTagALaw || format_tag == kTagMuLaw) {
        kind = format_tag == kTagALaw ? SampleKind::ALaw : SampleKind::MuLaw;
        if (bits != 8) fail(kUnsupportedFormat);
    } else if (format_tag == kTagExtensible) {
        if (body.size() < 40 || le16(b + 16) < 22) fail(kUnsupportedFormat);
        if (!std::equal(kGuidTail, kGuidTail + 14, b + 26)) fail(kUnsupportedFormat);
        const std::uint16_t old_tag = le16(b + 24);
        if (old_tag == kTagFloat) {
            kind = SampleKind::Float;
            if (bits != 32 && bits != 64) fail(kUnsupportedFormat);
        } else if (old_tag == kTagPcm) {
            if (bits != 8 && bits != 16 && bits != 24 && bits != 32) fail(kUnsupportedFormat);
        } else {
            fail(kUnsupportedFormat);
        }
        valid_bits = le16(b + 18);
        if (valid_bits == 0) valid_bits = bits; // many writers leave it unset
        if (valid_bits > bits) fail(kUnsupportedFormat);
        mask = le32(b + 20);
        std::copy(b + 24, b + 40, sub_format.begin());
    } else {
        fail(kUnsupportedFormat);
    }
    if (std::uint32_t{align} != std::uint32_t{channels} * container_bits / 8)
        fail(kUnsupportedFormat);

    format.format_tag = format_tag;
    format.sample_kind = kind;
    format.channels = channels;
    format.sample_rate = rate;
    format.container_bits = static_cast<std::uint16_t>(container_bits);
    format.valid_bits = static_cast<std::uint16_t>(valid_bits);
    format.block_align = align;
    format.channel_mask = mask;
    format.sub_format = sub_format;
    format.fmt_chunk = std::move(body);
}

// The header walk. Chunks are taken whole, each where the previous one ends, so a word
// "data" inside a comment is never mistaken for the data chunk.
class HeaderWalk {
  public:
    explicit HeaderWalk(WaveFile& wave)
        : wave_(wave), format_(wave.format), file_size_(os::size(wave.stream)) {}

    void run() {
        wave_.position = 0;
        format_ = WaveFormat{};
        const std::uint32_t riff = read_leading_word(wave_);
        if (riff == kRf64)
            format_.container = WaveContainer::Rf64;
        else if (riff == kBw64)
            format_.container = WaveContainer::Bw64;
        else if (riff != kRiff)
            fail(kInvalidWaveFile);
        // The RIFF length says little we can trust; only whether the file was finished.
        riff_size_ = read_leading_word(wave_);
        if (read_leading_word(wave_) != kWave) fail(kInvalidWaveFile);

        std::int64_t next = 12;
        bool have_fmt = false;
        for (;;) {
            if (file_size_ >= 0 && next + 8 > file_size_) fail(kInvalidWaveFile);
            if (!move_to(wave_, next)) fail(kReadError); // a pipe, say: it cannot be walked
            unsigned char header[8];
            const std::size_t got = read_bytes(wave_, header, sizeof header);
            if (got >= 4 && le32(header) == kData) {
                if (got != sizeof header || std::ferror(wave_.stream)) fail(kReadError);
                if (!have_fmt) fail(kInvalidWaveFile);
                take_data(next, le32(header + 4));
                return;
            }
            if (got != sizeof header) fail(kInvalidWaveFile);
            const std::uint32_t id = le32(header);
            const bool first = next == 12;
            if (first && format_.container != WaveContainer::Riff && id != kDs64)
                fail(kInvalidWaveFile);
            const std::uint64_t length = chunk_length(id, le32(header + 4));
            const std::int64_t body = next + 8;
            if (first && id == kDs64 && format_.container != WaveContainer::Riff) {
                take_ds64(length);
            } else if (id == kFmt && !have_fmt) {
                take_fmt(format_, read_body(length));
                have_fmt = true;
            }
            add_chunk(header, next, length, false);
            if (file_size_ >= 0 && static_cast<std::uint64_t>(file_size_ - body) < length)
                fail(kInvalidWaveFile);
            if (!hold_body(format_.chunks.back())) fail(kReadError);
            next = chunk_end(body, length);
        }
    }

  private:
    std::uint64_t chunk_length(std::uint32_t id, std::uint32_t length) const {
        if (length != kNoSize || format_.container == WaveContainer::Riff) return length;
        for (const auto& [table_id, table_length] : ds64_table_)
            if (table_id == id) return table_length;
        return length;
    }

    // A body the walk needs whole: fmt, ds64. One that passes the file's end is a read
    // error, as reading it would be.
    std::vector<unsigned char> read_body(std::uint64_t length) {
        if (file_size_ >= 0 && static_cast<std::uint64_t>(file_size_ - wave_.position) < length)
            fail(kReadError);
        std::vector<unsigned char> body(static_cast<std::size_t>(length));
        if (read_bytes(wave_, body.data(), body.size()) != body.size() ||
            std::ferror(wave_.stream)) {
            fail(kReadError);
        }
        return body;
    }

    void take_ds64(std::uint64_t length) {
        if (length < 28) fail(kInvalidWaveFile);
        const std::vector<unsigned char> body = read_body(length);
        riff_size_ = le64(body.data());
        ds64_data_ = le64(body.data() + 8);
        have_ds64_ = true;
        const std::uint64_t entries =
            std::min<std::uint64_t>(le32(body.data() + 24), (length - 28) / 12);
        for (std::uint64_t e = 0; e < entries; ++e) {
            const unsigned char* entry = body.data() + 28 + 12 * e;
            ds64_table_.emplace_back(le32(entry), le64(entry + 4));
        }
    }

    // Where the chunk whose body starts at body ends, pad byte included. A writer that
    // forgot the pad leaves the next chunk right at the body's end: the walk reads on after
    // the pad unless from there no run of plausible chunk headers reaches the data (or the
    // file's end) while from the body's end one does.
    std::int64_t chunk_end(std::int64_t body, std::uint64_t length) {
        const std::int64_t end = body + static_cast<std::int64_t>(length);
        if ((length & 1u) == 0 || file_size_ < 0 || reaches(end + 1) || !reaches(end))
            return end + (length & 1u);
        if (!format_.chunks.empty()) format_.chunks.back().pad_missing = true;
        return end;
    }

    // Whether chunk headers with printable ids and sizes that fit in the file lead from at
    // to a data chunk (which may run past the end) or to the file's end.
    bool reaches(std::int64_t at) {
        constexpr int kLookAhead = 64; // chunks: past so many plausible ones, it is a file
        for (int step = 0; step < kLookAhead; ++step) {
            if (at == file_size_ || at == file_size_ + 1) return true; // a last pad may lack
            unsigned char header[8];
            if (at + 8 > file_size_ || !move_to(wave_, at) || read_bytes(wave_, header, 8) != 8)
                return false;
            if (le32(header) == kData) return true;
            const std::uint64_t length = chunk_length(le32(header), le32(header + 4));
            if (!printable_id(header) || length > static_cast<std::uint64_t>(file_size_ - at - 8))
                return false;
            at += 8 + static_cast<std::int64_t>(length + (length & 1u));
        }
        return true;
    }

    // Reads the body of a chunk the program may show or keep, within the bounds of
    // kLargestHeldBody and kHeldBodiesTotal. False when it cannot be read.
    bool hold_body(WaveChunk& chunk) {
        if (metadata::fate_of(chunk.id) == metadata::ChunkFate::WriteAnew) return true;
        if (chunk.size > kLargestHeldBody || held_ + chunk.size > kHeldBodiesTotal) {
            chunk.body_too_large = true;
            return true;
        }
        auto body =
            std::make_shared<std::vector<unsigned char>>(static_cast<std::size_t>(chunk.size));
        if (!move_to(wave_, static_cast<std::int64_t>(chunk.body_offset())) ||
            read_bytes(wave_, body->data(), body->size()) != body->size() ||
            std::ferror(wave_.stream)) {
            return false;
        }
        held_ += chunk.size;
        chunk.body = std::move(body);
        return true;
    }

    void add_chunk(const unsigned char* header, std::int64_t offset, std::uint64_t length,
                   bool after_data) {
        WaveChunk chunk;
        std::copy(header, header + 4, chunk.id.begin());
        chunk.offset = static_cast<std::uint64_t>(offset);
        chunk.size = length;
        chunk.after_data = after_data;
        format_.chunks.push_back(chunk);
    }

    void take_data(std::int64_t offset, std::uint32_t length32) {
        std::uint64_t announced = length32;
        if (format_.container != WaveContainer::Riff && length32 == kNoSize && have_ds64_)
            announced = ds64_data_;
        const unsigned char header[8] = {'d', 'a', 't', 'a', 0, 0, 0, 0};
        add_chunk(header, offset, announced, false);

        // A header may announce more than the file holds (an aborted recording, a stream
        // written through a pipe): only whole frames really present count. One that
        // announces none, in a file whose RIFF length is wrong too, with no chunk header
        // after it, is a recording whose header was never finished: its frames run to the
        // file's end. An honestly empty data chunk is followed by a chunk, or stands in a
        // file of the length announced, and stays empty.
        const std::int64_t start = wave_.position;
        std::uint64_t available = announced;
        bool unfinished = false;
        if (file_size_ >= 0) {
            const auto rest = static_cast<std::uint64_t>(file_size_ - start);
            available = std::min<std::uint64_t>(available, rest);
            unfinished = announced == 0 && rest >= format_.block_align &&
                         riff_size_ + 8 != static_cast<std::uint64_t>(file_size_) &&
                         !chunk_header_at(start);
            if (unfinished) available = rest;
        }
        const std::uint32_t align = format_.block_align;
        format_.announced_data_size = announced;
        format_.data_offset = static_cast<std::uint64_t>(start);
        format_.frame_count = available / align;
        format_.data_size = format_.frame_count * align;
        format_.sizes_lied = available != announced || available % align != 0;
        format_.unfinished = unfinished;
        format_.riff_size = riff_size_;
        format_.file_size = file_size_ >= 0 ? static_cast<std::uint64_t>(file_size_) : 0;

        // The chunks after the data, for whoever keeps metadata. Only where the data's
        // size can be trusted, and only as far as they are whole: they are no audio, so
        // nothing about them can make the file unreadable.
        if (available == announced) walk_after_data(start, announced);
        if (!move_to(wave_, start)) fail(kReadError);

        wave_.data_start = start;
        wave_.data_end = start + static_cast<std::int64_t>(available);
        wave_.frame_count = format_.frame_count;
        wave_.frames_done = 0;
        wave_.sample_rate = format_.sample_rate;
        wave_.bits_per_sample = le16(format_.fmt_chunk.data() + 14);
        wave_.block_align = align;
        wave_.channels = format_.channels;
    }

    // A printable id and a size that fits in the file at at.
    bool chunk_header_at(std::int64_t at) {
        unsigned char header[8];
        if (at + 8 > file_size_ || !move_to(wave_, at) || read_bytes(wave_, header, 8) != 8)
            return false;
        const std::uint64_t length = chunk_length(le32(header), le32(header + 4));
        return printable_id(header) && length <= static_cast<std::uint64_t>(file_size_ - at - 8);
    }

    void walk_after_data(std::int64_t data_body, std::uint64_t length) {
        if (file_size_ < 0) return;
        std::int64_t next = chunk_end(data_body, length);
        while (next + 8 <= file_size_) {
            unsigned char header[8];
            if (!move_to(wave_, next) || read_bytes(wave_, header, 8) != 8 ||
                !printable_id(header)) {
                break;
            }
            const std::uint64_t chunk_length_ = chunk_length(le32(header), le32(header + 4));
            const std::int64_t body = next + 8;
            if (static_cast<std::uint64_t>(file_size_ - body) < chunk_length_) break;
            add_chunk(header, next, chunk_length_, true);
            if (!hold_body(format_.chunks.back())) {
                format_.chunks.pop_back();
                break;
            }
            next = chunk_end(body, chunk_length_);
        }
        std::clearerr(wave_.stream);
    }

    WaveFile& wave_;
    WaveFormat& format_;
    const std::int64_t file_size_;
    std::uint64_t held_ = 0;      // bytes of chunk bodies held
    std::uint64_t riff_size_ = 0; // as the header says (ds64's for RF64)
    bool have_ds64_ = false;
    std::uint64_t ds64_data_ = 0;
    std::vector<std::pair<std::uint32_t, std::uint64_t>> ds64_table_;
};

} // namespace

void wave_open_read(WaveFile& wave, const std::string& path) {
    wave.stream = open_checked(path, "rb", ".wav");
    read_wave_header(wave);
}

namespace {

// Says nothing and answers every box with its default.
class QuietHost : public EngineHost {
  public:
    void show_status(const std::string&) override {}
    MessageAnswer message_box(const std::string&, const std::string&,
                              MessageButtons buttons) override {
        return buttons == MessageButtons::YesNo ? MessageAnswer::No : MessageAnswer::Ok;
    }
    void error_output(const std::string&) override {}
};

} // namespace

std::optional<WaveFormat> probe_wave(const std::string& path) {
    QuietHost quiet;
    EngineHost* const previous = set_engine_host(&quiet);
    std::optional<WaveFormat> format;
    {
        const StreamOwner streams;
        WaveFile wave;
        try {
            wave_open_read(wave, path);
            format = wave.format;
            close_stream(wave.stream);
        } catch (const EngineError&) {
        }
    }
    set_engine_host(previous);
    return format;
}

void read_wave_header(WaveFile& wave) {
    HeaderWalk(wave).run();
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

void seek_frame(WaveFile& wave, std::int64_t frame) {
    move_to(wave, wave.data_start + frame * static_cast<std::int64_t>(wave.block_align));
}

namespace {

// The bytes of up to count frames from where the wave stands: nothing before the first
// frame or after the data chunk is audio.
std::size_t frame_bytes_wanted(const WaveFile& wave, std::uint32_t count) {
    std::int64_t wanted = static_cast<std::int64_t>(count) * wave.block_align;
    if (wave.position < wave.data_start) wanted = 0;
    return static_cast<std::size_t>(
        std::max<std::int64_t>(0, std::min(wanted, wave.data_end - wave.position)));
}

// The frames in got bytes read: a trailing partial frame counts, its missing bytes zero.
std::uint32_t frames_read(WaveFile& wave, unsigned char* buffer, std::size_t got) {
    const auto align = static_cast<std::size_t>(wave.block_align);
    auto frames = static_cast<std::uint32_t>(got / align);
    if (const std::size_t partial = got % align) {
        std::memset(buffer + got, 0, align - partial);
        ++frames;
    }
    wave.frames_done += frames;
    return frames;
}

} // namespace

std::uint32_t read_frames(WaveFile& wave, unsigned char* buffer, std::uint32_t count) {
    const std::size_t got = read_bytes(wave, buffer, frame_bytes_wanted(wave, count));
    return frames_read(wave, buffer, got);
}

std::uint32_t read_frames_at(WaveFile& wave, int fd, unsigned char* buffer, std::uint32_t count) {
    const std::size_t got =
        os::read_upto(fd, wave.position, buffer, frame_bytes_wanted(wave, count));
    wave.position += static_cast<std::int64_t>(got);
    return frames_read(wave, buffer, got);
}

void write_frames(WaveFile& wave, const unsigned char* buffer, std::uint32_t count) {
    const std::size_t bytes = static_cast<std::size_t>(count) * wave.block_align;
    const std::size_t written = std::fwrite(buffer, 1, bytes, wave.stream);
    wave.position += static_cast<std::int64_t>(written);
    wave.frames_done += written / wave.block_align;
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
