/*
 * Splits one wave input into pieces written by the range writer. run_split checks the name
 * pattern, opens the input, and takes start marks from cue markers, from silences found in the
 * audio or from a caller's callback. plan_pieces turns the marks into pieces, which may then move
 * to zero crossings and are named by piece_file_name, one range output each. on_plan sees the
 * plan, every output is checked before any level is measured, and then normalising or loudness
 * sets each level before one write_ranges call writes them all.
 */
#include "engine/split.h"

#include "engine/cut.h"
#include "engine/envelope.h"
#include "engine/failure.h"
#include "engine/host.h"
#include "engine/level_change.h"
#include "engine/metadata.h"
#include "engine/os_file.h"
#include "engine/output_file.h"
#include "engine/sample_decoder.h"
#include "engine/wave_file.h"
#include "platform/core/executable_path.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <set>

namespace fs = std::filesystem;

namespace trimora {

namespace {

void refuse(const std::string& text, int kind) {
    // Every refusal in this file passes its text, "Error" and the error kind to show_and_raise.
    show_and_raise(text, "Error", kind);
}

// Reads frames [first, first + count) of an open input, decoded; fewer at its end.
std::vector<double> read_decoded(WaveFile& wave, std::int64_t first, std::int64_t count,
                                 std::vector<unsigned char>& bytes) {
    const std::int64_t align = wave.block_align;
    // bytes is the caller's buffer, reused across calls so that a pass allocates it once at its
    // largest block.
    bytes.resize(static_cast<std::size_t>(count * align));
    seek_frame(wave, first);
    // A seek that did not land on the frame's byte offset counts as a read error before any bytes
    // are read.
    if (wave.position != wave.data_start + first * align) fail(kReadError);
    const std::uint32_t got = read_frames(wave, bytes.data(), static_cast<std::uint32_t>(count));
    // Sized by the frames actually read, so near the end the result is shorter than count *
    // channels; callers compare against it or divide by channels.
    std::vector<double> samples(static_cast<std::size_t>(got) * wave.format.channels);
    decode_samples(bytes.data(), got, wave.format, samples.data());
    return samples;
}

} // namespace

std::vector<SplitPiece> plan_pieces(const std::vector<SplitMark>& marks, std::int64_t frame_count) {
    // An empty list is refused outright, e.g. when a callback gave no marks.
    if (marks.empty()) refuse("There is no piece to write", kInvalidTime);
    // Starts first, so that a time out of order is blamed on its own line rather than
    // on the piece above it, which it would cut short.
    for (std::size_t i = 0; i < marks.size(); ++i) {
        const SplitMark& mark = marks[i];
        // Starts must lie in [0, frame_count) and rise strictly: two marks on one frame are
        // refused.
        if (mark.start < 0 || mark.start >= frame_count)
            refuse(mark.where + ": the piece starts past the end of the input", kInvalidTime);
        if (i > 0 && mark.start <= marks[i - 1].start)
            refuse(mark.where + ": the piece does not start after the one above it", kInvalidTime);
    }
    std::vector<SplitPiece> pieces;
    for (std::size_t i = 0; i < marks.size(); ++i) {
        const SplitMark& mark = marks[i];
        SplitPiece piece;
        piece.start = mark.start;
        // Without an explicit end, a piece runs to the next start and the last piece to the
        // input's end; e.g. starts 0, 1000 and 2000 in 5000 frames give [0, 1000), [1000, 2000)
        // and [2000, 5000).
        piece.end = mark.end ? *mark.end : i + 1 < marks.size() ? marks[i + 1].start : frame_count;
        piece.title = mark.title;
        piece.performer = mark.performer;
        piece.where = mark.where;
        if (piece.end > frame_count)
            refuse(mark.where + ": the piece ends past the end of the input", kInvalidTime);
        if (piece.end <= piece.start)
            refuse(mark.where + ": the piece ends before it starts", kInvalidTime);
        // Only an explicit end can pass the next start; a default end equals it and passes.
        if (i + 1 < marks.size() && marks[i + 1].start < piece.end)
            refuse(marks[i + 1].where + ": the piece starts before the one above it has ended",
                   kInvalidTime);
        pieces.push_back(std::move(piece));
    }
    return pieces;
}

void check_pattern(const std::string& pattern) {
    bool number = false;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] != '%') continue;
        std::size_t k = i + 1;
        // One digit from 1 to 9 may follow %, and it is valid only before n.
        if (k < pattern.size() && pattern[k] >= '1' && pattern[k] <= '9') ++k;
        const char what = k < pattern.size() ? pattern[k] : '\0';
        const bool width = k > i + 1;
        if (what == 'n') {
            number = true;
        } else if (width || (what != 't' && what != 'b' && what != '%')) {
            refuse("The pattern " + pattern + " has an unknown " + pattern.substr(i, k + 1 - i) +
                       ": use %n, %2n, %t, %b or %%",
                   kInvalidParameter);
        }
        // Skips to the letter, and the loop's ++ steps past it, so %% does not start another
        // sequence.
        i = k;
    }
    if (!number) {
        refuse("The pattern " + pattern + " has no %n: the pieces would not get a name each",
               kInvalidParameter);
    }
}

std::string safe_title(const std::string& title) {
    std::string safe;
    for (const char c : title) {
        // The control test comes first, so a NUL never reaches strchr, which would match the
        // string's terminator.
        const bool control = static_cast<unsigned char>(c) < 0x20 || c == 0x7F;
        // Each control or reserved character becomes one '_', so the length stays the same until
        // the trim.
        safe += control || std::strchr("/\\:*?\"<>|", c) ? '_' : c;
    }
    // e.g. "Intro. " becomes "Intro" and ".." becomes empty.
    while (!safe.empty() && (safe.back() == ' ' || safe.back() == '.'))
        safe.pop_back();
    return safe;
}

std::string input_base_name(const std::string& input_path) {
    // The name without folder or last extension, e.g. song for /a/song.wav.
    return fs::path(input_path).stem().string();
}

namespace {

// What stands for a file name part that would otherwise be empty, "." or "..".
constexpr const char* kUntitled = "untitled";

// One component of the pattern (no separator in it) with its % sequences filled in.
// Returns whether anything was filled in.
bool expand_component(const std::string& part, int number, const std::string& title,
                      const std::string& input_base, std::string& name) {
    bool filled = false;
    for (std::size_t i = 0; i < part.size(); ++i) {
        // A % at the component's end is copied as it is.
        if (part[i] != '%' || i + 1 >= part.size()) {
            name += part[i];
            continue;
        }
        int width = 0;
        std::size_t k = i + 1;
        // e.g. %3n with number 7 gives 007; a number with more digits than the width keeps them
        // all.
        if (part[k] >= '1' && part[k] <= '9') width = part[k++] - '0';
        const char what = k < part.size() ? part[k] : '\0';
        // filled is set by n, t or b even when what they give is empty, which is what lets the
        // caller catch an empty title.
        filled = filled || what == 'n' || what == 't' || what == 'b';
        if (what == 'n') {
            std::string digits = std::to_string(number);
            if (static_cast<int>(digits.size()) < width)
                digits.insert(0, static_cast<std::size_t>(width) - digits.size(), '0');
            name += digits;
        } else if (what == 't') {
            name += safe_title(title);
        } else if (what == 'b') {
            name += input_base;
        } else if (what == '%') {
            name += '%';
        } else {
            // Any other sequence is copied literally, its width digit included; check_pattern
            // refuses these.
            name += part.substr(i, k + 1 - i);
        }
        i = k;
    }
    return filled;
}

} // namespace

std::string piece_file_name(const std::string& pattern, int number, const std::string& title,
                            const std::string& input_base) {
    // Each component on its own: a title or base name fills only the component it stands
    // in, and one that comes out empty, "." or ".." (a title "..", " . " or none) would
    // name the folder above or the root, so it takes a stand-in instead. The folders the
    // pattern names in so many letters are the user's own.
    std::string name;
    for (std::size_t from = 0;;) {
        std::size_t end = from;
        // IsPathSeparator decides what separates components; the separator itself is copied
        // unchanged.
        while (end < pattern.size() && !IsPathSeparator(pattern[end]))
            ++end;
        std::string component;
        // Only a component with a filled-in sequence is replaced; e.g. pattern %t/%n.wav with
        // title .. gives untitled/1.wav, while a literal .. in the pattern stays.
        if (expand_component(pattern.substr(from, end - from), number, title, input_base,
                             component) &&
            (component.empty() || component == "." || component == ".."))
            component = kUntitled;
        name += component;
        // A pattern ending in a separator makes one more, empty component with nothing filled, so
        // the name ends in that separator.
        if (end >= pattern.size()) break;
        name += pattern[end];
        from = end + 1;
    }
    return name;
}

SilenceFinder::SilenceFinder(std::uint32_t channels, double threshold_db, std::int64_t min_frames)
    : channels_(channels), threshold_(std::pow(10.0, threshold_db / 20.0)),
      min_frames_(std::max<std::int64_t>(1, min_frames)) {}

void SilenceFinder::add(const double* samples, std::size_t frames) {
    for (std::size_t f = 0; f < frames; ++f, ++position_) {
        bool quiet = true;
        // A frame is quiet only when every channel is below the threshold; the loop stops at the
        // first loud channel.
        for (std::uint32_t c = 0; c < channels_ && quiet; ++c)
            quiet = std::fabs(samples[f * channels_ + c]) < threshold_;
        if (quiet) {
            // position_ counts frames over every call, and run_start_ is -1 while no quiet run is
            // open, so a run may span blocks.
            if (run_start_ < 0) run_start_ = position_;
            continue;
        }
        // Sound again: a long enough quiet run that did not open the input separates two
        // sounds.
        if (run_start_ > 0 && position_ - run_start_ >= min_frames_)
            cuts_.push_back(run_start_ + (position_ - run_start_) / 2);
        run_start_ = -1;
    }
}

std::optional<std::int64_t> nearest_crossing(const double* samples, std::uint32_t channels,
                                             std::int64_t first, std::int64_t count,
                                             std::int64_t target) {
    std::optional<std::int64_t> best;
    for (std::int64_t i = 1; i < count; ++i) {
        const double* before = samples + (i - 1) * channels;
        const double* here = samples + i * channels;
        bool crossing = true;
        for (std::uint32_t c = 0; c < channels && crossing; ++c)
            crossing = here[c] == 0 || (before[c] < 0) != (here[c] < 0);
        if (!crossing) continue;
        const std::int64_t frame = first + i;
        // The strict < keeps the earlier of two equally near crossings; with count below 2 no
        // crossing is found.
        if (!best || std::llabs(frame - target) < std::llabs(*best - target)) best = frame;
    }
    return best;
}

std::vector<SplitMark> markers_of(const metadata::TakeDetails& details) {
    const std::map<std::uint32_t, std::string>& labels = details.labels;
    std::vector<metadata::CuePoint> points = details.cue;
    // stable_sort keeps equal offsets in their cue order, which decides which title wins below.
    std::stable_sort(points.begin(), points.end(), [](const auto& a, const auto& b) {
        return a.sample_offset < b.sample_offset;
    });
    std::vector<SplitMark> marks;
    for (const metadata::CuePoint& point : points) {
        SplitMark mark;
        mark.start = point.sample_offset;
        // A point without a label has an empty title.
        if (const auto label = labels.find(point.id); label != labels.end())
            mark.title = label->second;
        mark.where = "marker " + std::to_string(point.id);
        if (!mark.title.empty()) mark.where += " (" + mark.title + ")";
        // Two markers on one frame are one boundary, titled by the first that has a title.
        if (!marks.empty() && marks.back().start == mark.start) {
            // The titled mark replaces the untitled one whole, its where text included; a later
            // titled mark on the same frame is dropped.
            if (marks.back().title.empty() && !mark.title.empty()) marks.back() = std::move(mark);
            continue;
        }
        marks.push_back(std::move(mark));
    }
    return marks;
}

std::vector<SplitMark> read_markers(WaveFile& input) {
    return markers_of(metadata::take_details(input.format.chunks));
}

std::vector<SplitMark> find_silence_marks(WaveFile& input, double threshold_db,
                                          std::int64_t min_frames) {
    const std::uint32_t channels = input.format.channels;
    SilenceFinder finder(channels, threshold_db, min_frames);
    std::vector<unsigned char> bytes;
    int last_percent = -1;
    const auto frames = static_cast<std::int64_t>(input.frame_count);
    // The loop stops early once cut_running turns false; with no frames nothing is read and no
    // percent is divided by zero.
    for (std::int64_t at = 0; at < frames && cut_running; at += kProgressStep) {
        const int percent = static_cast<int>(at * 100 / frames);
        // A status is shown only when the whole percent changes.
        if (percent != last_percent) {
            char text[48];
            std::snprintf(text, sizeof text, "Silences Processing %02d %%", percent);
            status_message(text);
            last_percent = percent;
        }
        const std::int64_t count = std::min<std::int64_t>(kProgressStep, frames - at);
        const std::vector<double> samples = read_decoded(input, at, count, bytes);
        // A block shorter than asked for is a read error here.
        if (static_cast<std::int64_t>(samples.size()) != count * channels) fail(kReadError);
        finder.add(samples.data(), static_cast<std::size_t>(count));
    }
    // One mark for the start, then one per cut; the silences are numbered from 1 because
    // marks.size() is 1 at the first.
    std::vector<SplitMark> marks(1);
    marks[0].where = "the start";
    for (const std::int64_t cut : finder.cuts()) {
        SplitMark mark;
        mark.start = cut;
        mark.where = "silence " + std::to_string(marks.size());
        marks.push_back(std::move(mark));
    }
    return marks;
}

void snap_pieces(WaveFile& input, std::vector<SplitPiece>& pieces, std::int64_t reach) {
    // A reach of 0 or less leaves all pieces as they are.
    if (reach <= 0 || pieces.empty()) return;
    const std::uint32_t channels = input.format.channels;
    const auto frames = static_cast<std::int64_t>(input.frame_count);
    // A set, so a bound shared by two pieces is snapped once and both pieces move together and
    // stay adjacent.
    std::set<std::int64_t> points;
    for (const SplitPiece& piece : pieces) {
        points.insert(piece.start);
        points.insert(piece.end);
    }
    const std::vector<std::int64_t> sorted(points.begin(), points.end());
    std::map<std::int64_t, std::int64_t> moved;
    std::vector<unsigned char> bytes;
    for (std::size_t i = 0; i < sorted.size(); ++i) {
        const std::int64_t p = sorted[i];
        // Bounds at 0 or at frame_count, the input's ends, never move.
        if (p <= 0 || p >= frames) continue;
        // Never past the middle to a neighbour, which may move towards us.
        const std::int64_t low_limit = i > 0 ? (sorted[i - 1] + p) / 2 + 1 : 1;
        const std::int64_t high_limit =
            i + 1 < sorted.size() ? (p + sorted[i + 1]) / 2 : frames - 1;
        // Also kept within [1, frames - 1], so a snapped bound never reaches either end of the
        // input.
        const std::int64_t low = std::max({p - reach, low_limit, std::int64_t{1}});
        const std::int64_t high = std::min({p + reach, high_limit, frames - 1});
        if (low > high) continue;
        // Frame low - 1 too: a crossing at low is judged against the frame before it.
        const std::vector<double> samples = read_decoded(input, low - 1, high - low + 2, bytes);
        // At the input's end fewer frames may come back, so the count passed on is that of the
        // samples read.
        const std::int64_t got = static_cast<std::int64_t>(samples.size() / channels);
        if (const auto crossing = nearest_crossing(samples.data(), channels, low - 1, got, p))
            moved[p] = *crossing;
    }
    // Bounds are looked up by their original positions, so each lookup sees an unsnapped value.
    for (SplitPiece& piece : pieces) {
        if (const auto it = moved.find(piece.start); it != moved.end()) piece.start = it->second;
        if (const auto it = moved.find(piece.end); it != moved.end()) piece.end = it->second;
    }
}

namespace {

std::vector<SplitMark> marks_of(WaveFile& input, const SplitRequest& request) {
    const SplitSource& source = request.source;
    switch (source.kind) {
    case SplitSource::Kind::Markers: {
        std::vector<SplitMark> marks = read_markers(input);
        // A file without cue points is refused here with a text naming the input, before
        // plan_pieces would see an empty list.
        if (marks.empty()) refuse(request.input + " has no markers to split at", kInvalidParameter);
        return marks;
    }
    case SplitSource::Kind::Silence:
        // silence_ms becomes a frame count at the input's rate.
        return find_silence_marks(input, source.silence_db,
                                  ms_to_frame(source.silence_ms, input.sample_rate));
    case SplitSource::Kind::Marks:
        break;
    }
    // The caller's callback gets the sample rate to turn its times into frames; without a callback
    // the list is empty and plan_pieces refuses it.
    return source.marks ? source.marks(input.sample_rate) : std::vector<SplitMark>{};
}

// "1, 3 and 4" of the pieces' numbers (from 1), or "none".
std::string numbers_text(const std::vector<std::size_t>& numbers) {
    if (numbers.empty()) return "none";
    std::string text;
    for (std::size_t i = 0; i < numbers.size(); ++i) {
        // e.g. indices 0, 2 and 3 give "1, 3 and 4".
        if (i > 0) text += i + 1 == numbers.size() ? " and " : ", ";
        text += std::to_string(numbers[i] + 1);
    }
    return text;
}

std::string names_text(const std::vector<std::string>& names) {
    if (names.empty()) return "none";
    std::string text;
    for (const std::string& name : names)
        text += (text.empty() ? "" : ", ") + name;
    return text;
}

// After a split that stopped early: the piece it stopped in and why, then which pieces
// were written and which existing files were left as they were.
void tell_what_became_of_the_pieces(const SplitReport& report) {
    std::vector<std::size_t> written;
    std::vector<std::string> left;
    std::string stopped;
    for (std::size_t i = 0; i < report.outcomes.size(); ++i) {
        const RangeOutcome& outcome = report.outcomes[i];
        const SplitPiece& piece = report.pieces[i];
        if (outcome.end == RangeEnd::Written) written.push_back(i);
        if (outcome.existed && outcome.end != RangeEnd::Written) left.push_back(piece.file);
        // Only failed or cancelled pieces set the stop text; if several did, the last one's text
        // is the one told.
        if (outcome.end != RangeEnd::Failed && outcome.end != RangeEnd::Cancelled) continue;
        stopped = "piece " + std::to_string(i + 1) + " of " + std::to_string(report.pieces.size()) +
                  " (" + piece.file + ") ";
        stopped += outcome.end == RangeEnd::Failed
                       ? std::string("failed: ") + error_text(outcome.error_kind)
                       : std::string("was cancelled");
        // kept_partial is told only for a piece that stopped.
        if (outcome.kept_partial) stopped += "; it keeps the frames written so far";
    }
    // Nothing is told when no piece failed or was cancelled.
    if (stopped.empty()) return;
    const std::string name = program_name();
    engine_host().error_output(name + ": " + stopped + "\n");
    engine_host().error_output(name + ": pieces written: " + numbers_text(written) +
                               "; existing files left as they were: " + names_text(left) + "\n");
}

} // namespace

SplitReport run_split(const SplitRequest& request,
                      const std::function<void(const SplitReport&)>& on_plan) {
    set_program_name("Trimora");
    // The pattern is checked before the input is opened, so a bad pattern is refused without
    // reading anything.
    check_pattern(request.pattern);
    const StreamOwner streams;
    WaveFile input;
    wave_open_read(input, request.input);
    SplitReport report;
    report.sample_rate = input.sample_rate;
    report.pieces =
        plan_pieces(marks_of(input, request), static_cast<std::int64_t>(input.frame_count));
    // Snapping comes after planning, so bounds that plan_pieces checked may move by up to the
    // reach, though never to either end of the input.
    if (request.snap_ms > 0)
        snap_pieces(input, report.pieces, ms_to_frame(request.snap_ms, input.sample_rate));
    const std::string base = input_base_name(request.input);
    RangeJob job;
    job.pieces = true;
    // The question about existing outputs is put only for a real run.
    job.ask = !request.dry_run;
    for (std::size_t i = 0; i < report.pieces.size(); ++i) {
        SplitPiece& piece = report.pieces[i];
        // Pieces are numbered from 1 in planned order.
        piece.file = piece_file_name(request.pattern, static_cast<int>(i) + 1, piece.title, base);
        piece.level = request.level;
        RangeOutput& output = job.outputs.emplace_back();
        output.start = static_cast<std::uint64_t>(piece.start);
        output.end = static_cast<std::uint64_t>(piece.end);
        output.file = piece.file;
        // Every output takes the same request options; loudness may add to them later.
        output.options = request.options;
    }
    // on_plan sees the named pieces before anything is checked, measured or written.
    if (on_plan) on_plan(report);
    // A declined check returns the plan with declined set and writes nothing.
    if (!check_outputs(input, job)) {
        report.declined = true;
        return report;
    }
    // A dry run ends after the check, with no levels measured.
    if (request.dry_run) return report;
    for (std::size_t i = 0; i < report.pieces.size(); ++i) {
        SplitPiece& piece = report.pieces[i];
        if (request.normalise) {
            // Each piece's own range is measured, and suggested_level combines the suggestion with
            // the request's level and which of its parts were given.
            const EnvelopeResult suggestion = suggest_for_range(input, piece.start, piece.end);
            if (suggestion.status < 0) fail(kReadError);
            piece.level = suggested_level(suggestion, request.level, request.coefficient_given,
                                          request.offset_given);
        }
        job.outputs[i].level = piece.level;
    }
    if (request.loudness) {
        // Measured once all is checked, as -n is: a cancel here writes nothing.
        std::vector<std::pair<std::int64_t, std::int64_t>> ranges;
        for (const SplitPiece& piece : report.pieces)
            ranges.emplace_back(piece.start, piece.end);
        // Loudness gains, when measured, replace the levels set above, one per piece in order.
        const auto gains = piece_gains(input, ranges, *request.loudness, request.album);
        // No gains returns the plan without outcomes and writes nothing.
        if (!gains) {
            close_stream(input.stream);
            return report;
        }
        for (std::size_t i = 0; i < gains->size(); ++i) {
            const LoudnessGain& gain = (*gains)[i].gain;
            report.pieces[i].level = {!gain.silent, gain.coefficient, 0};
            job.outputs[i].level = report.pieces[i].level;
            // Each output also takes the bext value measured for its piece.
            job.outputs[i].options.loudness = (*gains)[i].bext;
            report.gains.push_back(gain);
        }
    }
    job.ask = false; // asked above
    // All pieces are written in one call, one outcome per output in order.
    report.outcomes = write_ranges(input, job);
    for (const RangeOutcome& outcome : report.outcomes) {
        report.clipped += outcome.clipped;
        // report.failure keeps the kind of the last failed piece.
        if (outcome.end == RangeEnd::Failed) report.failure = outcome.error_kind;
    }
    // Called before the input is closed, so a run that stopped early tells which pieces were
    // written and which files were left.
    tell_what_became_of_the_pieces(report);
    close_stream(input.stream);
    return report;
}

} // namespace trimora
