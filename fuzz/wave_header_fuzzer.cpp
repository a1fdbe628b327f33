// The wave header parser over any bytes. A header it accepts must describe frames that
// really lie in the file and can be read back; one it refuses must be refused as an
// invalid file, an unsupported format or a read error, with nothing left open.
#include "engine/failure.h"
#include "engine/wave_file.h"
#include "fuzz/fuzz_support.h"

#include <vector>

using namespace trimora;
using namespace trimora::fuzz;

namespace {
SilentHost host;
ScratchFolder scratch;
const std::string input = scratch / "in.wav";
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const int descriptors_before = open_descriptors();
    write_bytes(input, data, size);
    const auto file_size = static_cast<std::int64_t>(size);

    WaveFile wave;
    try {
        wave_open_read(wave, input);
    } catch (const EngineError& e) {
        FUZZ_CHECK(e.kind() == kInvalidWaveFile || e.kind() == kUnsupportedFormat ||
                       e.kind() == kReadError,
                   "refused with kind %d: %s", e.kind(), e.what());
        FUZZ_CHECK(open_streams().empty(), "a refused file left %zu streams open",
                   open_streams().size());
        FUZZ_CHECK(open_descriptors() == descriptors_before, "a descriptor was left open");
        return 0;
    }

    FUZZ_CHECK(wave.sample_rate > 0, "rate 0 accepted");
    FUZZ_CHECK(wave.block_align >= 1 && wave.block_align <= 4, "block align %u accepted",
               wave.block_align);
    FUZZ_CHECK(wave.channels == 1 || wave.channels == 2, "%u channels accepted", wave.channels);
    FUZZ_CHECK(wave.data_start >= 12 && wave.data_start <= wave.data_end &&
                   wave.data_end <= file_size,
               "data [%lld, %lld) in a file of %lld bytes", static_cast<long long>(wave.data_start),
               static_cast<long long>(wave.data_end), static_cast<long long>(file_size));
    const std::int64_t frame_bytes = std::int64_t{wave.frame_count} * wave.block_align;
    FUZZ_CHECK(wave.data_start + frame_bytes <= file_size,
               "%u frames of %u bytes from %lld pass the end of %lld bytes", wave.frame_count,
               wave.block_align, static_cast<long long>(wave.data_start),
               static_cast<long long>(file_size));
    FUZZ_CHECK(wave.position == wave.data_start, "the stream is not at the first frame");

    // Every announced frame reads back as the file's own bytes, in one read.
    std::vector<unsigned char> frames(static_cast<std::size_t>(frame_bytes) + 4);
    const std::uint32_t got = read_frames(wave, frames.data(), wave.frame_count);
    FUZZ_CHECK(got == wave.frame_count, "read %u of %u frames", got, wave.frame_count);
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
