/*
 * Describes one wave file for the info command, as aligned text or as JSON. print_info opens the
 * file, takes bext, cue and label details from its chunks, then hands the format and details to
 * info_text or info_json; both build on the same helpers for the format line, channel names, clock
 * times and the header-size note. The JSON side is assembled as strings: JsonObject and json_array
 * concatenate values already encoded, and quoted makes every string valid UTF-8 with control
 * characters escaped.
 */
#include "cli/info.h"

#include "engine/failure.h"
#include "engine/safe_text.h"
#include "engine/wave_file.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

namespace trimora::cli {

namespace {

using metadata::Bytes;

// The speaker of each bit of an extensible channel mask. The back pair is the surround
// pair of a 5.1 file (Ls Rs) unless the side pair is there too.
const char* speaker(int bit, std::uint32_t mask) {
    // Bits 9 and 10 are the side pair; with either present, bits 4 and 5 are named as rear
    // surrounds instead. For mask 0x3F bit 4 gives Ls; for 0x63F it gives Lrs.
    const bool sides = (mask & (3u << 9)) != 0;
    switch (bit) {
    case 0:
        return "L";
    case 1:
        return "R";
    case 2:
        return "C";
    case 3:
        return "LFE";
    case 4:
        return sides ? "Lrs" : "Ls";
    case 5:
        return sides ? "Rrs" : "Rs";
    case 6:
        return "Lc";
    case 7:
        return "Rc";
    case 8:
        return "Cs";
    case 9:
        return "Ls";
    case 10:
        return "Rs";
    case 11:
        return "Tc";
    case 12:
        return "Tfl";
    case 13:
        return "Tfc";
    case 14:
        return "Tfr";
    case 15:
        return "Tbl";
    case 16:
        return "Tbc";
    case 17:
        return "Tbr";
    // Bits above 17 have no name here; channel_list shows them as "?".
    default:
        return nullptr;
    }
}

std::vector<std::string> channel_list(const WaveFormat& format) {
    std::vector<std::string> names;
    // Without a mask only stereo gets names; any other count, mono included, gives an empty list
    // and channel_names decides what to show.
    if (format.channel_mask == 0) {
        if (format.channels == 2) return {"L", "R"};
        return names;
    }
    // Names follow the set bits from the lowest, stopping once there is one per channel, so mask
    // bits beyond the channel count are ignored: 3 channels with mask 0x3F give L R C.
    for (int bit = 0; bit < 32 && names.size() < format.channels; ++bit) {
        if (!(format.channel_mask >> bit & 1u)) continue;
        const char* name = speaker(bit, format.channel_mask);
        names.push_back(name ? name : "?");
    }
    // Channels the mask does not place.
    while (names.size() < format.channels)
        names.push_back("-");
    return names;
}

const char* container_name(WaveContainer container) {
    switch (container) {
    case WaveContainer::Rf64:
        return "RF64";
    case WaveContainer::Bw64:
        return "BW64";
    case WaveContainer::Riff:
        break;
    }
    return "RIFF";
}

std::string sample_text(const WaveFormat& format) {
    if (format.sample_kind == SampleKind::ALaw) return "8-bit a-law (G.711)";
    if (format.sample_kind == SampleKind::MuLaw) return "8-bit mu-law (G.711)";
    // A valid_bits of 0 counts as not given, so the container size is shown; 24 valid bits in
    // 32-bit containers read "24-bit integer PCM in 32-bit samples".
    std::string text =
        std::to_string(format.valid_bits ? format.valid_bits : format.container_bits);
    text += format.is_float() ? "-bit float" : "-bit integer PCM";
    if (format.valid_bits && format.valid_bits != format.container_bits)
        text += " in " + std::to_string(format.container_bits) + "-bit samples";
    return text;
}

// A chunk id as text: bytes that are not printable shown as '?'.
std::string printable_id(const std::array<char, 4>& id) {
    std::string text;
    for (const char c : id)
        text.push_back(c >= 0x20 && c < 0x7F ? c : '?');
    return text;
}

// H:MM:SS.mmm of a frame count, the hours at least hour_digits wide.
// Whole seconds first, so that no frame count of 64 bits overflows on the way (a time
// reference of 2^63 frames is some 6 million years, not midnight).
std::string clock_text(std::uint64_t frames, std::uint32_t rate, int hour_digits) {
    // A rate of 0 gives 0:00:00.000 rather than a division by zero. Milliseconds come from the
    // leftover frames only, truncated: 66150 frames at 44100 Hz are 1 s plus 22050 frames, which
    // is 500 ms, so 0:00:01.500 with one hour digit.
    const std::uint64_t seconds = rate ? frames / rate : 0;
    const std::uint64_t ms = rate ? frames % rate * 1000 / rate : 0;
    char text[64];
    // %0*llu pads the hours to hour_digits but lets larger hour counts grow wider.
    std::snprintf(text, sizeof text, "%0*llu:%02llu:%02llu.%03llu", hour_digits,
                  static_cast<unsigned long long>(seconds / 3600),
                  static_cast<unsigned long long>(seconds / 60 % 60),
                  static_cast<unsigned long long>(seconds % 60),
                  static_cast<unsigned long long>(ms));
    return text;
}

std::string time_of_day(std::uint64_t frames, std::uint32_t rate) {
    // Two hour digits, as a clock reading such as 07:30:00.000.
    return clock_text(frames, rate, 2);
}

// ---- JSON --------------------------------------------------------------------------------

// A JSON string, valid UTF-8 whatever the bytes: a byte that is no part of a well-formed
// sequence becomes U+FFFD, and control characters (C1 as well, for a terminal showing the
// output) are escaped.
std::string quoted(const std::string& text) {
    // Invalid bytes are replaced first, so the loop only steps over well-formed sequences.
    const std::string valid = valid_utf8(text);
    std::string out = "\"";
    char32_t c = 0;
    for (std::size_t i = 0; i < valid.size();) {
        const std::size_t length = utf8_sequence(valid, i, c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(c));
            out += escape;
        } else {
            out.append(valid, i, length);
        }
        i += length;
    }
    return out + "\"";
}

// Collects "key": value pairs of one object.
class JsonObject {
  public:
    // raw is inserted as is, so it must already be valid JSON: a number, true, false, null, or a
    // nested object or array.
    JsonObject& add(const std::string& key, const std::string& raw) {
        // A comma goes before every pair but the first, and each pair sits on its own line two
        // spaces inside the object's indent.
        if (!body_.empty()) body_ += ",";
        body_ += "\n" + indent_ + "  " + quoted(key) + ": " + raw;
        return *this;
    }
    JsonObject& text(const std::string& key, const std::string& value) {
        return add(key, quoted(value));
    }
    JsonObject& number(const std::string& key, std::uint64_t value) {
        return add(key, std::to_string(value));
    }
    JsonObject& flag(const std::string& key, bool value) {
        return add(key, value ? "true" : "false");
    }
    explicit JsonObject(std::string indent = "") : indent_(std::move(indent)) {}
    // An empty object comes out as an opening brace, a newline and the closing brace.
    std::string str() const { return "{" + body_ + "\n" + indent_ + "}"; }

  private:
    std::string indent_;
    std::string body_;
};

std::string json_array(const std::vector<std::string>& items, const std::string& indent) {
    // An empty list is a bare [] on one line; otherwise one item per line, each item already
    // encoded by the caller.
    if (items.empty()) return "[]";
    std::string out = "[";
    for (std::size_t i = 0; i < items.size(); ++i)
        out += (i ? ",\n" : "\n") + indent + "  " + items[i];
    return out + "\n" + indent + "]";
}

// What the header got wrong about the data's size, and what was used instead.
std::string header_sizes_text(const WaveFormat& format) {
    // unfinished takes precedence, so a header announcing 0 bytes is reported as such rather than
    // as a wrong size; callers only ask when sizes_lied is set.
    if (format.unfinished) {
        return "unfinished: the header announces 0 bytes; " + std::to_string(format.data_size) +
               " bytes of whole frames follow";
    }
    return "wrong: " + std::to_string(format.announced_data_size) + " data bytes announced, " +
           std::to_string(format.data_size) + " bytes of whole frames used";
}

const char* kind_name(SampleKind kind) {
    switch (kind) {
    case SampleKind::Float:
        return "float";
    case SampleKind::ALaw:
        return "a-law";
    case SampleKind::MuLaw:
        return "mu-law";
    case SampleKind::Integer:
        break;
    }
    return "integer";
}

std::uint64_t cue_frame(const metadata::CuePoint& point) {
    return point.sample_offset;
}

// bext's loudness fields in the order the chunk holds them, with their units.
struct LoudnessField {
    const char* key;
    const char* label;
    const char* unit;
};
constexpr LoudnessField kLoudnessFields[metadata::kBextLoudnessFields] = {
    {"loudness", "Loudness", "LUFS"},
    {"loudness_range", "range", "LU"},
    {"max_true_peak", "true peak", "dBTP"},
    {"max_momentary", "momentary max", "LUFS"},
    {"max_short_term", "short-term max", "LUFS"},
};

// A field in hundredths as a level with two decimals; nothing when not known.
std::optional<std::string> loudness_value(std::uint16_t field) {
    // The not-known marker is checked before the signed conversion, so that bit pattern never
    // prints as a number.
    if (field == metadata::kLoudnessNotKnown) return std::nullopt;
    // The field holds a signed value in hundredths: a stored -1800 becomes -18.00, and -5 becomes
    // -0.05, since the sign is printed apart from the magnitude.
    const int hundredths = static_cast<std::int16_t>(field);
    char text[16];
    std::snprintf(text, sizeof text, "%s%d.%02d", hundredths < 0 ? "-" : "",
                  std::abs(hundredths) / 100, std::abs(hundredths) % 100);
    return std::string(text);
}

} // namespace

std::string channel_names(const WaveFormat& format) {
    std::string text;
    for (const std::string& name : channel_list(format))
        text += (text.empty() ? "" : " ") + name;
    // A mono file without a mask gets no names from channel_list and is called mono; other unnamed
    // layouts leave the text empty, and format_line then adds no brackets.
    if (text.empty() && format.channels == 1) text = "mono";
    return text;
}

std::string format_line(const WaveFormat& format) {
    std::string text = container_name(format.container);
    text += ", " + sample_text(format) + ", " + std::to_string(format.channels) +
            (format.channels == 1 ? " channel" : " channels");
    const std::string names = channel_names(format);
    if (!names.empty()) text += " (" + names + ")";
    // For example: RIFF, 16-bit integer PCM, 2 channels (L R), 44100 Hz.
    return text + ", " + std::to_string(format.sample_rate) + " Hz";
}

std::string duration_text(std::uint64_t frames, std::uint32_t sample_rate) {
    return clock_text(frames, sample_rate, 1);
}

std::string info_text(const std::string& path, const WaveFormat& format,
                      const InfoDetails& details) {
    // Each label is padded to 18 columns so the values line up.
    const auto line = [](const char* label, const std::string& value) {
        char head[24];
        std::snprintf(head, sizeof head, "%-18s", label);
        return std::string(head) + value + "\n";
    };
    std::string text = line("File:", shown_text(path));
    text += line("Format:", format_line(format));
    text += line("Length:", duration_text(format.frame_count, format.sample_rate) + " (" +
                                std::to_string(format.frame_count) + " frames)");
    text += line("Data:", "offset " + std::to_string(format.data_offset) + ", " +
                              std::to_string(format.data_size) + " bytes");
    // Only a header whose sizes disagreed with the file gets this line.
    if (format.sizes_lied) text += line("Header sizes:", header_sizes_text(format));
    text += "Chunks:\n";
    for (const WaveChunk& chunk : format.chunks) {
        char row[160];
        // The chunk id goes through printable_id because it is raw bytes from the file; a row
        // longer than the buffer is cut short by snprintf.
        std::snprintf(row, sizeof row, "  %-4s  offset %12llu  size %12llu%s%s%s\n",
                      printable_id(chunk.id).c_str(), static_cast<unsigned long long>(chunk.offset),
                      static_cast<unsigned long long>(chunk.size),
                      chunk.after_data ? "  (after the data)" : "",
                      chunk.pad_missing ? "  (no pad byte)" : "",
                      chunk.body_too_large ? "  (too large for metadata: not read)" : "");
        text += row;
    }
    if (details.bext) {
        const metadata::BextInfo& bext = *details.bext;
        text += "Broadcast extension (bext, version " + std::to_string(bext.version) + "):\n";
        text += line("  Originator:", shown_text(bext.originator));
        if (!bext.description.empty()) text += line("  Description:", shown_text(bext.description));
        text += line("  Date and time:", shown_text(bext.date + " " + bext.time));
        text +=
            line("  Time reference:", time_of_day(bext.time_reference, format.sample_rate) + " (" +
                                          std::to_string(bext.time_reference) + " frames)");
        // The first field is labelled only by the line's own "Loudness:" heading; the others carry
        // their labels, and a field not known reads "not known".
        if (bext.loudness) {
            std::string values;
            for (std::size_t i = 0; i < metadata::kBextLoudnessFields; ++i) {
                const auto value = loudness_value((*bext.loudness)[i]);
                if (!values.empty()) values += ", ";
                values += std::string(i == 0 ? "" : kLoudnessFields[i].label) +
                          (i == 0 ? "" : " ") +
                          (value ? *value + " " + kLoudnessFields[i].unit : "not known");
            }
            text += line("  Loudness:", values);
        }
    }
    if (!details.cue.empty()) {
        text += "Cue points:\n";
        for (const metadata::CuePoint& point : details.cue) {
            char row[96];
            // Cue times use the one-digit duration clock, not time of day; the raw frame follows
            // in brackets, then the matching label, if there is one.
            std::snprintf(row, sizeof row, "  %4u  %s  (%llu)", point.id,
                          duration_text(cue_frame(point), format.sample_rate).c_str(),
                          static_cast<unsigned long long>(cue_frame(point)));
            text += row;
            const auto label = details.labels.find(point.id);
            if (label != details.labels.end()) text += "  " + shown_text(label->second);
            text += "\n";
        }
    }
    return text;
}

std::string info_json(const std::string& path, const WaveFormat& format,
                      const InfoDetails& details) {
    JsonObject root;
    // The path goes to quoted rather than shown_text, so the JSON keeps the exact name, with only
    // invalid UTF-8 replaced and controls escaped.
    root.text("file", path)
        .text("container", container_name(format.container))
        .text("format", format_line(format))
        .number("format_tag", format.format_tag)
        .text("sample_kind", kind_name(format.sample_kind))
        .number("container_bits", format.container_bits)
        .number("valid_bits", format.valid_bits)
        .number("channels", format.channels)
        .number("channel_mask", format.channel_mask);
    std::vector<std::string> names;
    for (const std::string& name : channel_list(format))
        names.push_back(quoted(name));
    // Nested values are written with indents matching their depth: two spaces for arrays in the
    // root, four for the chunk and cue objects inside them.
    root.add("channel_names", json_array(names, "  "))
        .number("sample_rate", format.sample_rate)
        .number("block_align", format.block_align)
        .number("frames", format.frame_count)
        .text("length", duration_text(format.frame_count, format.sample_rate))
        .number("data_offset", format.data_offset)
        .number("data_size", format.data_size)
        .number("announced_data_size", format.announced_data_size)
        .flag("sizes_lied", format.sizes_lied)
        .flag("unfinished", format.unfinished);
    // header_sizes appears only when sizes_lied is set, while the two flags above are always
    // present.
    if (format.sizes_lied) root.text("header_sizes", header_sizes_text(format));
    std::vector<std::string> chunks;
    for (const WaveChunk& chunk : format.chunks) {
        JsonObject item("    ");
        item.text("id", chunk.id_text())
            .number("offset", chunk.offset)
            .number("size", chunk.size)
            .flag("after_data", chunk.after_data)
            .flag("pad_missing", chunk.pad_missing)
            .flag("too_large_to_read", chunk.body_too_large);
        chunks.push_back(item.str());
    }
    root.add("chunks", json_array(chunks, "  "));
    if (details.bext) {
        const metadata::BextInfo& bext = *details.bext;
        JsonObject item("  ");
        item.number("version", bext.version)
            .text("description", bext.description)
            .text("originator", bext.originator)
            .text("originator_reference", bext.originator_reference)
            .text("date", bext.date)
            .text("time", bext.time)
            .number("time_reference", bext.time_reference)
            .text("time_of_day", time_of_day(bext.time_reference, format.sample_rate));
        if (bext.loudness) {
            for (std::size_t i = 0; i < metadata::kBextLoudnessFields; ++i) {
                const auto value = loudness_value((*bext.loudness)[i]);
                // Unknown loudness fields become JSON null and known ones bare numbers such as
                // -23.00; without a loudness block these keys are absent.
                item.add(kLoudnessFields[i].key, value ? *value : "null");
            }
        }
        root.add("bext", item.str());
    }
    std::vector<std::string> points;
    for (const metadata::CuePoint& point : details.cue) {
        JsonObject item("    ");
        item.number("id", point.id)
            .number("frame", cue_frame(point))
            .text("time", duration_text(cue_frame(point), format.sample_rate));
        const auto label = details.labels.find(point.id);
        if (label != details.labels.end()) item.text("label", label->second);
        points.push_back(item.str());
    }
    // chunks and cue are always present, [] when empty; bext appears only when the file has one.
    root.add("cue", json_array(points, "  "));
    return root.str() + "\n";
}

int print_info(const std::string& path, bool json, std::FILE* out) {
    set_program_name("Trimora"); // the prefix of the engine's messages, as for a cut
    WaveFile input;
    try {
        wave_open_read(input, path);
        const WaveFormat& format = input.format;
        const InfoDetails details = metadata::take_details(format.chunks);
        // report_failure with kCloseAllSilently runs on both paths, before the text is written and
        // before an error status is returned.
        report_failure(kCloseAllSilently);
        const std::string text =
            json ? info_json(path, format, details) : info_text(path, format, details);
        std::fputs(text.c_str(), out);
        // A failed flush, such as on a closed pipe or a full disk, turns into kWriteError even
        // though the text was built.
        return std::fflush(out) == 0 ? 0 : kWriteError;
    } catch (const EngineError& error) {
        report_failure(kCloseAllSilently);
        // The engine failure's kind becomes the exit status; this function prints nothing of its
        // own for it.
        return error.kind();
    }
}

} // namespace trimora::cli
