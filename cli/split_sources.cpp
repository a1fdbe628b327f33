/*
 * Turns the text sources of a split into SplitMarks at a given sample rate. read_marks_file reads
 * the file in blocks up to 16 MiB and sends a name ending in .cue (any case) to parse_cue_sheet
 * and any other name to parse_times_list. Both parsers pass the text through lines_of, which
 * decodes UTF-8 (with or without BOM) or BOM-marked UTF-16 into UTF-8 lines and refuses NUL bytes
 * and broken encodings by line number. Each mark records in where the line it came from. Every
 * refusal goes through refuse and does not return.
 */
#include "cli/split_sources.h"

#include "cli/options.h"
#include "engine/failure.h"
#include "engine/host.h"
#include "engine/safe_text.h"
#include "engine/wave_file.h"

#include <cctype>
#include <cstdio>
#include <fstream>
#include <optional>

namespace trimora::cli {

namespace {

// [[noreturn]]: no code after a call runs, so the parsers can use a value right after refusing its
// absence.
[[noreturn]] void refuse(const std::string& text, int kind) {
    show_and_raise(text, "Error", kind);
}

// Strips spaces, tabs, CR and LF from both ends; a line of only those gives an empty string.
std::string trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

std::string lower(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The next word of rest (or its double-quoted text), taken off the front.
std::string take_word(std::string& rest) {
    // A quoted word runs to the next quote, and an unclosed quote takes the rest of the line. For
    // "\"My Song\" x" the word is My Song and rest becomes " x". A bare word leaves its separator
    // in rest, and the next call trims it away.
    rest = trimmed(rest);
    std::string word;
    if (!rest.empty() && rest[0] == '"') {
        const auto close = rest.find('"', 1);
        word = rest.substr(1, close == std::string::npos ? std::string::npos : close - 1);
        rest = close == std::string::npos ? std::string() : rest.substr(close + 1);
        return word;
    }
    const auto end = rest.find_first_of(" \t");
    word = rest.substr(0, end);
    rest = end == std::string::npos ? std::string() : rest.substr(end);
    return word;
}

// A frame number ("441000s") or a time as the cutter takes it.
std::optional<std::int64_t> parse_position(const std::string& word, std::uint32_t rate) {
    // A trailing s marks a frame count that is used as is, whatever the rate. The digits must be
    // all decimal and at most 15 of them, which keeps stoll far inside 64 bits; "441000s" gives
    // 441000. A lone "s" goes on to parse_time.
    if (word.size() > 1 && word.back() == 's') {
        const std::string digits = word.substr(0, word.size() - 1);
        if (digits.find_first_not_of("0123456789") != std::string::npos || digits.size() > 15)
            return std::nullopt;
        return std::stoll(digits);
    }
    const auto ms = parse_time(word);
    // Negative times are refused; parse_time answers in milliseconds, which ms_to_frame turns into
    // a frame at the input's rate.
    if (!ms || *ms < 0) return std::nullopt;
    return ms_to_frame(*ms, rate);
}

// Keeps a bad form apart from a time too large for 64 bits, so that parse_cue_sheet can give the
// two faults different messages.
struct CueTime {
    bool malformed = false;
    std::optional<std::int64_t> frame; // nothing when it passes 64 bits
};

// A cue sheet's mm:ss:ff (75 cd frames a second) as a frame at sample_rate: exact at 44100
// and 48000 Hz, rounded half up elsewhere. Digits only; the minutes may be many.
CueTime cue_time_frames(const std::string& text, std::uint32_t sample_rate) {
    CueTime result;
    std::int64_t parts[3] = {};
    std::size_t part = 0;
    bool digit = false;
    bool too_large = false;
    for (const char c : text) {
        // A colon is accepted only after a digit and only twice, so ":1:2", "1::2" and "1:2:3:4"
        // are malformed, as is empty text. An overflow while reading digits is noted and the scan
        // goes on, so a later bad character still counts as malformed first.
        if (c == ':' && digit && part < 2) {
            ++part;
            digit = false;
        } else if (c >= '0' && c <= '9') {
            digit = true;
            too_large = too_large || __builtin_mul_overflow(parts[part], 10, &parts[part]) ||
                        __builtin_add_overflow(parts[part], c - '0', &parts[part]);
        } else {
            result.malformed = true;
            return result;
        }
    }
    if (part != 2 || !digit || parts[1] >= 60 || parts[2] >= 75) {
        result.malformed = true;
        return result;
    }
    // Counts CD frames, then computes (cd × 2 × rate + 75) / 150, which is cd × rate / 75 rounded
    // half up. For "01:02:03" at 44100 Hz: (62 × 75 + 3) = 4653, × 88200 + 75 = 410394675, / 150 =
    // 2735964, exactly 4653 × 588.
    std::int64_t value = parts[0];
    if (too_large || __builtin_mul_overflow(value, 60, &value) ||
        __builtin_add_overflow(value, parts[1], &value) ||
        __builtin_mul_overflow(value, 75, &value) ||
        __builtin_add_overflow(value, parts[2], &value) ||
        __builtin_mul_overflow(value, std::int64_t{sample_rate} * 2, &value) ||
        __builtin_add_overflow(value, 75, &value))
        return result;
    result.frame = value / 150;
    return result;
}

std::string line_name(std::size_t index) {
    return "line " + std::to_string(index + 1);
}

constexpr const char* kTextForms = "save the list as UTF-8 or as UTF-16 with a byte order mark";

// The code point c as UTF-8.
void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | c >> 6);
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | c >> 12);
        out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | c >> 18);
        out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
        out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// UTF-16 text after its byte order mark, as UTF-8. A refusal names the line of the fault.
std::string utf16_to_utf8(const std::string& bytes, bool big_endian) {
    std::string out;
    std::size_t line = 0;
    const auto unit = [&](std::size_t at) {
        const auto a = static_cast<unsigned char>(bytes[at]);
        const auto b = static_cast<unsigned char>(bytes[at + 1]);
        return static_cast<char32_t>(big_endian ? a << 8 | b : b << 8 | a);
    };
    // Starts at 2, past the byte order mark. A high surrogate joins the low one after it: D83D
    // DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, and at then moves past both.
    for (std::size_t at = 2; at < bytes.size(); at += 2) {
        if (at + 1 >= bytes.size())
            refuse(line_name(line) + ": the text ends in half a UTF-16 character", kInvalidTime);
        char32_t c = unit(at);
        if (c >= 0xD800 && c <= 0xDBFF && at + 3 < bytes.size() && unit(at + 2) >= 0xDC00 &&
            unit(at + 2) <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (unit(at + 2) - 0xDC00);
            at += 2;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            refuse(line_name(line) + ": half of a UTF-16 surrogate pair: " + kTextForms,
                   kInvalidTime);
        }
        // Counts an LF, or a CR not followed by LF, so CR LF moves to the next line once and the
        // line numbers match those lines_of gives.
        if (c == '\n' || (c == '\r' && !(at + 3 < bytes.size() && unit(at + 2) == '\n'))) ++line;
        append_utf8(out, c);
    }
    return out;
}

// The lines of a list or a cue sheet as UTF-8: UTF-8 with or without a byte order mark,
// or UTF-16 of either byte order with one; lines end in LF, CR or CR LF alike. Text in
// any other form (a NUL byte, bytes that are no UTF-8) is refused naming its line.
std::vector<std::string> lines_of(const std::string& bytes) {
    std::string text;
    // FF FE is little-endian and FE FF big-endian, so a first byte of FE means big-endian. A UTF-8
    // BOM is dropped, and text with no BOM is taken as UTF-8.
    if (bytes.rfind("\xFF\xFE", 0) == 0 || bytes.rfind("\xFE\xFF", 0) == 0)
        text = utf16_to_utf8(bytes, bytes[0] == '\xFE');
    else
        text = bytes.rfind("\xEF\xBB\xBF", 0) == 0 ? bytes.substr(3) : bytes;
    std::vector<std::string> lines;
    for (std::size_t from = 0; from < text.size();) {
        const std::size_t end = text.find_first_of("\r\n", from);
        lines.push_back(text.substr(from, end == std::string::npos ? end : end - from));
        if (end == std::string::npos) break;
        // CR LF is consumed as one end of line. A final line ending adds no empty line, because
        // the loop stops once from reaches the end; "a\n\nb" gives "a", "", "b", and empty text
        // gives no lines.
        from = end + (text.compare(end, 2, "\r\n") == 0 ? 2 : 1);
    }
    // The checks run after splitting, so n is the line a fault is on. A U+0000 from UTF-16 also
    // arrives here as a NUL byte.
    for (std::size_t n = 0; n < lines.size(); ++n) {
        if (lines[n].find('\0') != std::string::npos)
            refuse(line_name(n) + ": a NUL byte, which no text holds: " + kTextForms, kInvalidTime);
        if (!is_valid_utf8(lines[n]))
            refuse(line_name(n) + ": bytes that are no UTF-8: " + kTextForms, kInvalidTime);
    }
    return lines;
}

// No list or cue sheet comes near this; a device or a stray recording named as SOURCE
// must not be read into memory whole.
constexpr std::size_t kLargestText = 16u << 20;

std::string read_text_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        // Written through the engine host, then raised as an EngineError carrying
        // kTerminatedDueToErrors.
        engine_host().error_output("Trimora: Cannot open file " + path + "\n");
        throw EngineError(failure_message(kTerminatedDueToErrors), kTerminatedDueToErrors);
    }
    // Read in blocks up to one byte past the limit, so a list of a few lines costs a few
    // kilobytes and a device named as SOURCE cannot fill memory.
    std::string text;
    char block[64 * 1024];
    // The last short read sets failbit but gcount still counts its bytes, so the tail is kept; the
    // next read gives 0 and ends the loop. Reading stops after the block that takes the size past
    // the limit, so at most one 64 KiB block more than 16 MiB is held.
    while (text.size() <= kLargestText && in.read(block, sizeof block).gcount() > 0)
        text.append(block, static_cast<std::size_t>(in.gcount()));
    if (text.size() > kLargestText)
        refuse(path + " is larger than a list of times or a cue sheet can be (16 MiB)",
               kInvalidTime);
    return text;
}

} // namespace

std::vector<SplitMark> parse_times_list(const std::string& text, std::uint32_t sample_rate) {
    std::vector<SplitMark> marks;
    const std::vector<std::string> lines = lines_of(text);
    for (std::size_t n = 0; n < lines.size(); ++n) {
        std::string rest = trimmed(lines[n]);
        // An indented # is a comment too, because the line is trimmed first.
        if (rest.empty() || rest[0] == '#') continue;
        SplitMark mark;
        mark.where = line_name(n);
        const std::string first = take_word(rest);
        const auto start = parse_position(first, sample_rate);
        if (!start) {
            refuse(mark.where + ": '" + first + "': " + error_text(kInvalidTime) +
                       " (give milliseconds, M:SS, H:MM:SS.FFF or a frame number such as "
                       "441000s)",
                   kInvalidTime);
        }
        mark.start = *start;
        rest = trimmed(rest);
        // A quoted rest is all title. Otherwise the next word is tried as an end on a copy, so a
        // word that is no time stays in place as the title's start. "1:30 2:00 Intro" has an end;
        // "1:30 Intro Song" has none and the title "Intro Song". This is why a title that looks
        // like a time needs quotes.
        if (!rest.empty() && rest[0] != '"') {
            std::string after = rest;
            if (const auto end = parse_position(take_word(after), sample_rate)) {
                mark.end = *end;
                rest = after;
            }
        }
        rest = trimmed(rest);
        // The quotes are stripped only when they close the whole rest, so a title with quotes
        // inside it keeps them.
        mark.title = rest.size() >= 2 && rest.front() == '"' && rest.back() == '"'
                         ? rest.substr(1, rest.size() - 2)
                         : rest;
        marks.push_back(std::move(mark));
    }
    return marks;
}

std::vector<SplitMark> parse_cue_sheet(const std::string& text, std::uint32_t sample_rate) {
    std::vector<SplitMark> marks;
    std::string album_performer;
    bool in_track = false;
    bool indexed = false;
    std::string track_line;
    int files = 0;
    const std::vector<std::string> lines = lines_of(text);
    // Called at each TRACK and at the end, so every track, the last included, must have had an
    // INDEX 01.
    const auto close_track = [&] {
        if (in_track && !indexed) refuse(track_line + ": the track has no INDEX 01", kInvalidTime);
    };
    for (std::size_t n = 0; n < lines.size(); ++n) {
        const std::string where = line_name(n);
        std::string rest = lines[n];
        const std::string command = lower(take_word(rest));
        // Commands are matched without regard to case. The first FILE line is accepted and
        // otherwise ignored.
        if (command == "file" && ++files > 1) {
            refuse(where + ": a second FILE; split each file with a cue sheet of its own",
                   kInvalidParameter);
        } else if (command == "track") {
            close_track();
            in_track = true;
            indexed = false;
            track_line = where;
            SplitMark mark;
            // A performer seen before the first TRACK becomes each track's default. Once a track
            // is open, later TITLE and PERFORMER lines belong to the latest track, and a title
            // before any track is not used.
            mark.performer = album_performer;
            marks.push_back(std::move(mark));
        } else if (command == "title" || command == "performer") {
            // Quoted as a rule, but a hand-written sheet may leave a title of several
            // words bare.
            const std::string bare = trimmed(rest);
            // A quoted value ends at its closing quote. A bare one is the whole trimmed remainder,
            // so "TITLE Hello World" gives Hello World.
            const std::string value = !bare.empty() && bare[0] == '"' ? take_word(rest) : bare;
            if (!in_track) {
                if (command == "performer") album_performer = value;
            } else {
                (command == "title" ? marks.back().title : marks.back().performer) = value;
            }
        } else if (command == "index" && in_track) {
            const std::string number = take_word(rest);
            // Only INDEX 01 sets a start; 00 and any higher index are passed over. A second INDEX
            // 01 in one track replaces the first, and where then names the INDEX line, not the
            // TRACK line.
            if (number != "01" && number != "1") continue; // INDEX 00 is the pregap
            const std::string time = take_word(rest);
            const CueTime at = cue_time_frames(time, sample_rate);
            if (at.malformed)
                refuse(where + ": '" + time + "' is no cue sheet time mm:ss:ff", kInvalidTime);
            if (!at.frame) {
                refuse(where + ": '" + time + "' lies beyond any frame a wave file can hold",
                       kInvalidTime);
            }
            marks.back().start = *at.frame;
            marks.back().where = where;
            indexed = true;
        }
    }
    close_track();
    return marks;
}

std::vector<SplitMark> read_marks_file(const std::string& path, std::uint32_t sample_rate) {
    const std::string text = read_text_file(path);
    const std::string name = lower(path);
    // The extension is compared in lower case and needs at least one character before it, so a
    // path of just ".cue" is read as a list of times.
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".cue") == 0)
        return parse_cue_sheet(text, sample_rate);
    return parse_times_list(text, sample_rate);
}

} // namespace trimora::cli
