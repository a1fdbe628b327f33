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

// Little-endian words and whole chunks (header, body, pad byte) of chunk bytes.
void put16(Bytes& bytes, std::size_t at, std::uint16_t value);
void put32(Bytes& bytes, std::size_t at, std::uint32_t value);
void put64(Bytes& bytes, std::size_t at, std::uint64_t value);
void append32(Bytes& bytes, std::uint32_t value);
void append_id(Bytes& bytes, const ChunkId& id);
void append_chunk(Bytes& bytes, const ChunkId& id, const Bytes& body);
// A size as a 32-bit word: all ones when it does not fit.
std::uint32_t clamp32(std::uint64_t value);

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
// A time reference that would pass 2^64 is left as it was, with a warning.
bool shift_bext(Bytes& body, std::uint64_t start, std::vector<std::string>& warnings);

// Writes the loudness fields. A version 0 or 1 body becomes version 2 where the bytes
// version 2 gives them (and a version 0 body's UMID) are still the zeros of the reserved
// space; otherwise, as for a body too short to hold them, false and the body untouched.
bool set_bext_loudness(Bytes& body, const LoudnessFields& fields);

// ---- iXML ------------------------------------------------------------------------------
// Adds start to the sample counts that mirror bext's time reference
// (TIMESTAMP_SAMPLES_SINCE_MIDNIGHT_HI/LO, BWF_TIME_REFERENCE_HIGH/LOW), editing only the
// digits of those elements. The k-th high element goes with the k-th low one of its name,
// in whatever order they stand. A pair it cannot read, or one that would pass 2^64, is
// left as it was, with a warning.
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

} // namespace trimora::metadata
