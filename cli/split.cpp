#include "cli/split.h"

#include "cli/argument_cursor.h"
#include "cli/console_host.h"
#include "cli/split_sources.h"
#include "engine/cut.h"
#include "engine/envelope.h"
#include "engine/failure.h"
#include "engine/wave_file.h"
#include "platform/core/conversions.h"

#include <cmath>
#include <cstdio>

namespace trimora::cli {

namespace {

constexpr int kDeclined = 12;
constexpr int kInterrupted = 130;
constexpr std::int32_t kSuggestionPoints = 2000;
constexpr double kDefaultSilenceDb = -50.0;
constexpr std::int64_t kDefaultSilenceMs = 2000;

[[noreturn]] void refuse(const std::string& text, int kind) {
    show_and_raise(text, "Error", kind);
}

UsageError usage(int status, std::string detail) {
    return {status, std::move(detail)};
}

// The marks of SOURCE for an input of the given format.
std::vector<SplitMark> marks_of(const std::string& source, const std::string& input,
                                const SplitInput& format) {
    if (source == "markers") {
        std::vector<SplitMark> marks = read_markers(input);
        if (marks.empty()) refuse(input + " has no markers to split at", kInvalidParameter);
        return marks;
    }
    if (source == "silence" || source.rfind("silence:", 0) == 0) {
        double db = kDefaultSilenceDb;
        std::int64_t ms = kDefaultSilenceMs;
        std::string rest = source.size() > 8 ? source.substr(8) : std::string();
        const auto colon = rest.find(':');
        const std::string db_text = rest.substr(0, colon);
        const std::string ms_text = colon == std::string::npos ? "" : rest.substr(colon + 1);
        std::int32_t ms_value = 0;
        if (!db_text.empty()) {
            const auto value = parse_real(db_text);
            if (!value || *value > 0)
                refuse("The silence level " + db_text + " is no level in dBFS (0 or below)",
                       kInvalidParameter);
            db = *value;
        }
        if (!ms_text.empty()) {
            if (!TryStrToInt(ms_text, ms_value) || ms_value <= 0)
                refuse("The silence length " + ms_text + " is no number of milliseconds",
                       kInvalidParameter);
            ms = ms_value;
        }
        return find_silence_marks(input, db, ms);
    }
    return read_marks_file(source, format.sample_rate);
}

// The level change suggested for one piece, as the single cut takes it with -n.
void suggest_level(SplitPiece& piece, const SplitOptions& options, const SplitInput& format) {
    const std::int64_t rate = format.sample_rate;
    const auto start_ms = static_cast<std::int32_t>(piece.start * 1000 / rate);
    const auto end_ms = static_cast<std::int32_t>(piece.end * 1000 / rate);
    EnvelopeSink quiet;
    const EnvelopeResult result =
        envelope_pass(quiet, options.input, start_ms, end_ms, kSuggestionPoints);
    if (result.status < 0) throw EngineError(failure_message(kReadError), kReadError);
    // Through the texts, as the single cut takes them.
    if (!options.coefficient_given && result.coefficient)
        piece.coefficient = StrToFloat(coefficient_text(*result.coefficient));
    if (!options.offset_given && result.offset)
        piece.offset = static_cast<std::int32_t>(StrToFloat(offset_text(*result.offset)));
}

// Measures the pieces and gives each its gain (with --album the one gain of them all),
// and with -m its bext's loudness. Nothing when cancelled.
std::optional<std::vector<LoudnessGain>> loudness_gains(std::vector<SplitPiece>& pieces,
                                                        const SplitOptions& options) {
    std::vector<std::pair<std::int64_t, std::int64_t>> ranges;
    for (const SplitPiece& piece : pieces)
        ranges.emplace_back(piece.start, piece.end);
    const auto measured = measure_ranges(options.input, ranges);
    if (!measured) return std::nullopt;
    const LoudnessGain album =
        loudness_gain(measured->all, *options.loudness, measured->integer_samples);
    std::vector<LoudnessGain> gains;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        const Loudness& own = measured->each[i];
        LoudnessGain gain = loudness_gain(own, *options.loudness, measured->integer_samples);
        if (options.album) {
            // The album's gain, and what it makes of this piece.
            gain = album;
            const Loudness reached = shifted(own, album.gain_db);
            gain.integrated = reached.integrated;
            gain.true_peak = reached.true_peak;
            gain.sample_peak = reached.sample_peak;
        }
        SplitPiece& piece = pieces[i];
        piece.change_level = gain.coefficient != 1.0;
        piece.coefficient = gain.coefficient;
        piece.offset = 0;
        piece.loudness = bext_loudness_fields(shifted(own, gain.gain_db));
        gains.push_back(gain);
    }
    return gains;
}

void print_table(const std::vector<SplitPiece>& pieces, std::uint32_t rate) {
    std::printf("%4s  %-12s  %-12s  %-12s  %s\n", "#", "start", "end", "length", "file");
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        const SplitPiece& piece = pieces[i];
        std::printf("%4zu  %-12s  %-12s  %-12s  %s\n", i + 1,
                    frame_time_text(piece.start, rate).c_str(),
                    frame_time_text(piece.end, rate).c_str(),
                    frame_time_text(piece.end - piece.start, rate).c_str(), piece.file.c_str());
    }
    std::fflush(stdout);
}

} // namespace

bool is_split_command(const std::vector<std::string>& arguments) {
    for (const std::string& arg : arguments) {
        if (arg == "--") return false;
        if (arg == "--split" || arg.rfind("--split=", 0) == 0) return true;
    }
    return false;
}

SplitParseResult parse_split_arguments(const std::vector<std::string>& arguments) {
    SplitOptions options;
    std::vector<std::string> positional;
    std::string coefficient_text;
    std::string offset_text;
    std::string snap_text;
    // "--split --help" asks for this help, not for a split by a file named --help.
    for (const std::string& arg : arguments) {
        if (arg == "--") break;
        if (arg == "-h" || arg == "--help") options.help = true;
    }
    if (options.help) return {options, std::nullopt};
    ArgumentCursor cursor(arguments);
    while (const auto argument = cursor.next()) {
        const std::string& arg = argument->text;
        if (argument->positional) {
            positional.push_back(arg);
            continue;
        }
        const std::string& name = argument->name;
        if (name == "-L" || name == "--loudness") {
            const auto text = cursor.take_value();
            if (!text) return {std::nullopt, usage(kInvalidSyntax, arg + " needs a value")};
            options.loudness.emplace();
            if (auto error = read_loudness_target(*text, *options.loudness))
                return {std::nullopt, std::move(error)};
        } else if (name == "--album") {
            options.album = true;
        } else if (name == "--split" || name == "--snap" || name == "-c" || name == "--coeff" ||
                   name == "-o" || name == "--offset") {
            const auto text = cursor.take_value();
            if (!text) return {std::nullopt, usage(kInvalidSyntax, arg + " needs a value")};
            if (name == "--split")
                options.source = *text;
            else if (name == "--snap")
                snap_text = *text;
            else if (name == "-c" || name == "--coeff")
                coefficient_text = *text;
            else
                offset_text = *text;
            if (name == "-c" || name == "--coeff") options.coefficient_given = true;
            if (name == "-o" || name == "--offset") options.offset_given = true;
        } else if (name == "--dry-run") {
            options.dry_run = true;
        } else if (!take_shared_switch(name, options)) {
            return {std::nullopt, usage(kInvalidSyntax, "unknown option " + arg)};
        }
    }
    if (positional.size() < 2)
        return {std::nullopt, usage(kInvalidSyntax, "--split needs INPUT and PATTERN")};
    if (positional.size() > 2) {
        return {std::nullopt,
                usage(kTooManyArguments, "unexpected argument '" + positional[2] + "'")};
    }
    options.input = positional[0];
    options.pattern = positional[1];
    if (!snap_text.empty()) {
        std::int32_t ms = 0;
        if (!TryStrToInt(snap_text, ms) || ms < 0) {
            return {std::nullopt,
                    usage(kInvalidParameter,
                          "--snap takes whole milliseconds, not '" + snap_text + "'")};
        }
        options.snap_ms = ms;
    }
    if (auto error = loudness_conflict(options.loudness.has_value(), options.coefficient_given,
                                       options.offset_given, options.normalise))
        return {std::nullopt, std::move(error)};
    if (options.album && !options.loudness)
        return {std::nullopt, usage(kInvalidSyntax, "--album goes with -L")};
    options.change_level = options.coefficient_given || options.offset_given || options.normalise;
    if (auto error =
            read_level_values(options.coefficient_given, coefficient_text, options.offset_given,
                              offset_text, options.coefficient, options.offset))
        return {std::nullopt, std::move(error)};
    return {options, std::nullopt};
}

std::string frame_time_text(std::int64_t frame, std::uint32_t sample_rate) {
    const std::int64_t ms = (frame * 2000 + sample_rate) / (2 * std::int64_t{sample_rate});
    char text[40];
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld.%03lld",
                  static_cast<long long>(ms / 3600000), static_cast<long long>(ms / 60000 % 60),
                  static_cast<long long>(ms / 1000 % 60), static_cast<long long>(ms % 1000));
    return text;
}

std::string split_help_text() {
    return R"(Usage: trimora-cut --split SOURCE [OPTIONS] INPUT PATTERN

Splits the wave file INPUT into pieces, read once from start to end; each piece is
written beside its name first and takes its place only once it is whole. SOURCE is:
  FILE             a list of times, one piece a line: START END [TITLE] or TIME [TITLE]
                   (a TIME piece runs to the next line's start, the last to the end of
                   INPUT). Times as for a cut (12500, 1:30, 1:02:03.5) or a frame number
                   followed by s (441000s); a title that starts like a time goes in
                   double quotes; blank lines and lines starting with # are skipped
  FILE.cue         a cue sheet: each TRACK runs from its INDEX 01 to the next track's,
                   titled by its TITLE
  markers          INPUT's own cue points, each starting a piece, titled by their labels
  silence[:DB[:MS]]  pieces separated in the middle of every silence below DB dBFS
                   (default -50) lasting at least MS milliseconds (default 2000)

PATTERN names the pieces: %n the number, %2n the number on two digits (any width
1 to 9), %t the title with / \ : * ? " < > | replaced by _, %b INPUT's name without
its extension, %% a percent sign. It must hold %n. Example: "%2n - %t.wav".

Options:
      --snap MS    move each boundary to the nearest point within MS milliseconds
                   where every channel changes sign or is zero
      --dry-run    print the pieces (number, start, end, length, file) and write nothing
  -c, -o, -n       the level change of a cut, for every piece (-n: each piece's own
                   suggestion)
  -L, --loudness TARGET[:PEAK]
                   each piece measured and brought to TARGET LUFS by one gain of its
                   own, kept under the true-peak ceiling PEAK (default -1 dBTP); what
                   each reached is printed after Done
      --album      with -L: one gain for every piece, measured over all of them
  -m, --keep-metadata  keep INPUT's chunks in every piece, fixed up for its range (the
                   bext time reference of a piece is INPUT's plus the piece's start)
      --align      every piece's data at INPUT's block phase, as for a cut
  -y, --yes        replace existing pieces without asking
  -q, --quiet      no progress texts

Every name is checked before anything is written: two pieces with one name or a piece
named like INPUT (status 4), or existing files not to be replaced (status 12), refuse
the whole split. Times out of order or past the end of INPUT refuse it with the line
they are on (status 2). Ctrl+C keeps the pieces written, ends the current one as a
cancelled cut does and starts no other (status 130).
)";
}

int split_main(const std::vector<std::string>& arguments, bool stdin_is_terminal) {
    const SplitParseResult parsed = parse_split_arguments(arguments);
    if (parsed.error) {
        std::fprintf(stderr, "trimora-cut: %s.\n", error_text(parsed.error->status));
        std::fprintf(stderr, "trimora-cut: %s; see trimora-cut --help\n",
                     parsed.error->detail.c_str());
        return parsed.error->status;
    }
    const SplitOptions& options = *parsed.options;
    if (options.help) {
        std::fputs(split_help_text().c_str(), stdout);
        return 0;
    }
    ConsoleHost host(stderr, options.quiet, options.yes, stdin_is_terminal);
    set_engine_host(&host);
    install_interrupt_handler();
    cut_running = true;
    int status = 0;
    std::uint64_t clipped = 0;
    std::optional<std::vector<LoudnessGain>> gains;
    try {
        check_pattern(options.pattern);
        const SplitInput format = probe_split_input(options.input);
        std::vector<SplitPiece> pieces =
            plan_pieces(marks_of(options.source, options.input, format), format.frame_count);
        if (options.snap_ms > 0)
            snap_pieces(options.input, pieces, ms_to_frame(options.snap_ms, format.sample_rate));
        const std::string base = input_base_name(options.input);
        for (std::size_t i = 0; i < pieces.size(); ++i) {
            SplitPiece& piece = pieces[i];
            piece.file =
                piece_file_name(options.pattern, static_cast<int>(i) + 1, piece.title, base);
            piece.change_level = options.change_level;
            piece.coefficient = options.coefficient;
            piece.offset = options.offset;
        }
        if (options.dry_run) {
            print_table(pieces, format.sample_rate);
            check_piece_names(pieces, options.input, false);
            set_engine_host(nullptr);
            return 0;
        }
        if (!check_piece_names(pieces, options.input, true)) {
            status = kDeclined;
        } else {
            if (options.normalise) {
                for (SplitPiece& piece : pieces)
                    suggest_level(piece, options, format);
            }
            if (options.loudness) {
                gains = loudness_gains(pieces, options);
                if (!gains) throw EngineError("", interrupted() ? kInterrupted : kDeclined);
            }
            CutExtras extras;
            extras.keep_metadata = options.keep_metadata;
            extras.align = options.align;
            clipped = write_pieces(options.input, pieces, extras).clipped;
            if (!cut_running) status = interrupted() ? kInterrupted : kDeclined;
        }
    } catch (const EngineError& error) {
        status = error.kind();
    } catch (const std::exception& error) {
        host.print(std::string("trimora-cut: ") + error.what());
        status = kOutOfMemory;
    }
    if (status == 0 && clipped > 0) host.print(std::to_string(clipped) + " samples clipped");
    host.print(status == 0 ? "Done" : "Canceled");
    if (status == 0 && gains) {
        for (std::size_t i = 0; i < gains->size(); ++i)
            host.print("piece " + std::to_string(i + 1) + ": " + reached_text((*gains)[i]));
    }
    set_engine_host(nullptr);
    return status;
}

} // namespace trimora::cli
