#include "engine/kept_layout.h"

#include "engine/failure.h"
#include "engine/host.h"
#include "engine/os_file.h"

namespace trimora {

namespace {

// The fmt body the output announces: the formats the program has always taken get the
// plain 16-byte PCM one, as the writer gives them; every other keeps the input's.
metadata::Bytes output_fmt_body(const WaveFormat& format) {
    if (!format.is_canonical()) return format.fmt_chunk;
    metadata::Bytes body(16);
    const auto put = [&](std::size_t at, std::uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i)
            body[at + static_cast<std::size_t>(i)] = static_cast<unsigned char>(value >> (8 * i));
    };
    put(0, 1, 2);
    put(2, format.channels, 2);
    put(4, format.sample_rate, 4);
    put(8, format.sample_rate * format.block_align, 4);
    put(12, format.block_align, 2);
    put(14, format.container_bits, 2);
    return body;
}

std::vector<metadata::SourceChunk> read_chunks(WaveFile& input) {
    std::vector<metadata::SourceChunk> chunks;
    for (const WaveChunk& chunk : input.format.chunks) {
        metadata::SourceChunk source{chunk.id, {}, chunk.after_data};
        // The data is the cut's; the others that are written anew need no reading.
        if (metadata::fate_of(chunk.id) != metadata::ChunkFate::WriteAnew) {
            source.body.resize(static_cast<std::size_t>(chunk.size));
            if (!os::seek(input.stream, static_cast<std::int64_t>(chunk.body_offset())) ||
                std::fread(source.body.data(), 1, source.body.size(), input.stream) !=
                    source.body.size())
                fail(kReadError);
        }
        chunks.push_back(std::move(source));
    }
    if (!os::seek(input.stream, input.position)) fail(kReadError);
    return chunks;
}

} // namespace

std::shared_ptr<const metadata::OutputLayout>
plan_kept_layout(WaveFile& input, std::uint64_t start, std::uint64_t frames, bool keep_metadata,
                 const std::optional<metadata::LoudnessFields>& loudness) {
    const WaveFormat& format = input.format;
    const bool fact_needed = format.is_float();
    std::vector<metadata::OutputChunk> chunks;
    if (keep_metadata) {
        metadata::CarriedChunks carried = metadata::carry_chunks(
            read_chunks(input), {start, start + frames}, fact_needed, loudness);
        for (const std::string& warning : carried.warnings)
            engine_host().error_output(std::string(program_name()) + ": " + warning + "\n");
        chunks = std::move(carried.chunks);
    } else {
        chunks.push_back({metadata::chunk_id("fmt "), {}, false});
        if (fact_needed) chunks.push_back({metadata::chunk_id("fact"), {}, false});
    }
    metadata::HeaderRequest request;
    request.fmt_body = output_fmt_body(format);
    request.frames = frames;
    request.block_align = format.block_align;
    // The first frame of the cut and of the output at the same place within a block,
    // so a copy-on-write file system can share the blocks between them.
    request.align_phase = (format.data_offset + start * format.block_align) % metadata::kAlignBlock;
    if (*request.align_phase % 2) {
        engine_host().error_output(std::string(program_name()) +
                                   ": the range starts at an odd byte, where no chunk can put "
                                   "the data; it is written unaligned\n");
    }
    return std::make_shared<const metadata::OutputLayout>(
        metadata::fix_layout(std::move(chunks), std::move(request)));
}

} // namespace trimora
