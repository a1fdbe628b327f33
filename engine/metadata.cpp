/*
 * Reads and rewrites the metadata chunks of a RIFF/WAVE file for a cut that keeps frames
 * [range.start, range.end). carry_chunks drives it. joined_chunks first folds every cue chunk into
 * the first one. cut_cue is then run once to learn which cue point ids survive, so that adtl lists
 * can be cut wherever they stand. fate_of then routes each chunk: format chunks become empty
 * placeholders to be written anew, checksums are dropped, bext and iXML time references move on by
 * range.start, cue, smpl and adtl are cut and rebased, and the rest is copied. Every integer is
 * little-endian.
 */
#include "engine/metadata.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>

namespace trimora::metadata {

namespace {

// Little-endian read; the caller makes sure that at + 4 is within the bytes.
std::uint32_t get32(const Bytes& bytes, std::size_t at) {
    return static_cast<std::uint32_t>(bytes[at]) | static_cast<std::uint32_t>(bytes[at + 1]) << 8 |
           static_cast<std::uint32_t>(bytes[at + 2]) << 16 |
           static_cast<std::uint32_t>(bytes[at + 3]) << 24;
}

// Text of a fixed-size field: up to its first NUL.
std::string field_text(const Bytes& body, std::size_t at, std::size_t size) {
    // Stops at a NUL, at the field's size or at the body's end, whichever comes first, so a short
    // body gives a short text.
    std::string text;
    for (std::size_t i = at; i < at + size && i < body.size() && body[i] != 0; ++i)
        text.push_back(static_cast<char>(body[i]));
    return text;
}

// Whether sub-chunk headers with printable ids and sizes that fit lead from at to the
// end of the LIST body.
bool reaches_end(const Bytes& list_body, std::size_t at) {
    // The walk is bounded to 64 sub-chunks, and a chain still going after that many counts as
    // reaching the end. Landing at size + 1 counts too, for a last odd sub-chunk whose pad byte is
    // not there.
    for (int step = 0; step < 64; ++step) {
        if (at == list_body.size() || at == list_body.size() + 1) return true;
        if (at + 8 > list_body.size()) return false;
        const std::uint32_t size = get32(list_body, at + 4);
        const bool printable = std::all_of(list_body.begin() + static_cast<std::ptrdiff_t>(at),
                                           list_body.begin() + static_cast<std::ptrdiff_t>(at + 4),
                                           [](unsigned char c) { return c >= 0x20 && c <= 0x7E; });
        // The size is checked by subtraction, which cannot wrap because at + 8 is at most the
        // body's size.
        if (!printable || size > list_body.size() - at - 8) return false;
        at += 8 + size + (size & 1u);
    }
    return true;
}

// Walks the sub-chunks of a LIST body after its four-byte type. visit(id, at, size)
// gets each sub-chunk's header offset and body size; the walk stops at one that runs
// past the end. An odd sub-chunk written without its pad byte is found as the file's
// chunks are: the walk reads on after the pad unless only the body's end leads on.
template <class Visit> void walk_list(const Bytes& list_body, Visit visit) {
    // Offset 4 skips the LIST type, such as "adtl".
    std::size_t at = 4;
    while (at + 8 <= list_body.size()) {
        const std::uint32_t size = get32(list_body, at + 4);
        if (size > list_body.size() - at - 8) break;
        ChunkId id{};
        std::memcpy(id.data(), list_body.data() + at, 4);
        visit(id, at, size);
        const std::size_t end = at + 8 + size;
        // The pad is taken as missing only when reading on after it fails and reading on without
        // it succeeds. For example, with a 5-byte sub-chunk at 4, end is 17: if the chain from 18
        // fails but the chain from 17 reaches the end, the next header is read at 17. When both
        // chains succeed, the pad is assumed to be there.
        const bool pad_missing =
            (size & 1u) && !reaches_end(list_body, end + 1) && reaches_end(list_body, end);
        at = end + ((size & 1u) && !pad_missing ? 1 : 0);
    }
}

// Every <name>...</name> of the text, in order: where the text between the tags starts
// and ends.
struct Element {
    std::size_t value_begin = 0;
    std::size_t value_end = 0;
};
// Plain text search: an opening tag with attributes is not matched, and an opening tag with no
// closing one ends the search.
std::vector<Element> find_elements(const std::string& xml, const std::string& name) {
    std::vector<Element> found;
    const std::string open = "<" + name + ">";
    const std::string close = "</" + name + ">";
    std::size_t from = 0;
    for (;;) {
        const std::size_t begin = xml.find(open, from);
        if (begin == std::string::npos) break;
        const std::size_t value_begin = begin + open.size();
        const std::size_t value_end = xml.find(close, value_begin);
        if (value_end == std::string::npos) break;
        found.push_back({value_begin, value_end});
        from = value_end + close.size();
    }
    return found;
}

// A 32-bit decimal count, blanks around it allowed. Some recorders write a count of
// 2^31 or more as the negative number of the same 32 bits: it is read as that count.
std::optional<std::uint32_t> parse_count(const std::string& text) {
    // Leading and trailing blanks are skipped; a text of blanks alone is no count.
    std::size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return std::nullopt;
    const std::size_t last = text.find_last_not_of(" \t\r\n");
    const bool negative = text[first] == '-';
    // A lone "-" is refused.
    if (negative && ++first > last) return std::nullopt;
    std::uint64_t value = 0;
    for (std::size_t i = first; i <= last; ++i) {
        const char c = text[i];
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
        // Checked after each digit, so the value stays below 2^32 and multiplying by 10 cannot
        // overflow 64 bits.
        if (value > 0xFFFFFFFFu) return std::nullopt;
    }
    if (negative) {
        // Negatives down to -2^31 are taken. "-1" becomes 2^32 - 1 = 4294967295, and "-0" becomes
        // 2^32, which the cast turns into 0.
        if (value > 0x80000000u) return std::nullopt;
        value = (std::uint64_t{1} << 32) - value;
    }
    return static_cast<std::uint32_t>(value);
}

// The value's digits replaced, the blanks around them kept.
std::string with_count(const std::string& text, std::uint32_t value) {
    // Only called with texts that parse_count took, so both blanks searches find a digit. The new
    // count is written as plain unsigned digits, even where the old one had a minus sign.
    const std::size_t first = text.find_first_not_of(" \t\r\n");
    const std::size_t last = text.find_last_not_of(" \t\r\n");
    return text.substr(0, first) + std::to_string(value) + text.substr(last + 1);
}

// One element's new text, put in once every pair has been read.
struct Edit {
    Element element;
    std::string text;
};

// The largest start a time reference can move on by without passing 2^64.
bool passes_64_bits(std::uint64_t time_reference, std::uint64_t start) {
    // True when time_reference + start would exceed UINT64_MAX; written as a subtraction so that
    // the test itself cannot wrap.
    return time_reference > UINT64_MAX - start;
}

constexpr const char* kPasses64Bits = "the time reference would pass 2^64 samples";

// Shifts each high/low pair of elements by start: the k-th high element of the text goes
// with its k-th low one, whatever stands between them. The edits are collected and put
// in by shift_ixml, so no position goes stale.
void shift_pair(const std::string& xml, const std::string& high_name, const std::string& low_name,
                std::uint64_t start, std::vector<Edit>& edits, std::vector<std::string>& warnings) {
    // Both lists are found in the unedited text, so every position refers to the same string.
    const std::vector<Element> highs = find_elements(xml, high_name);
    const std::vector<Element> lows = find_elements(xml, low_name);
    if (highs.empty() && lows.empty()) return;
    const std::string pair = high_name + "/" + low_name;
    // A different count of highs and lows leaves every pair of these names untouched, because the
    // order can no longer tell which high goes with which low.
    if (highs.size() != lows.size()) {
        warnings.push_back("iXML: " + pair + " left as they were: they do not come in pairs");
        return;
    }
    for (std::size_t k = 0; k < highs.size(); ++k) {
        const Element high = highs[k];
        const Element low = lows[k];
        const std::string high_text =
            xml.substr(high.value_begin, high.value_end - high.value_begin);
        const std::string low_text = xml.substr(low.value_begin, low.value_end - low.value_begin);
        const auto high_value = parse_count(high_text);
        const auto low_value = parse_count(low_text);
        if (!high_value || !low_value) {
            warnings.push_back("iXML: " + pair + " left as they were: '" +
                               (!high_value ? high_text : low_text) + "' is no sample count");
            continue;
        }
        // For example, HI 1 and LO 5 give 2^32 + 5; with a start of 10 the edits write HI 1 and LO
        // 15. A low that overflows carries into the high word.
        const std::uint64_t value = (std::uint64_t{*high_value} << 32) | *low_value;
        if (passes_64_bits(value, start)) {
            warnings.push_back("iXML: " + pair + " left as they were: " + kPasses64Bits);
            continue;
        }
        const std::uint64_t shifted = value + start;
        edits.push_back({high, with_count(high_text, static_cast<std::uint32_t>(shifted >> 32))});
        edits.push_back({low, with_count(low_text, static_cast<std::uint32_t>(shifted))});
    }
}

// Half-open: the range's end frame is outside.
bool inside(std::uint64_t frame, FrameRange range) {
    return frame >= range.start && frame < range.end;
}

// A cue point is 24 bytes, with its id at 0, its play-order position at 4 and its sample offset at
// 20. In smpl, the loop count sits at 28 and the loops start at 36, each 24 bytes with its first
// and last frame at 8 and 12.
constexpr std::size_t kCuePointSize = 24;
constexpr std::size_t kSmplLoops = 36;
constexpr std::size_t kSmplLoopSize = 24;

} // namespace

void put16(Bytes& bytes, std::size_t at, std::uint16_t value) {
    bytes[at] = static_cast<unsigned char>(value);
    bytes[at + 1] = static_cast<unsigned char>(value >> 8);
}

void put32(Bytes& bytes, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i)
        bytes[at + static_cast<std::size_t>(i)] = static_cast<unsigned char>(value >> (8 * i));
}

// Low word first, as the rest of the format is little-endian.
void put64(Bytes& bytes, std::size_t at, std::uint64_t value) {
    put32(bytes, at, static_cast<std::uint32_t>(value));
    put32(bytes, at + 4, static_cast<std::uint32_t>(value >> 32));
}

void append32(Bytes& bytes, std::uint32_t value) {
    bytes.resize(bytes.size() + 4);
    put32(bytes, bytes.size() - 4, value);
}

void append_id(Bytes& bytes, const ChunkId& id) {
    bytes.insert(bytes.end(), id.begin(), id.end());
}

// The size field holds the unpadded size; an odd body is followed by one zero pad byte.
void append_chunk(Bytes& bytes, const ChunkId& id, const Bytes& body) {
    append_id(bytes, id);
    append32(bytes, static_cast<std::uint32_t>(body.size()));
    bytes.insert(bytes.end(), body.begin(), body.end());
    if (body.size() % 2) bytes.push_back(0);
}

// Saturates at the largest 32-bit value instead of wrapping.
std::uint32_t clamp32(std::uint64_t value) {
    return value > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<std::uint32_t>(value);
}

// Takes a four-character literal, leaving out its closing NUL.
ChunkId chunk_id(const char (&text)[5]) {
    return {text[0], text[1], text[2], text[3]};
}

// A body too short to reach the end of the time reference is no bext. The version is read only if
// the body holds it. Loudness is kept only for version 2 or later, and only when at least one
// field is not the not-known mark.
std::optional<BextInfo> parse_bext(const Bytes& body) {
    if (body.size() < kBextTimeReference + 8) return std::nullopt;
    BextInfo info;
    info.description = field_text(body, 0, 256);
    info.originator = field_text(body, 256, 32);
    info.originator_reference = field_text(body, 288, 32);
    info.date = field_text(body, 320, 10);
    info.time = field_text(body, 330, 8);
    info.time_reference = static_cast<std::uint64_t>(get32(body, kBextTimeReference)) |
                          static_cast<std::uint64_t>(get32(body, kBextTimeReference + 4)) << 32;
    if (body.size() >= kBextVersion + 2)
        info.version = static_cast<std::uint16_t>(body[kBextVersion] | body[kBextVersion + 1] << 8);
    if (info.version >= 2 && body.size() >= kBextLoudness + 2 * kBextLoudnessFields) {
        LoudnessFields fields{};
        bool known = false;
        for (std::size_t i = 0; i < kBextLoudnessFields; ++i) {
            fields[i] = static_cast<std::uint16_t>(body[kBextLoudness + 2 * i] |
                                                   body[kBextLoudness + 2 * i + 1] << 8);
            known = known || fields[i] != kLoudnessNotKnown;
        }
        if (known) info.loudness = fields;
    }
    return info;
}

// Hundredths of a dB as a signed 16-bit value, stored in its two's-complement bits: -23.0 gives
// -2300, stored as 63236 (0xF704). Infinite levels and levels that round outside the range give
// the not-known mark.
std::uint16_t loudness_field(double level) {
    const double hundredths = std::round(level * 100.0);
    // 0x7FFF itself is the mark of a field not known.
    if (!std::isfinite(hundredths) || hundredths < -32768.0 || hundredths >= 32767.0)
        return kLoudnessNotKnown;
    return static_cast<std::uint16_t>(static_cast<std::int16_t>(hundredths));
}

// The body must reach the end of the loudness fields. An older version is raised to 2 only when
// every byte the newer layout would claim is zero: for version 0 from the UMID on, for version 1
// from the loudness on. Otherwise nothing is written and false is returned.
bool set_bext_loudness(Bytes& body, const LoudnessFields& fields) {
    const auto info = parse_bext(body);
    const std::size_t end = kBextLoudness + 2 * kBextLoudnessFields;
    if (!info || body.size() < end) return false;
    if (info->version < 2) {
        // Version 1 added the UMID; version 2 the loudness in what was reserved after it.
        const std::size_t reserved_from = info->version == 0 ? kBextVersion + 2 : kBextLoudness;
        if (std::any_of(body.begin() + static_cast<std::ptrdiff_t>(reserved_from),
                        body.begin() + static_cast<std::ptrdiff_t>(end),
                        [](unsigned char byte) { return byte != 0; }))
            return false;
        put16(body, kBextVersion, 2);
    }
    for (std::size_t i = 0; i < kBextLoudnessFields; ++i)
        put16(body, kBextLoudness + 2 * i, fields[i]);
    return true;
}

// Moves the time reference on by the frames cut from the front; if that would pass 2^64 it stays
// as it was, with a warning. Any version-2 loudness fields are marked not known, since they
// measured the input and not the cut. carry_chunks may write new ones afterwards. The result is
// false only when the body is too short for a time reference.
bool shift_bext(Bytes& body, std::uint64_t start, std::vector<std::string>& warnings) {
    const auto info = parse_bext(body);
    if (!info) return false;
    if (passes_64_bits(info->time_reference, start))
        warnings.push_back(std::string("bext: time reference left as it was: ") + kPasses64Bits);
    else
        put64(body, kBextTimeReference, info->time_reference + start);
    if (info->version >= 2 && body.size() >= kBextLoudness + 2 * kBextLoudnessFields) {
        for (std::size_t i = 0; i < kBextLoudnessFields; ++i)
            put16(body, kBextLoudness + 2 * i, kLoudnessNotKnown);
    }
    return true;
}

// Both pairs are found in the same unedited text before any edit is put in.
void shift_ixml(Bytes& body, std::uint64_t start, std::vector<std::string>& warnings) {
    std::string xml(body.begin(), body.end());
    std::vector<Edit> edits;
    shift_pair(xml, "TIMESTAMP_SAMPLES_SINCE_MIDNIGHT_HI", "TIMESTAMP_SAMPLES_SINCE_MIDNIGHT_LO",
               start, edits, warnings);
    shift_pair(xml, "BWF_TIME_REFERENCE_HIGH", "BWF_TIME_REFERENCE_LOW", start, edits, warnings);
    // From the last element to the first, so the positions before each edit still hold.
    std::sort(edits.begin(), edits.end(), [](const Edit& a, const Edit& b) {
        return a.element.value_begin > b.element.value_begin;
    });
    for (const Edit& edit : edits) {
        xml.replace(edit.element.value_begin, edit.element.value_end - edit.element.value_begin,
                    edit.text);
    }
    body.assign(xml.begin(), xml.end());
}

// Reads each point's id, position and sample offset. A body shorter than 4 bytes gives no points.
std::vector<CuePoint> parse_cue(const Bytes& body) {
    std::vector<CuePoint> points;
    if (body.size() < 4) return points;
    // A count past the chunk's end: the points that are there.
    const std::size_t count =
        std::min<std::size_t>(get32(body, 0), (body.size() - 4) / kCuePointSize);
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t at = 4 + i * kCuePointSize;
        points.push_back({get32(body, at), get32(body, at + 4), get32(body, at + 20)});
    }
    return points;
}

// The id of a labl sub-chunk is its first 4 bytes and the label is the text after them. A later
// labl with the same id replaces an earlier one.
std::map<std::uint32_t, std::string> parse_labels(const Bytes& list_body) {
    std::map<std::uint32_t, std::string> labels;
    walk_list(list_body, [&](const ChunkId& id, std::size_t at, std::uint32_t size) {
        if (id == chunk_id("labl") && size >= 4)
            labels[get32(list_body, at + 8)] = field_text(list_body, at + 12, size - 4);
    });
    return labels;
}

// Keeps the points whose sample offset lies inside the range and rebases them to the range's
// start. For the range [1000, 5000), a point at 1200 becomes 200 and a point at 5000 is dropped.
// Each kept point's whole 24-byte record is copied, so its other fields stay. The result maps each
// kept id to its original offset, for cut_adtl.
std::map<std::uint32_t, std::uint64_t> cut_cue(Bytes& body, FrameRange range) {
    std::map<std::uint32_t, std::uint64_t> kept;
    Bytes result(4, 0);
    const std::vector<CuePoint> points = parse_cue(body);
    for (std::size_t i = 0; i < points.size(); ++i) {
        const CuePoint& point = points[i];
        if (!inside(point.sample_offset, range)) continue;
        kept[point.id] = point.sample_offset;
        const std::size_t from = 4 + i * kCuePointSize;
        const std::size_t at = result.size();
        result.insert(result.end(), body.begin() + static_cast<std::ptrdiff_t>(from),
                      body.begin() + static_cast<std::ptrdiff_t>(from + kCuePointSize));
        const auto moved = static_cast<std::uint32_t>(point.sample_offset - range.start);
        // The play-order position is the frame itself in a file with one data chunk; one
        // before the range cannot stay, so it follows the frame.
        const std::uint32_t position =
            point.position >= range.start ? static_cast<std::uint32_t>(point.position - range.start)
                                          : moved;
        put32(result, at + 4, position);
        put32(result, at + 20, moved);
    }
    // The count is rewritten to the points kept; an empty result is the 4-byte count of 0 alone.
    put32(result, 0, static_cast<std::uint32_t>((result.size() - 4) / kCuePointSize));
    body = std::move(result);
    return kept;
}

// labl, note and ltxt sub-chunks whose point was not kept are left out; other sub-chunks are
// copied. An ltxt length is clipped so that its region ends at the range's end at the latest. For
// a point at 4800 with a length of 500 and an end of 5000, the new length is min(5300, 5000) -
// 4800 = 200. Offsets and end are both in the input's frames.
void cut_adtl(Bytes& list_body, const std::map<std::uint32_t, std::uint64_t>& kept,
              FrameRange range) {
    if (list_body.size() < 4) return;
    Bytes result(list_body.begin(), list_body.begin() + 4);
    std::size_t walked = 4;
    walk_list(list_body, [&](const ChunkId& id, std::size_t at, std::uint32_t size) {
        // Tracks where the last readable sub-chunk ends, counting its pad, so anything after it
        // can be appended unchanged.
        walked = at + 8 + size + (size & 1u);
        Bytes sub(list_body.begin() + static_cast<std::ptrdiff_t>(at + 8),
                  list_body.begin() + static_cast<std::ptrdiff_t>(at + 8 + size));
        const bool about_a_point =
            id == chunk_id("labl") || id == chunk_id("note") || id == chunk_id("ltxt");
        if (about_a_point && size >= 4) {
            const auto point = kept.find(get32(sub, 0));
            // Returning from the lambda skips this sub-chunk only; the walk goes on.
            if (point == kept.end()) return;
            if (id == chunk_id("ltxt") && size >= 8) {
                const std::uint64_t length = get32(sub, 4);
                const std::uint64_t last = std::min(point->second + length, range.end);
                put32(sub, 4, static_cast<std::uint32_t>(last - point->second));
            }
        }
        // Written again with append_chunk, so each sub-chunk gets its pad byte.
        append_chunk(result, id, sub);
    });
    // Bytes the walk could not read as sub-chunks stay as they were.
    if (walked < list_body.size())
        result.insert(result.end(), list_body.begin() + static_cast<std::ptrdiff_t>(walked),
                      list_body.end());
    list_body = std::move(result);
}

// Keeps only the loops whose first and last frames both lie inside the range, in order, and
// rebases them to its start. A body shorter than the loop table's start is left untouched.
void cut_smpl(Bytes& body, FrameRange range) {
    if (body.size() < kSmplLoops) return;
    const std::size_t count =
        std::min<std::size_t>(get32(body, 28), (body.size() - kSmplLoops) / kSmplLoopSize);
    Bytes result(body.begin(), body.begin() + kSmplLoops);
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t from = kSmplLoops + i * kSmplLoopSize;
        const std::uint32_t first = get32(body, from + 8);
        const std::uint32_t last = get32(body, from + 12); // played, so inside too
        if (!inside(first, range) || !inside(last, range) || last < first) continue;
        const std::size_t at = result.size();
        result.insert(result.end(), body.begin() + static_cast<std::ptrdiff_t>(from),
                      body.begin() + static_cast<std::ptrdiff_t>(from + kSmplLoopSize));
        put32(result, at + 8, static_cast<std::uint32_t>(first - range.start));
        put32(result, at + 12, static_cast<std::uint32_t>(last - range.start));
    }
    // The count becomes the loops kept.
    put32(result, 28, static_cast<std::uint32_t>((result.size() - kSmplLoops) / kSmplLoopSize));
    // The sampler-specific data that follows the loops.
    result.insert(result.end(),
                  body.begin() + static_cast<std::ptrdiff_t>(kSmplLoops + count * kSmplLoopSize),
                  body.end());
    body = std::move(result);
}

// Both spellings of the list id are taken.
bool is_list(const ChunkId& id) {
    return id == chunk_id("LIST") || id == chunk_id("list");
}

namespace {

bool is_adtl(const Bytes& list_body) {
    return list_body.size() >= 4 && std::memcmp(list_body.data(), "adtl", 4) == 0;
}

} // namespace

// The first bext is the one kept. Cue points of every cue chunk are appended in order. Labels come
// from every adtl list; map::merge keeps an id already present, so the first label found for an id
// wins.
TakeDetails take_details(const std::vector<WaveChunk>& chunks) {
    TakeDetails details;
    for (const WaveChunk& chunk : chunks) {
        if (!chunk.body) continue;
        const Bytes& body = *chunk.body;
        if (chunk.id == chunk_id("bext")) {
            if (!details.bext) details.bext = parse_bext(body);
        } else if (chunk.id == chunk_id("cue ")) {
            const std::vector<CuePoint> points = parse_cue(body);
            details.cue.insert(details.cue.end(), points.begin(), points.end());
        } else if (is_list(chunk.id) && is_adtl(body)) {
            details.labels.merge(parse_labels(body));
        }
    }
    return details;
}

// The first match decides: chunks of the format and the layout are written anew, checksums are
// dropped, the chunks named here and adtl lists are edited, and all others are copied.
ChunkFate fate_of(const ChunkId& id, const ChunkId& list_type) {
    for (const char* anew : {"fmt ", "fact", "ds64", "data", "JUNK", "junk", "PAD "}) {
        if (std::memcmp(id.data(), anew, 4) == 0) return ChunkFate::WriteAnew;
    }
    if (id == chunk_id("MD5 ") || id == chunk_id("md5 ")) return ChunkFate::Drop;
    if (id == chunk_id("bext") || id == chunk_id("iXML") || id == chunk_id("cue ") ||
        id == chunk_id("smpl"))
        return ChunkFate::Edit;
    if (is_list(id) && list_type == chunk_id("adtl")) return ChunkFate::Edit;
    return ChunkFate::Copy;
}

namespace {

// The input's chunks with every cue chunk's points joined into the first one, the others
// left out, and "list" spelt "LIST".
std::vector<SourceChunk> joined_chunks(const std::vector<SourceChunk>& input) {
    // first_cue holds input.size() until a cue chunk is met. It then holds that chunk's index in
    // joined, and is never beyond joined's size.
    std::vector<SourceChunk> joined;
    std::size_t first_cue = input.size();
    Bytes points;
    for (const SourceChunk& chunk : input) {
        if (chunk.id == chunk_id("cue ")) {
            const std::size_t count = parse_cue(chunk.body).size();
            // Only the points parse_cue found are taken, so a count past a chunk's end adds no
            // bytes from beyond it.
            if (count > 0)
                points.insert(points.end(), chunk.body.begin() + 4,
                              chunk.body.begin() +
                                  static_cast<std::ptrdiff_t>(4 + count * kCuePointSize));
            // Cue chunks after the first give only their points and are not kept themselves.
            if (first_cue != input.size()) continue;
            first_cue = joined.size();
        }
        joined.push_back(chunk);
        if (is_list(chunk.id)) joined.back().id = chunk_id("LIST");
    }
    // True only when a cue chunk was met. Its body is rebuilt as one count followed by all the
    // points, which stay in input order without merging of ids.
    if (first_cue < joined.size()) {
        Bytes& body = joined[first_cue].body;
        body.assign(4, 0);
        put32(body, 0, static_cast<std::uint32_t>(points.size() / kCuePointSize));
        body.insert(body.end(), points.begin(), points.end());
    }
    return joined;
}

} // namespace

CarriedChunks carry_chunks(const std::vector<SourceChunk>& source, FrameRange range,
                           bool fact_needed, const std::optional<LoudnessFields>& loudness) {
    CarriedChunks carried;
    const std::vector<SourceChunk> input = joined_chunks(source);
    // Gives a zeroed type for chunks that are not lists, and for lists shorter than 4 bytes.
    const auto list_type = [](const SourceChunk& chunk) {
        ChunkId type{};
        if (is_list(chunk.id) && chunk.body.size() >= 4)
            std::memcpy(type.data(), chunk.body.data(), 4);
        return type;
    };
    // The points first: a LIST adtl may come before its cue chunk.
    std::map<std::uint32_t, std::uint64_t> kept_points;
    bool has_cue = false;
    // After joining there is at most one cue chunk. It is cut on a copy here only to learn the
    // kept ids, before any adtl list is handled.
    for (const SourceChunk& chunk : input) {
        if (chunk.id != chunk_id("cue ")) continue;
        has_cue = true;
        Bytes body = chunk.body;
        kept_points.merge(cut_cue(body, range));
    }

    bool fmt_placed = false;
    bool fact_placed = false;
    for (const SourceChunk& chunk : input) {
        // Starts as a copy of the input chunk, with its body and its after_data flag.
        OutputChunk out{chunk.id, chunk.body, chunk.after_data};
        switch (fate_of(chunk.id, list_type(chunk))) {
        case ChunkFate::Drop:
            continue;
        case ChunkFate::WriteAnew:
            // Only the first fmt gives a placeholder, followed at once by a fact placeholder when
            // one is needed. A fact in the input keeps a placeholder at its own place unless one
            // is already placed. ds64, data and the padding chunks give nothing here.
            if (chunk.id == chunk_id("fmt ") && !fmt_placed) {
                carried.chunks.push_back({chunk.id, {}, false});
                fmt_placed = true;
                if (fact_needed && !fact_placed) {
                    carried.chunks.push_back({chunk_id("fact"), {}, false});
                    fact_placed = true;
                }
            } else if (chunk.id == chunk_id("fact") && !fact_placed) {
                carried.chunks.push_back({chunk.id, {}, false});
                fact_placed = true;
            }
            continue;
        case ChunkFate::Edit:
            if (chunk.id == chunk_id("bext")) {
                // The loudness is set only after a successful shift, which has already marked the
                // old values not known.
                if (!shift_bext(out.body, range.start, carried.warnings))
                    carried.warnings.push_back("bext: too short to hold a time reference; "
                                               "copied as it was");
                else if (loudness && !set_bext_loudness(out.body, *loudness))
                    carried.warnings.push_back(
                        "bext: no room for the loudness (too short, or an older version whose "
                        "reserved bytes are in use); written without it");
            } else if (chunk.id == chunk_id("iXML")) {
                shift_ixml(out.body, range.start, carried.warnings);
            } else if (chunk.id == chunk_id("cue ")) {
                // Cuts the joined cue chunk itself; when no point is left the chunk is left out.
                cut_cue(out.body, range);
                if (out.body.size() <= 4) continue; // no point left
            } else if (chunk.id == chunk_id("smpl")) {
                // Shorter than its fixed fields: readers refuse a file that carries it.
                if (out.body.size() < kSmplLoops) {
                    carried.warnings.push_back("smpl: " + std::to_string(out.body.size()) +
                                               " bytes, too short to be read; left out");
                    continue;
                }
                cut_smpl(out.body, range);
            } else if (has_cue) {
                cut_adtl(out.body, kept_points, range);
                if (out.body.size() <= 4) continue; // nothing left to say
            }
            break;
        case ChunkFate::Copy:
            break;
        }
        carried.chunks.push_back(std::move(out));
    }
    // An input without fmt still gets one, placed first, with fact right after it when needed.
    if (!fmt_placed) {
        // fmt goes before everything that is not metadata of the take itself.
        carried.chunks.insert(carried.chunks.begin(), {chunk_id("fmt "), {}, false});
        if (fact_needed && !fact_placed)
            carried.chunks.insert(carried.chunks.begin() + 1, {chunk_id("fact"), {}, false});
    }
    return carried;
}

} // namespace trimora::metadata
