#include "cli/split_sources.h"

#include "cli/options.h"
#include "engine/failure.h"
#include "engine/host.h"
#include "engine/wave_file.h"

#include <cctype>
#include <cstdio>
#include <fstream>
#include <optional>
#include <sstream>

namespace trimora::cli {

namespace {

[[noreturn]] void refuse(const std::string& text, int kind) {
    show_and_raise(text, "Error", kind);
}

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
    if (word.size() > 1 && word.back() == 's') {
        const std::string digits = word.substr(0, word.size() - 1);
        if (digits.find_first_not_of("0123456789") != std::string::npos || digits.size() > 15)
            return std::nullopt;
        return std::stoll(digits);
    }
    const auto ms = parse_time(word);
    if (!ms || *ms < 0) return std::nullopt;
    return ms_to_frame(*ms, rate);
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line))
        lines.push_back(line);
    // A byte order mark from a Windows editor is no part of the first line.
    if (!lines.empty() && lines[0].rfind("\xEF\xBB\xBF", 0) == 0) lines[0].erase(0, 3);
    return lines;
}

std::string read_text_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        engine_host().error_output("trimora-cut: Cannot open file " + path + "\n");
        throw EngineError(failure_message(kTerminatedDueToErrors), kTerminatedDueToErrors);
    }
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace

std::vector<SplitMark> parse_times_list(const std::string& text, std::uint32_t sample_rate) {
    std::vector<SplitMark> marks;
    const std::vector<std::string> lines = lines_of(text);
    for (std::size_t n = 0; n < lines.size(); ++n) {
        std::string rest = trimmed(lines[n]);
        if (rest.empty() || rest[0] == '#') continue;
        SplitMark mark;
        mark.where = "line " + std::to_string(n + 1);
        const std::string first = take_word(rest);
        const auto start = parse_position(first, sample_rate);
        if (!start) {
            refuse(mark.where + ": '" + first +
                       "' is no time: give milliseconds, M:SS, H:MM:SS.FFF or a frame "
                       "number such as 441000s",
                   kInvalidTime);
        }
        mark.start = *start;
        rest = trimmed(rest);
        if (!rest.empty() && rest[0] != '"') {
            std::string after = rest;
            if (const auto end = parse_position(take_word(after), sample_rate)) {
                mark.end = *end;
                rest = after;
            }
        }
        rest = trimmed(rest);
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
    const auto close_track = [&] {
        if (in_track && !indexed) refuse(track_line + ": the track has no INDEX 01", kInvalidTime);
    };
    for (std::size_t n = 0; n < lines.size(); ++n) {
        const std::string where = "line " + std::to_string(n + 1);
        std::string rest = lines[n];
        const std::string command = lower(take_word(rest));
        if (command == "file" && ++files > 1) {
            refuse(where + ": a second FILE; split each file with a cue sheet of its own",
                   kInvalidParameter);
        } else if (command == "track") {
            close_track();
            in_track = true;
            indexed = false;
            track_line = where;
            SplitMark mark;
            mark.performer = album_performer;
            marks.push_back(std::move(mark));
        } else if (command == "title" || command == "performer") {
            // Quoted as a rule, but a hand-written sheet may leave a title of several
            // words bare.
            const std::string bare = trimmed(rest);
            const std::string value = !bare.empty() && bare[0] == '"' ? take_word(rest) : bare;
            if (!in_track) {
                if (command == "performer") album_performer = value;
            } else {
                (command == "title" ? marks.back().title : marks.back().performer) = value;
            }
        } else if (command == "index" && in_track) {
            const std::string number = take_word(rest);
            if (number != "01" && number != "1") continue; // INDEX 00 is the pregap
            const std::string time = take_word(rest);
            unsigned minutes = 0, seconds = 0, frames = 0;
            char tail = 0;
            if (std::sscanf(time.c_str(), "%u:%u:%u%c", &minutes, &seconds, &frames, &tail) != 3 ||
                seconds >= 60 || frames >= 75) {
                refuse(where + ": '" + time + "' is no cue sheet time mm:ss:ff", kInvalidTime);
            }
            const std::int64_t cd_frames =
                (static_cast<std::int64_t>(minutes) * 60 + seconds) * 75 + frames;
            // 75 cd frames a second: exact at 44100 and 48000 Hz, rounded half up elsewhere.
            marks.back().start = (cd_frames * sample_rate * 2 + 75) / 150;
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
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".cue") == 0)
        return parse_cue_sheet(text, sample_rate);
    return parse_times_list(text, sample_rate);
}

} // namespace trimora::cli
