// The wave header parser over any bytes. A header it accepts must describe a format the
// engine can work on and frames that really lie in the file and can be read back, and
// list chunks that lie inside the file in order; one it refuses must be refused as an
// invalid file, an unsupported format or a read error, with nothing left open.
#include "engine/failure.h"
#include "engine/sample_decoder.h"
#include "engine/wave_file.h"
#include "fuzz/fuzz_support.h"

#include <algorithm>
#include <vector>

using namespace trimora;
using namespace trimora::fuzz;

namespace {
FileTarget target;
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const int descriptors_before = open_descriptors();
    write_bytes(target.input, data, size);
    const auto file_size = static_cast<std::int64_t>(size);

    WaveFile wave;
    try {
        wave_open_read(wave, target.input);
    } catch (const EngineError& e) {
        FUZZ_CHECK(e.kind() == kInvalidWaveFile || e.kind() == kUnsupportedFormat ||
                       e.kind() == kReadError,
                   "refused with kind %d: %s", e.kind(), e.what());
        FUZZ_CHECK(open_streams().empty(), "a refused file left %zu streams open",
                   open_streams().size());
        FUZZ_CHECK(open_descriptors() == descriptors_before, "a descriptor was left open");
        return 0;
    }

    const WaveFormat& format = wave.format;
    FUZZ_CHECK(wave.sample_rate > 0 && wave.sample_rate == format.sample_rate, "rate %u accepted",
               wave.sample_rate);
    FUZZ_CHECK(format.channels >= 1 && wave.channels == format.channels, "%u channels accepted",
               wave.channels);
    const unsigned bits = format.container_bits;
    FUZZ_CHECK(format.is_float() ? (bits == 32 || bits == 64)
                                 : (bits == 8 || bits == 16 || bits == 24 || bits == 32),
               "%s samples of %u bits accepted", format.is_float() ? "float" : "integer", bits);
    FUZZ_CHECK(format.valid_bits >= 1 && format.valid_bits <= bits, "%u valid bits of %u",
               format.valid_bits, bits);
    FUZZ_CHECK(wave.block_align == format.block_align &&
                   format.block_align == std::uint32_t{format.channels} * bits / 8,
               "block align %u for %u channels of %u bits", wave.block_align, format.channels,
               bits);
    FUZZ_CHECK(format.fmt_chunk.size() >= 16, "an fmt chunk of %zu bytes", format.fmt_chunk.size());
    FUZZ_CHECK(wave.data_start >= 12 && wave.data_start <= wave.data_end &&
                   wave.data_end <= file_size,
               "data [%lld, %lld) in a file of %lld bytes", static_cast<long long>(wave.data_start),
               static_cast<long long>(wave.data_end), static_cast<long long>(file_size));
    FUZZ_CHECK(format.data_offset == static_cast<std::uint64_t>(wave.data_start) &&
                   format.frame_count == wave.frame_count &&
                   format.data_size == wave.frame_count * wave.block_align,
               "the format's data does not match the file's");
    const auto frame_bytes = static_cast<std::int64_t>(wave.frame_count * wave.block_align);
    FUZZ_CHECK(wave.data_start + frame_bytes <= file_size,
               "%llu frames of %u bytes from %lld pass the end of %lld bytes",
               static_cast<unsigned long long>(wave.frame_count), wave.block_align,
               static_cast<long long>(wave.data_start), static_cast<long long>(file_size));
    // The chunks: in file order, each header inside the file, one data chunk where the
    // frames begin, the chunks after it marked so.
    std::size_t data_chunks = 0;
    std::uint64_t previous = 11;
    for (const WaveChunk& chunk : format.chunks) {
        FUZZ_CHECK(chunk.offset > previous &&
                       chunk.offset + 8 <= static_cast<std::uint64_t>(file_size),
                   "a chunk at %llu after one at %llu in %lld bytes",
                   static_cast<unsigned long long>(chunk.offset),
                   static_cast<unsigned long long>(previous), static_cast<long long>(file_size));
        previous = chunk.offset;
        if (chunk.is("data") && !chunk.after_data) {
            ++data_chunks;
            FUZZ_CHECK(chunk.body_offset() == format.data_offset, "the data chunk is not the data");
        }
        FUZZ_CHECK(chunk.after_data == (chunk.offset >= format.data_offset),
                   "a chunk at %llu is marked %s the data",
                   static_cast<unsigned long long>(chunk.offset),
                   chunk.after_data ? "after" : "before");
    }
    FUZZ_CHECK(data_chunks == 1, "%zu data chunks listed", data_chunks);
    // The bodies the walk holds are the file's bytes, within their bounds.
    std::uint64_t held = 0;
    for (const WaveChunk& chunk : format.chunks) {
        if (!chunk.body) continue;
        held += chunk.body->size();
        FUZZ_CHECK(
            chunk.body->size() == chunk.size && chunk.size <= kLargestHeldBody &&
                chunk.body_offset() + chunk.size <= static_cast<std::uint64_t>(file_size) &&
                std::equal(chunk.body->begin(), chunk.body->end(), data + chunk.body_offset()),
            "the body held for the chunk at %llu is not the file's",
            static_cast<unsigned long long>(chunk.offset));
    }
    FUZZ_CHECK(held <= kHeldBodiesTotal, "%llu bytes of bodies held",
               static_cast<unsigned long long>(held));
    // A recording taken as unfinished announced no data and runs to the file's end.
    if (format.unfinished) {
        FUZZ_CHECK(format.announced_data_size == 0 &&
                       static_cast<std::int64_t>(format.data_offset) + frame_bytes +
                               wave.block_align >
                           file_size,
                   "an unfinished recording that stops before the file's end");
    }
    // Every frame decodes, G.711 and 24 bits in 4-byte slots too, to finite values where
    // the samples are integers.
    if (wave.frame_count > 0) {
        std::vector<double> samples(std::size_t{format.channels} * wave.frame_count);
        decode_samples(data + wave.data_start, wave.frame_count, format, samples.data());
        if (!format.is_float()) {
            FUZZ_CHECK(std::all_of(samples.begin(), samples.end(),
                                   [](double v) { return v >= -1.0 && v < 1.0; }),
                       "an integer sample decoded outside [-1, 1)");
        }
    }
    FUZZ_CHECK(wave.position == wave.data_start, "the stream is not at the first frame");

    // Every announced frame reads back as the file's own bytes, in one read.
    std::vector<unsigned char> frames(static_cast<std::size_t>(frame_bytes) + wave.block_align);
    const std::uint32_t got =
        read_frames(wave, frames.data(), static_cast<std::uint32_t>(wave.frame_count));
    FUZZ_CHECK(got == wave.frame_count, "read %u of %llu frames", got,
               static_cast<unsigned long long>(wave.frame_count));
    FUZZ_CHECK(std::equal(frames.begin(), frames.begin() + frame_bytes, data + wave.data_start),
               "the frames read are not the file's bytes");
    // What is left of the data is at most one partial frame, read with its missing
    // bytes zero; after that nothing more.
    const bool partial = (wave.data_end - wave.data_start) % wave.block_align != 0;
    FUZZ_CHECK(read_frames(wave, frames.data(), 1) == (partial ? 1u : 0u),
               "the data goes on past its frames");
    FUZZ_CHECK(read_frames(wave, frames.data(), 1) == 0, "frames read past the data");

    FUZZ_CHECK(close_stream(wave.stream), "closing the input failed");
    FUZZ_CHECK(open_streams().empty(), "%zu streams left open", open_streams().size());
    FUZZ_CHECK(open_descriptors() == descriptors_before, "a descriptor was left open");
    return 0;
}
