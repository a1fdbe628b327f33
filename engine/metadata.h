#pragma once
// Metadata that travels with a cut: what becomes of each chunk of the input when the
// output keeps them, and the header of such an output. Pure functions over chunk bytes,
// so every rule can be shown on a few hand-made bytes; the cut reads and writes.
#include "engine/wave_format.h"

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace trimora::metadata {

using Bytes = std::vector<unsigned char>;
using ChunkId = std::array<char, 4>;

ChunkId chunk_id(const char (&text)[5]);

// The frames a cut keeps: [start, end).
struct FrameRange {
    std::uint64_t start = 0;
    std::uint64_t end = 0;
};

// ---- bext (broadcast wave) -------------------------------------------------------------
inline constexpr std::size_t kBextTimeReference = 338; // 64-bit samples since midnight
inline constexpr std::size_t kBextVersion = 346;
inline constexpr std::size_t kBextLoudness = 412; // version 2: five 16-bit fields
inline constexpr std::size_t kBextLoudnessFields = 5;
inline constexpr std::uint16_t kLoudnessNotKnown = 0x7FFF;

// Version 2's loudness fields, each a signed 16-bit count of hundredths (or
// kLoudnessNotKnown): LoudnessValue (LUFS), LoudnessRange (LU), MaxTruePeakLevel (dBTP),
// MaxMomentaryLoudness, MaxShortTermLoudness (LUFS).
using LoudnessFields = std::array<std::uint16_t, kBextLoudnessFields>;
// A level in hundredths as a field holds it: not known where it is not finite or does
// not fit.
std::uint16_t loudness_field(double level);

struct BextInfo {
    std::string description;
    std::string originator;
    std::string originator_reference;
    std::string date; // yyyy-mm-dd as written
    std::string time; // hh:mm:ss as written
    std::uint64_t time_reference = 0;
    std::uint16_t version = 0;
    // Version 2 and later, when at least one of the fields is known.
    std::optional<LoudnessFields> loudness;
};
// Nothing when the body is too short to hold the time reference.
std::optional<BextInfo> parse_bext(const Bytes& body);

// Moves the time reference on by start frames and marks version 2's loudness fields as
// not known (they described the whole take). False, body untouched, when it is too short.
bool shift_bext(Bytes& body, std::uint64_t start);

// Writes the loudness fields. A version 0 or 1 body becomes version 2 where the bytes
// version 2 gives them (and a version 0 body's UMID) are still the zeros of the reserved
// space; otherwise, as for a body too short to hold them, false and the body untouched.
bool set_bext_loudness(Bytes& body, const LoudnessFields& fields);

// ---- iXML ------------------------------------------------------------------------------
// Adds start to the sample counts that mirror bext's time reference
// (TIMESTAMP_SAMPLES_SINCE_MIDNIGHT_HI/LO, BWF_TIME_REFERENCE_HIGH/LOW), editing only the
// digits of those elements. A pair it cannot read is left as it was, with a warning.
void shift_ixml(Bytes& body, std::uint64_t start, std::vector<std::string>& warnings);

// ---- cue, LIST adtl, smpl ----------------------------------------------------------------
struct CuePoint {
    std::uint32_t id = 0;
    std::uint32_t position = 0;
    std::uint32_t sample_offset = 0; // the frame the point marks
};
std::vector<CuePoint> parse_cue(const Bytes& body);

// The labels (labl) of a LIST adtl body ("adtl" and its sub-chunks), by cue id.
std::map<std::uint32_t, std::string> parse_labels(const Bytes& list_body);

// Keeps the points inside the range, moved to the output's frames. Returns the kept
// points' ids with their frames in the input.
std::map<std::uint32_t, std::uint64_t> cut_cue(Bytes& body, FrameRange range);
// Drops the labl, note and ltxt entries of points no longer there; an ltxt's length is
// cut to the range.
void cut_adtl(Bytes& list_body, const std::map<std::uint32_t, std::uint64_t>& kept,
              FrameRange range);
// Keeps the loops that lie wholly inside the range, moved.
void cut_smpl(Bytes& body, FrameRange range);

// "LIST", or "list" as some writers spell it: the same chunk.
bool is_list(const ChunkId& id);

// ---- what a file says of its take ----------------------------------------------------
// Read from the bodies the header walk holds, by one set of rules for every user (--info,
// the split's markers, -m and the windows): the first bext is the file's; the points of
// every cue chunk count, joined in file order; the labels of every LIST adtl count, the
// first text of an id winning. A body that was not held counts for nothing.
struct TakeDetails {
    std::optional<BextInfo> bext;
    std::vector<CuePoint> cue;
    std::map<std::uint32_t, std::string> labels; // labl texts by cue id
};
TakeDetails take_details(const std::vector<WaveChunk>& chunks);

// ---- the chunks of an output that keeps metadata --------------------------------------
// A chunk of the input with its body.
struct SourceChunk {
    ChunkId id{};
    Bytes body;
    bool after_data = false;
};

// A chunk of the output. fmt and fact stand as placeholders (empty body, written anew
// for the output's frames); every other body is final.
struct OutputChunk {
    ChunkId id{};
    Bytes body;
    bool after_data = false;
};

enum class ChunkFate {
    Copy,     // byte for byte
    Edit,     // bext, iXML, cue, LIST adtl, smpl
    Drop,     // md5: no longer true of the data
    WriteAnew // fmt, fact, ds64, data, JUNK, PAD: the writer makes its own
};
// list_type: the first four bytes of a LIST body (only read for LIST).
ChunkFate fate_of(const ChunkId& id, const ChunkId& list_type = {});

struct CarriedChunks {
    std::vector<OutputChunk> chunks; // in the input's order, each on its side of the data
    std::vector<std::string> warnings;
};
// The output's chunks for a cut of range out of an input with these chunks (data left
// out or not). fmt always has a place; fact one when fact_needed. Several cue chunks
// become one, where the first stood, holding the points of all of them (as
// take_details reads them); a "list" is written as "LIST".
// loudness: the output's own, for bext's loudness fields (with -L); without it, fields a
// version 2 bext holds become not known, as they described the whole take.
CarriedChunks carry_chunks(const std::vector<SourceChunk>& input, FrameRange range,
                           bool fact_needed,
                           const std::optional<LoudnessFields>& loudness = std::nullopt);

// ---- the header ------------------------------------------------------------------------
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

struct HeaderPlan {
    Bytes header;  // from "RIFF" to the data chunk's size word, the frames follow
    Bytes trailer; // the data's pad byte and the chunks after the data
    bool rf64 = false;
};

struct HeaderRequest {
    Bytes fmt_body;
    std::uint64_t frames = 0;
    std::uint32_t block_align = 1;
    // Force the RF64 layout; otherwise chosen when the sizes do not fit 32 bits.
    bool rf64 = false;
    // Align the data to this phase within a kAlignBlock-byte block, when possible.
    std::optional<std::uint64_t> align_phase;
};

// The header and trailer of an output with these chunks announcing request.frames
// frames. Asked again with fewer frames (and rf64 as first chosen) it gives a header of
// the same size, so a cut broken off can announce what it wrote.
HeaderPlan plan_output(const std::vector<OutputChunk>& chunks, const HeaderRequest& request);

// An output's layout, fixed before its first frame: its chunks and how its header is
// made (request.frames aside). The writer asks it for the bytes around any frame count.
struct OutputLayout {
    std::vector<OutputChunk> chunks;
    HeaderRequest request;
};
// Plans the layout for the frames announced first and fixes its container, so that it
// gives headers of one size for every frame count after.
OutputLayout fix_layout(std::vector<OutputChunk> chunks, HeaderRequest request);
Bytes layout_header(const OutputLayout& layout, std::uint64_t frames);
Bytes layout_trailer(const OutputLayout& layout, std::uint64_t frames);

} // namespace trimora::metadata
