#include "engine/output_plan.h"

#include "engine/failure.h"
#include "engine/wave_file.h"

#include <algorithm>

namespace trimora {

using metadata::Bytes;
using metadata::chunk_id;

std::optional<std::uint64_t> aligning_junk(std::uint64_t data_offset, std::uint64_t wanted_phase) {
    wanted_phase %= kAlignBlock;
    if (wanted_phase % 2 || data_offset % 2) return std::nullopt;
    std::uint64_t junk = (wanted_phase + kAlignBlock - data_offset % kAlignBlock) % kAlignBlock;
    // The smallest chunk is its 8-byte header: a shorter gap takes a block more.
    if (junk != 0 && junk < 8) junk += kAlignBlock;
    return junk;
}

namespace {

constexpr std::uint64_t kDs64Chunk = 8 + 28;

// The output's chunks before the data, in one piece, and those after it.
struct Sides {
    Bytes before;
    Bytes after;
};

Sides chunk_bytes(const OutputPlan& plan, std::uint64_t frames, bool with_chunks_after) {
    Bytes fact_body(4);
    metadata::put32(fact_body, 0, metadata::clamp32(frames));
    Sides sides;
    for (const metadata::OutputChunk& chunk : plan.chunks) {
        if (chunk.after_data && !with_chunks_after) continue;
        Bytes& to = chunk.after_data ? sides.after : sides.before;
        if (chunk.id == chunk_id("fmt ") && chunk.body.empty())
            metadata::append_chunk(to, chunk.id, plan.fmt_body);
        else if (chunk.id == chunk_id("fact") && chunk.body.empty())
            metadata::append_chunk(to, chunk.id, fact_body);
        else
            metadata::append_chunk(to, chunk.id, chunk.body);
    }
    return sides;
}

// The JUNK chunk's bytes for a header whose chunks before the data take middle bytes.
std::uint64_t junk_for(const OutputPlan& plan, bool rf64, std::uint64_t middle) {
    if (!plan.align_phase) return 0;
    const std::uint64_t data_at = 12 + (rf64 ? kDs64Chunk : 0) + middle + 8;
    return aligning_junk(data_at, *plan.align_phase).value_or(0);
}

// Everything the file holds after the RIFF word and its size, for this container.
std::uint64_t riff_size(const OutputPlan& plan, bool rf64, const Sides& sides,
                        std::uint64_t data_bytes, bool pad) {
    return 4 + (rf64 ? kDs64Chunk : 0) + sides.before.size() +
           junk_for(plan, rf64, sides.before.size()) + 8 + data_bytes + (pad ? 1 : 0) +
           sides.after.size();
}

bool needs_rf64(const OutputPlan& plan, std::uint64_t frames) {
    const std::uint64_t data_bytes = frames * plan.block_align;
    const Sides sides = chunk_bytes(plan, frames, true);
    const bool pad = plan.pad_data && data_bytes % 2;
    return data_bytes > 0xFFFFFFFFu || riff_size(plan, false, sides, data_bytes, pad) > 0xFFFFFFFFu;
}

} // namespace

OutputBytes output_bytes(const OutputPlan& plan, std::uint64_t frames, bool with_chunks_after) {
    const std::uint64_t data_bytes = frames * plan.block_align;
    const Sides sides = chunk_bytes(plan, frames, with_chunks_after);
    const bool pad = plan.pad_data && data_bytes % 2 && with_chunks_after;
    const std::uint64_t size = riff_size(plan, plan.rf64, sides, data_bytes, pad);

    OutputBytes out;
    Bytes& header = out.header;
    metadata::append_id(header, chunk_id(plan.rf64 ? "RF64" : "RIFF"));
    metadata::append32(header, plan.rf64 ? 0xFFFFFFFFu : static_cast<std::uint32_t>(size));
    metadata::append_id(header, chunk_id("WAVE"));
    if (plan.rf64) {
        Bytes ds64(28, 0);
        metadata::put64(ds64, 0, size);
        metadata::put64(ds64, 8, data_bytes);
        metadata::put64(ds64, 16, frames);
        metadata::append_chunk(header, chunk_id("ds64"), ds64); // no other 64-bit size
    }
    header.insert(header.end(), sides.before.begin(), sides.before.end());
    if (const std::uint64_t junk = junk_for(plan, plan.rf64, sides.before.size()); junk > 0)
        metadata::append_chunk(header, chunk_id("JUNK"), Bytes(junk - 8, 0));
    metadata::append_id(header, chunk_id("data"));
    metadata::append32(header, plan.rf64 ? 0xFFFFFFFFu : static_cast<std::uint32_t>(data_bytes));

    if (pad) out.trailer.push_back(0);
    out.trailer.insert(out.trailer.end(), sides.after.begin(), sides.after.end());
    return out;
}

Bytes output_fmt_body(const WaveFormat& format) {
    if (!format.is_canonical()) return format.fmt_chunk;
    Bytes body(16);
    metadata::put16(body, 0, 1);
    metadata::put16(body, 2, format.channels);
    metadata::put32(body, 4, format.sample_rate);
    metadata::put32(body, 8, format.sample_rate * format.block_align);
    metadata::put16(body, 12, format.block_align);
    // The bits as the input states them: a 20-bit recording in 24-bit samples stays one.
    metadata::put16(body, 14, static_cast<std::uint16_t>(le32(format.fmt_chunk.data() + 12) >> 16));
    return body;
}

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

OutputPlan plan_output(const WaveFormat& input, const std::vector<metadata::SourceChunk>& kept,
                       std::uint64_t start, std::uint64_t frames, OutputOptions options,
                       std::vector<std::string>& warnings) {
    OutputPlan plan;
    plan.fmt_body = output_fmt_body(input);
    plan.block_align = input.block_align;
    const bool fact = input.needs_fact();
    if (options.keep_metadata) {
        metadata::CarriedChunks carried =
            metadata::carry_chunks(kept, {start, start + frames}, fact, options.loudness);
        warnings.insert(warnings.end(), carried.warnings.begin(), carried.warnings.end());
        plan.chunks = std::move(carried.chunks);
    } else {
        plan.chunks.push_back({chunk_id("fmt "), {}, false});
        if (fact) plan.chunks.push_back({chunk_id("fact"), {}, false});
    }
    if (options.keep_metadata || options.align) {
        // The first frame of the range and of the output at the same place within a
        // block, so a copy-on-write file system can share the blocks between them.
        plan.align_phase = (input.data_offset + start * input.block_align) % kAlignBlock;
        if (*plan.align_phase % 2) {
            warnings.push_back("the range starts at an odd byte, where no chunk can put the "
                               "data; it is written unaligned");
        }
    }
    plan.rf64 = needs_rf64(plan, frames);
    // The canonical 44-byte file of the classic formats, exactly as it has always been.
    plan.pad_data =
        !(input.is_canonical() && plan.chunks.size() == 1 && !plan.align_phase && !plan.rf64);
    return plan;
}

void write_wave_header(WaveFile& wave) {
    wave.block_align = wave.plan->block_align;
    const Bytes header = output_bytes(*wave.plan, wave.frame_count).header;
    const std::size_t written = std::fwrite(header.data(), 1, header.size(), wave.stream);
    wave.position += static_cast<std::int64_t>(written);
    if (written != header.size() || std::ferror(wave.stream)) fail(kWriteError);
    wave.data_start = static_cast<std::int64_t>(header.size());
    wave.frames_done = 0;
}

void write_wave_end(WaveFile& wave) {
    const Bytes trailer = output_bytes(*wave.plan, wave.frames_done).trailer;
    // An empty trailer has no buffer to hand to fwrite.
    if (!trailer.empty() &&
        std::fwrite(trailer.data(), 1, trailer.size(), wave.stream) != trailer.size())
        fail(kWriteError);
    wave.position += static_cast<std::int64_t>(trailer.size());
}

std::int64_t settled_length(const WaveFile& wave, std::int64_t size, std::uint64_t& frames) {
    frames = 0;
    // The header may have gone no further than the stream's buffer (a full disk):
    // without it on disk there is nothing worth keeping.
    if (wave.data_start <= 0 || size < wave.data_start) return -1;
    const std::int64_t align = wave.block_align;
    // Never more than were written: the last byte may be the data's pad.
    frames = static_cast<std::uint64_t>(std::min<std::int64_t>(
        (size - wave.data_start) / align, static_cast<std::int64_t>(wave.frames_done)));
    return wave.data_start + static_cast<std::int64_t>(frames) * align +
           static_cast<std::int64_t>(output_bytes(*wave.plan, frames).trailer.size());
}

} // namespace trimora
