// The cut over a fuzzed input file. Input: seven control bytes, then the file.
//   0-1  start in ms, signed 16-bit little-endian
//   2-3  end in ms, signed 16-bit little-endian
//   4    bit 0: change the level; bit 1: an output exists already; bit 2: name the input
//        without its ".wav"; bit 3: keep the metadata (-m); bit 4: align the data (--align)
//   5    the coefficient times 16, signed
//   6    the offset divided by 64, signed
// A cut of a file whose header parses writes exactly the header and the frames asked for
// (with -m and --align the fmt chunk is the plain cut's, the data where --align puts it);
// a refused cut leaves an existing output as it was and nothing beside it.
#include "engine/cut.h"
#include "engine/failure.h"
#include "engine/level_change.h"
#include "engine/output_plan.h"
#include "engine/wave_file.h"
#include "fuzz/fuzz_support.h"

#include <algorithm>
#include <optional>

using namespace trimora;
using namespace trimora::fuzz;

namespace {
FileTarget target;
const std::string output = target.scratch / "out.wav";
const std::string previous = "an earlier cut, to be kept unless replaced";

// The header as the parser sees it, or the kind it refuses it with.
struct Header {
    std::optional<WaveFile> wave;
    int kind = 0;
};

void put_le(std::string& out, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<char>(value >> (8 * i)));
}

// The 16-byte PCM fmt body the classic formats are written with, the input's bits kept.
std::string classic_fmt(const WaveFile& wave) {
    std::string fmt;
    put_le(fmt, 1, 2);
    put_le(fmt, wave.channels, 2);
    put_le(fmt, wave.sample_rate, 4);
    put_le(fmt, wave.sample_rate * wave.block_align, 4);
    put_le(fmt, wave.block_align, 2);
    put_le(fmt, wave.bits_per_sample, 2);
    return fmt;
}

Header parse(const std::string& path) {
    Header header;
    WaveFile wave;
    try {
        wave_open_read(wave, path);
        close_stream(wave.stream);
        header.wave = wave;
    } catch (const EngineError& e) {
        header.kind = e.kind();
    }
    return header;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const Split in = split(data, size, 7);
    const std::int32_t start_ms = le16s(in.control);
    const std::int32_t end_ms = le16s(in.control + 2);
    const bool change_level = in.control[4] & 1;
    const bool output_exists = in.control[4] & 2;
    const bool bare_name = in.control[4] & 4;
    const OutputOptions options{(in.control[4] & 8) != 0, (in.control[4] & 16) != 0};
    const double coefficient = static_cast<std::int8_t>(in.control[5]) / 16.0;
    const std::int32_t offset = static_cast<std::int8_t>(in.control[6]) * 64;

    target.scratch.clear();
    const int descriptors_before = open_descriptors();
    write_bytes(target.input, in.file, in.file_size);
    if (output_exists)
        write_bytes(output, reinterpret_cast<const std::uint8_t*>(previous.data()),
                    previous.size());
    const Header header = parse(target.input);

    int kind = 0;
    cut_running = true;
    try {
        cut_section(bare_name ? target.scratch / "in" : target.input, output, start_ms, end_ms,
                    change_level, coefficient, offset, options);
    } catch (const EngineError& e) {
        kind = e.kind();
    }
    const bool ran_to_end = cut_running;
    cut_running = false;

    FUZZ_CHECK(open_streams().empty(), "%zu streams left open", open_streams().size());
    FUZZ_CHECK(open_descriptors() == descriptors_before, "a descriptor was left open");

    int expected_kind = 0;
    std::int64_t start = 0;
    std::int64_t end = 0;
    if (end_ms < start_ms) {
        expected_kind = kInvalidTime;
    } else if (!header.wave) {
        expected_kind = header.kind;
    } else {
        start = ms_to_frame(start_ms, header.wave->sample_rate);
        end = ms_to_frame(end_ms, header.wave->sample_rate);
        if (start < 0 || start > static_cast<std::int64_t>(header.wave->frame_count))
            expected_kind = kInvalidTime;
    }
    FUZZ_CHECK(kind == expected_kind, "kind %d where %d was due", kind, expected_kind);

    if (kind != 0) {
        // Refused: the earlier output is as it was, and nothing new is beside it.
        if (output_exists) FUZZ_CHECK(read_bytes(output) == previous, "the output was changed");
        const std::size_t files = output_exists ? 2 : 1;
        FUZZ_CHECK(target.scratch.count() == files, "%zu files in the folder, %zu expected",
                   target.scratch.count(), files);
        return 0;
    }

    FUZZ_CHECK(ran_to_end, "the cut stopped by itself");
    FUZZ_CHECK(target.scratch.count() == 2, "%zu files in the folder after a cut",
               target.scratch.count());
    const WaveFile& wave = *header.wave;
    const auto frames = static_cast<std::uint64_t>(
        std::min<std::int64_t>(end, static_cast<std::int64_t>(wave.frame_count)) - start);
    const std::uint64_t data_bytes = frames * wave.block_align;
    const std::string out = read_bytes(output);

    // The output reads back as the input's format, holding exactly the frames asked for.
    WaveFile back;
    try {
        wave_open_read(back, output);
        close_stream(back.stream);
    } catch (const EngineError& e) {
        FUZZ_CHECK(false, "the output does not read back: kind %d", e.kind());
    }
    FUZZ_CHECK(back.frame_count == frames && !back.format.sizes_lied,
               "the output holds %llu frames where %llu were cut",
               static_cast<unsigned long long>(back.frame_count),
               static_cast<unsigned long long>(frames));
    FUZZ_CHECK(back.format.sample_kind == wave.format.sample_kind &&
                   back.format.container_bits == wave.format.container_bits &&
                   back.format.channels == wave.format.channels &&
                   back.sample_rate == wave.sample_rate,
               "the output's format is not the input's");
    // One fmt chunk whatever the cut keeps: the classic formats get the plain PCM one,
    // the others keep the input's byte for byte.
    const bool canonical = wave.format.is_canonical();
    const std::string fmt =
        canonical ? classic_fmt(wave)
                  : std::string(wave.format.fmt_chunk.begin(), wave.format.fmt_chunk.end());
    FUZZ_CHECK(std::string(back.format.fmt_chunk.begin(), back.format.fmt_chunk.end()) == fmt,
               "the output's fmt chunk is not the one the input calls for");
    const bool plain = !options.keep_metadata && !options.align;
    if (plain && canonical && data_bytes + 36 <= 0xFFFFFFFFu) {
        // The formats the program always took keep exactly the canonical header.
        std::string canonical_header = "RIFF";
        put_le(canonical_header, static_cast<std::uint32_t>(data_bytes + 36), 4);
        canonical_header += "WAVEfmt ";
        put_le(canonical_header, 16, 4);
        canonical_header += fmt + "data";
        put_le(canonical_header, static_cast<std::uint32_t>(data_bytes), 4);
        FUZZ_CHECK(out.compare(0, canonical_header.size(), canonical_header) == 0,
                   "the header is not the canonical one for the frames written");
    }
    if (plain) {
        const std::uint64_t pad = canonical ? 0 : data_bytes % 2;
        FUZZ_CHECK(out.size() == static_cast<std::uint64_t>(back.data_start) + data_bytes + pad,
                   "%zu bytes written for %llu frames of %u bytes", out.size(),
                   static_cast<unsigned long long>(frames), wave.block_align);
    } else if (const std::uint64_t phase =
                   (wave.data_start + start * wave.block_align) % kAlignBlock;
               phase % 2 == 0) {
        FUZZ_CHECK(static_cast<std::uint64_t>(back.data_start) % kAlignBlock == phase,
                   "the data is not at the range's place within a block");
    }
    FUZZ_CHECK(le32(reinterpret_cast<const unsigned char*>(out.data()) + 4) ==
                   (out.size() - 8 > 0xFFFFFFFFu ? 0xFFFFFFFFu : out.size() - 8),
               "the RIFF length is not the file's");

    // The frames are the input's own, changed in level when asked: all at once here,
    // block by block in the cut.
    std::string frames_in(reinterpret_cast<const char*>(in.file) + wave.data_start +
                              start * wave.block_align,
                          static_cast<std::size_t>(data_bytes));
    if (change_level) {
        change_level_of_frames(reinterpret_cast<unsigned char*>(frames_in.data()), frames,
                               wave.format, coefficient, offset);
    }
    FUZZ_CHECK(out.compare(static_cast<std::size_t>(back.data_start),
                           static_cast<std::size_t>(data_bytes), frames_in) == 0,
               "the frames written are not the input's");
    return 0;
}
