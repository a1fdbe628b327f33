/*
 * Runs the split command from its command line to its exit status. is_split_command picks the
 * split out of the arguments. parse_split_arguments checks them into SplitOptions in a fixed
 * order: help first, then each option, the two positionals, empty names, --snap, and last the
 * level options. split_main installs a ConsoleHost, turns SOURCE into a SplitSource and hands the
 * request to run_split inside run_to_the_end. A text SOURCE is read only when its marks function
 * is called with a sample rate. A dry run prints the plan as a table, and the report's failure,
 * clipping, reached gains and kept pieces fill the RunEnd.
 */
#include "cli/split.h"

#include "cli/argument_cursor.h"
#include "cli/console_host.h"
#include "cli/split_sources.h"
#include "engine/cut.h"
#include "engine/failure.h"
#include "engine/loudness_target.h"
#include "engine/safe_text.h"
#include "platform/core/conversions.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace trimora::cli {

namespace {

// The status for a split that left an existing file as it was; the help text names it as status
// 12.
constexpr int kDeclined = 12;
// The defaults a bare "silence" source keeps, the same -50 dBFS and 2000 ms the help text gives.
constexpr double kDefaultSilenceDb = -50.0;
constexpr std::int64_t kDefaultSilenceMs = 2000;

// Marked [[noreturn]], so a caller may read a checked value right after the check, as source_of
// does with *value once a missing value has been refused.
[[noreturn]] void refuse(const std::string& text, int kind) {
    show_and_raise(text, "Error", kind);
}

// Status first, then the text; every parse failure in this file goes out through this pair rather
// than by raising.
UsageError usage(int status, std::string detail) {
    return {status, std::move(detail)};
}

// What SOURCE asks for: a text source is read now and parsed once the input's rate is
// known.
SplitSource source_of(const std::string& source) {
    // Called inside the run in split_main, after the host and program name are set, so its
    // refusals happen within run_to_the_end and not at parse time.
    SplitSource result;
    if (source == "markers") {
        result.kind = SplitSource::Kind::Markers;
        return result;
    }
    // "silence:" is 8 characters, so rest is what follows it; bare "silence" (or "silence:" alone)
    // leaves rest empty and both defaults stand. Traced: "silence:-40:1500" gives db_text "-40"
    // and ms_text "1500"; "silence:-40" has no colon, so substr(0, npos) takes all of "-40" and
    // the length stays 2000; "silence::500" keeps -50 dBFS with 500 ms.
    if (source == "silence" || source.rfind("silence:", 0) == 0) {
        result.kind = SplitSource::Kind::Silence;
        result.silence_db = kDefaultSilenceDb;
        result.silence_ms = kDefaultSilenceMs;
        std::string rest = source.size() > 8 ? source.substr(8) : std::string();
        const auto colon = rest.find(':');
        const std::string db_text = rest.substr(0, colon);
        const std::string ms_text = colon == std::string::npos ? "" : rest.substr(colon + 1);
        std::int32_t ms_value = 0;
        if (!db_text.empty()) {
            const auto value = parse_real(db_text);
            // 0 dBFS is accepted, and anything above it is refused.
            if (!value || *value > 0)
                refuse("The silence level " + db_text + " is no level in dBFS (0 or below)",
                       kInvalidParameter);
            result.silence_db = *value;
        }
        if (!ms_text.empty()) {
            // TryStrToInt failing or a value of 0 or below is refused; the 32-bit result is then
            // widened into silence_ms.
            if (!TryStrToInt(ms_text, ms_value) || ms_value <= 0)
                refuse("The silence length " + ms_text + " is no number of milliseconds",
                       kInvalidParameter);
            result.silence_ms = ms_value;
        }
        return result;
    }
    // Any other SOURCE is a file of times or a cue sheet. The lambda copies the path and reads and
    // parses it only when called, because both kinds of time turn into frames at the input's
    // sample rate, which this code does not know yet.
    result.marks = [source](std::uint32_t sample_rate) {
        return read_marks_file(source, sample_rate);
    };
    return result;
}

// One row per piece, numbered from 1. The length column is end minus start in frames, shown
// through the same conversion as the start and end. The file name is passed through shown_text
// before it is printed.
void print_table(const std::vector<SplitPiece>& pieces, std::uint32_t rate) {
    std::printf("%4s  %-12s  %-12s  %-12s  %s\n", "#", "start", "end", "length", "file");
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        const SplitPiece& piece = pieces[i];
        std::printf(
            "%4zu  %-12s  %-12s  %-12s  %s\n", i + 1, frame_time_text(piece.start, rate).c_str(),
            frame_time_text(piece.end, rate).c_str(),
            frame_time_text(piece.end - piece.start, rate).c_str(), shown_text(piece.file).c_str());
    }
    // Flushed so that the table has been written out before the run goes on.
    std::fflush(stdout);
}

} // namespace

// A lone "--" ends the scan, so a "--split" after it is an ordinary argument. Both the separate
// form and the "--split=" prefix count.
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
    // Each argument comes back either as a positional (text) or as an option (name and text);
    // take_value supplies an option's value and answers nothing when none is left.
    ArgumentCursor cursor(arguments);
    while (const auto argument = cursor.next()) {
        const std::string& arg = argument->text;
        if (argument->positional) {
            positional.push_back(arg);
            continue;
        }
        const std::string& name = argument->name;
        // The target is emplaced before it is read; on a bad value the whole result is discarded,
        // so the half-filled target never escapes.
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
            // The given flags are set only after a value was taken. An empty -c value still counts
            // as given and is judged later by read_level_values.
            if (name == "-c" || name == "--coeff") options.coefficient_given = true;
            if (name == "-o" || name == "--offset") options.offset_given = true;
        } else if (name == "--dry-run") {
            options.dry_run = true;
        } else if (!take_shared_switch(name, options)) {
            return {std::nullopt, usage(kInvalidSyntax, "unknown option " + arg)};
        }
    }
    // count_positionals refuses both fewer and more than two, so exactly two remain and the
    // indexing below is in range.
    if (auto error = count_positionals(positional, 2, "--split needs INPUT and PATTERN"))
        return {std::nullopt, std::move(error)};
    options.input = positional[0];
    options.pattern = positional[1];
    // Empty names are a command line that cannot run, as they are for a cut.
    for (const auto& [name, text] :
         {std::pair<const char*, const std::string&>{"SOURCE", options.source},
          {"INPUT", options.input},
          {"PATTERN", options.pattern}}) {
        // SOURCE is empty both when --split took an empty value and when it never came, because
        // source starts empty. The first empty name in the order SOURCE, INPUT, PATTERN is the one
        // reported.
        if (text.empty())
            return {std::nullopt,
                    usage(kInvalidSyntax, std::string("the ") + name + " name is empty: give one")};
    }
    if (!snap_text.empty()) {
        std::int32_t ms = 0;
        // Whole milliseconds within 32 bits and not negative; 0 is accepted. The value is widened
        // into the 64-bit snap_ms.
        if (!TryStrToInt(snap_text, ms) || ms < 0) {
            return {std::nullopt,
                    usage(kInvalidParameter,
                          "--snap takes whole milliseconds, not '" + snap_text + "'")};
        }
        options.snap_ms = ms;
    }
    // The conflict is judged before any value is read, so "-L ... -c x" reports the conflict and
    // not the bad coefficient.
    if (auto error = loudness_conflict(options.loudness.has_value(), options.coefficient_given,
                                       options.offset_given, options.normalise))
        return {std::nullopt, std::move(error)};
    if (options.album && !options.loudness)
        return {std::nullopt, usage(kInvalidSyntax, "--album goes with -L")};
    // True when any of -c, -o or -n came. With -L none of them can, so the level is left unchanged
    // and -L sets it instead.
    options.change_level = options.coefficient_given || options.offset_given || options.normalise;
    // Only the given values are read; otherwise coefficient stays 1.0 and offset stays 0.
    if (auto error =
            read_level_values(options.coefficient_given, coefficient_text, options.offset_given,
                              offset_text, options.coefficient, options.offset))
        return {std::nullopt, std::move(error)};
    return {options, std::nullopt};
}

std::string frame_time_text(std::int64_t frame, std::uint32_t sample_rate) {
    // Rounds frame × 1000 / rate half up in integers. At 44100 Hz, frame 23 gives (46000 + 44100)
    // / 88200 = 1 ms, and frame 22 gives 88100 / 88200 = 0. Frame 441000 gives 882044100 / 88200 =
    // 10000, shown as 0:00:10.000.
    const std::int64_t ms = (frame * 2000 + sample_rate) / (2 * std::int64_t{sample_rate});
    char text[40];
    // Hours are not wrapped, so 3723500 ms prints as 1:02:03.500 and a longer run simply shows
    // more hours. The 40-byte buffer leaves room for any 64-bit hour count.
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

Every name is checked before anything is written: two pieces with one name, a piece
named like INPUT or a name too long for its folder (status 4), a folder where no file
can be created (status 1), or existing files not to be replaced (status 12), refuse the
whole split. A file that comes under a free name while the split runs is kept, that
piece is not written (status 12). A title fills only its part of the name: one that
comes out empty, . or .. is named untitled. Lists and cue sheets: UTF-8 (with or
without BOM) or UTF-16 with BOM, lines ending in LF, CR or CR LF. Times out of order or past the end of INPUT refuse it with the line
they are on (status 2). A failure (status 7, 8) or Ctrl+C (status 130) in a piece
stops the split: the pieces written stay, an existing file under that piece's name or a
later one's stays as it was (only a complete piece replaces a file), and where no file
stood the piece keeps its frames so far. The message names the piece and says which
pieces were written and which existing files were left as they were.
)";
}

int split_main(const std::vector<std::string>& arguments, bool stdin_is_terminal) {
    const SplitParseResult parsed = parse_split_arguments(arguments);
    // Usage errors are reported before any host exists; report_usage_error writes the message and
    // gives back the status.
    if (parsed.error) return report_usage_error(*parsed.error);
    const SplitOptions& options = *parsed.options;
    if (options.help) {
        std::fputs(split_help_text().c_str(), stdout);
        return 0;
    }
    // The host is a local of this function, so it lives until run_to_the_end below has returned.
    ConsoleHost host(stderr, options.quiet, options.yes, stdin_is_terminal);
    set_engine_host(&host);
    // The prefix of the engine's messages from the first one on: the input is read (and
    // may be refused) before any piece is cut.
    set_program_name("Trimora");
    return run_to_the_end(host, [&](RunEnd& end) {
        SplitRequest request;
        request.input = options.input;
        request.pattern = options.pattern;
        request.source = source_of(options.source);
        request.snap_ms = options.snap_ms;
        request.level = {options.change_level, options.coefficient, options.offset};
        request.normalise = options.normalise;
        request.coefficient_given = options.coefficient_given;
        request.offset_given = options.offset_given;
        request.options.keep_metadata = options.keep_metadata;
        request.options.align = options.align;
        request.loudness = options.loudness;
        request.album = options.album;
        request.dry_run = options.dry_run;
        // The callback gets the plan before anything is written; only a dry run prints it as a
        // table.
        const SplitReport report = run_split(request, [&](const SplitReport& plan) {
            if (options.dry_run) print_table(plan.pieces, plan.sample_rate);
        });
        end.clipped = report.clipped;
        // One line per gain, numbered from 1 in the order the report holds them.
        for (std::size_t i = 0; i < report.gains.size(); ++i)
            end.reached.push_back("piece " + std::to_string(i + 1) + ": " +
                                  reached_text(report.gains[i]));
        // A file that appeared under a piece's name meanwhile was kept, not replaced.
        const bool kept =
            std::any_of(report.outcomes.begin(), report.outcomes.end(),
                        [](const RangeOutcome& o) { return o.end == RangeEnd::Kept; });
        // A failure outranks a kept piece. A run failing with 7 that also kept a file ends with 7;
        // a clean run with one Kept outcome ends with 12.
        end.status = report.failure != 0 ? report.failure : kept ? kDeclined : 0;
        // Only a dry run that ended with status 0 is marked quiet.
        end.quiet = options.dry_run && end.status == 0;
    });
}

} // namespace trimora::cli
