#pragma once
// What an output file is made of, and the one routine that sizes and writes it. Every
// output (a plain cut, -m, --align, a file past 4 GiB, a split's piece) is a plan: the
// fmt chunk as written, a fact chunk for float, the chunks kept from the input on their
// side of the data, a JUNK chunk that puts the data at the input's block phase, and ds64
// where the sizes pass 32 bits. A plain output is the plan with no kept chunks; for the
// classic formats it is the canonical 44-byte header.
#include "engine/metadata.h"
#include "engine/wave_format.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace trimora {

struct WaveFile;

// Data placed at the same offset within a stretch of this size as in the input stands
// at the same offset within every file-system block up to it (4 KiB, 16 KiB, 64 KiB), so
// copy-on-write file systems can share its blocks; and ext4 copies ranges aligned to
// 64 KiB faster than ranges aligned to a page.
inline constexpr std::uint64_t kAlignBlock = 65536;

// The bytes of a JUNK chunk, header included, to stand right before the data chunk so
// that data whose first byte would otherwise be at data_offset starts at wanted_phase
// within a kAlignBlock-byte block: 0 when it does already, otherwise at least 8. Nothing
// when it cannot be done (an odd phase: chunks start at even offsets).
std::optional<std::uint64_t> aligning_junk(std::uint64_t data_offset, std::uint64_t wanted_phase);

// What an output keeps beyond the frames (the command line's -m and --align).
struct OutputOptions {
    bool keep_metadata = false; // the input's chunks, fixed up for the range
    bool align = false;         // the data at the input's block phase, for block sharing
    // With keep_metadata: the output's loudness for bext's version 2 fields (-L).
    std::optional<metadata::LoudnessFields> loudness = std::nullopt;
};

struct OutputPlan {
    metadata::Bytes fmt_body; // the fmt chunk's body as written
    // In file order, each on its side of the data. fmt and fact stand as placeholders
    // (an empty body, written anew for the frames); every other body is final.
    std::vector<metadata::OutputChunk> chunks;
    std::uint32_t block_align = 1;
    // Align the data to this phase within a kAlignBlock-byte block, where it can be.
    std::optional<std::uint64_t> align_phase;
    // The container, chosen once for the frames first announced: a write that ends early
    // keeps it, so its header keeps its size and only the sizes change.
    bool rf64 = false;
    // An odd data chunk ends with its pad byte; the canonical file has always gone without.
    bool pad_data = true;
};

struct OutputBytes {
    metadata::Bytes header;  // from "RIFF" to the data chunk's size word: the frames follow
    metadata::Bytes trailer; // the data's pad byte and the chunks after the data
};

// The bytes around frames frames of the plan. Without the chunks after the data (a disk
// that had no room for them), the trailer is empty and the sizes leave them out.
OutputBytes output_bytes(const OutputPlan& plan, std::uint64_t frames,
                         bool with_chunks_after = true);

// The fmt body every output of an input of this format writes, whatever it keeps: the
// classic formats (integer PCM, one or two channels, at most 4 bytes a frame) the plain
// 16-byte PCM body with the bits the input states; every other the input's own, byte for
// byte, so extensible channel masks and valid bits survive.
metadata::Bytes output_fmt_body(const WaveFormat& format);

// The input's chunks with the bodies the header walk holds, as -m keeps them. One it did
// not hold (too large for metadata) is left out, with a warning.
std::vector<metadata::SourceChunk> held_chunks(const WaveFormat& format,
                                               std::vector<std::string>& warnings);

// The plan of an output of frames frames from frame start of an input of this format.
// kept: the input's chunks (held_chunks), used with keep_metadata. What cannot be
// kept as it was, or an alignment that cannot be made, lands in warnings.
OutputPlan plan_output(const WaveFormat& input, const std::vector<metadata::SourceChunk>& kept,
                       std::uint64_t start, std::uint64_t frames, OutputOptions options,
                       std::vector<std::string>& warnings);

// Writing a WaveFile whose plan is set: the header announcing wave.frame_count frames
// (data_start is left after it), and after the last frame the pad byte and the chunks
// after the data for the frames written.
void write_wave_header(WaveFile& wave);
void write_wave_end(WaveFile& wave);
// After a write that ended early (a cancel, a failure), for a file of size bytes: the
// length it should be cut to (whole frames, no more than wave.frames_done, and the
// trailer for them), with those frames in frames; -1 when the file does not even hold
// the whole header.
std::int64_t settled_length(const WaveFile& wave, std::int64_t size, std::uint64_t& frames);

} // namespace trimora
