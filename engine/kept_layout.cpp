#include "engine/kept_layout.h"

#include "engine/failure.h"
#include "engine/host.h"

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

// The input's chunks with the bodies the header walk holds. One it did not hold (too
// large for metadata) is left out, and the user told.
std::vector<metadata::SourceChunk> held_chunks(const WaveFormat& format,
                                               std::vector<std::string>& warnings) {
    std::vector<metadata::SourceChunk> chunks;
    for (const WaveChunk& chunk : format.chunks) {
        if (chunk.body_too_large) {
            warnings.push_back(chunk.id_text() + ": " + std::to_string(chunk.size) +
                               " bytes, more than metadata is read for; left out");
            continue;
        }
        metadata::SourceChunk source{chunk.id, {}, chunk.after_data};
        if (chunk.body) source.body = *chunk.body;
        chunks.push_back(std::move(source));
    }
    return chunks;
}

} // namespace

std::shared_ptr<const metadata::OutputLayout>
plan_kept_layout(WaveFile& input, std::uint64_t start, std::uint64_t frames, bool keep_metadata,
                 const std::optional<metadata::LoudnessFields>& loudness) {
    const WaveFormat& format = input.format;
    const bool fact_needed = format.needs_fact();
    std::vector<metadata::OutputChunk> chunks;
    if (keep_metadata) {
        std::vector<std::string> warnings;
        const std::vector<metadata::SourceChunk> source = held_chunks(format, warnings);
        metadata::CarriedChunks carried =
            metadata::carry_chunks(source, {start, start + frames}, fact_needed, loudness);
        warnings.insert(warnings.end(), carried.warnings.begin(), carried.warnings.end());
        for (const std::string& warning : warnings)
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
