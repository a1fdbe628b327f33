/*
 * Turns trimora-cut's argument list into either an Options value or a UsageError that carries an
 * exit status and a detail text. parse_arguments walks the arguments once with an ArgumentCursor,
 * collecting positionals and option flags. The texts of -c and -o are only read as numbers after
 * the positionals are checked, while -L is read at once. It then branches: --info, --json and
 * --measure go to parse_info_arguments, --repair to parse_repair_arguments, and everything else is
 * a cut or --suggest. report_usage_error prints such an error and returns its status, and
 * help_text holds the text shown by --help.
 */
#include "cli/options.h"

#include "cli/argument_cursor.h"
#include "engine/failure.h"
#include "engine/loudness_target.h"
#include "engine/safe_text.h"
#include "platform/core/conversions.h"
#include "platform/core/exception.h"
#include "text/text_conversions.h"

#include <cmath>
#include <cstdio>

namespace trimora::cli {

namespace {

// Every refusal in this file is built here, pairing an exit status from engine/failure.h with the
// detail that report_usage_error prints.
UsageError usage(int status, std::string detail) {
    return {status, std::move(detail)};
}

// The cursor's test for arguments that start with a dash. "-5", "-:30" and "-" followed by the
// decimal separator pass, while "-c" does not. A lone "-" is too short to pass.
bool looks_like_number(const std::string& text) {
    return text.size() > 1 && text[0] == '-' &&
           (std::isdigit(static_cast<unsigned char>(text[1])) || text[1] == ':' ||
            text[1] == DecimalSeparator());
}

// --info INPUT [--json] and --measure [--json] INPUT [START END]: one file, nothing of a cut.
ParseResult parse_info_arguments(Options options, const std::vector<std::string>& positional,
                                 bool level_given) {
    // Reached when only --json was given, because parse_arguments routes --json here too.
    if (!options.info && !options.measure)
        return {std::nullopt, usage(kInvalidSyntax, "--json goes with --info or --measure")};
    const char* what = options.info ? "--info" : "--measure";
    if (options.info && options.measure)
        return {std::nullopt, usage(kInvalidSyntax, "--info and --measure: give one of them")};
    // level_given stands for -c or -o: these texts are never parsed on this path, only refused.
    if (options.suggest || options.normalise || level_given || options.loudness || options.repair)
        return {std::nullopt,
                usage(kInvalidSyntax, std::string(what) + " cuts nothing: drop the cut's options")};
    if (positional.empty()) return {std::nullopt, usage(kInvalidSyntax, "INPUT is needed")};
    // --measure takes a range: START and END both, or neither.
    const std::size_t most = options.measure && positional.size() >= 3 ? 3 : 1;
    // Two positionals under --measure are checked before the count, so a START without END gets
    // this message rather than "unexpected argument".
    if (options.measure && positional.size() == 2)
        return {std::nullopt,
                usage(kInvalidSyntax, "--measure takes START and END both, or neither")};
    if (positional.size() > most) {
        return {std::nullopt,
                usage(kTooManyArguments, "unexpected argument '" + positional[most] + "'")};
    }
    options.input = positional[0];
    if (options.input.empty())
        return {std::nullopt, usage(kInvalidSyntax, "the INPUT name is empty: give a file name")};
    // most is 3 only for --measure with a range, so --info never reads times.
    if (most == 3) {
        const auto start = parse_time(positional[1]);
        const auto end = parse_time(positional[2]);
        // The message quotes START when START fails and END otherwise, so when both fail only
        // START is named.
        if (!start || !end) {
            return {std::nullopt,
                    usage(kInvalidTime, "'" + (!start ? positional[1] : positional[2]) +
                                            "' is no time: give whole milliseconds, "
                                            "M:SS or H:MM:SS with the seconds' "
                                            "fraction")};
        }
        options.start_ms = *start;
        options.end_ms = *end;
        // range_given tells measure_main to check the order of START and END and to pass an end to
        // measure_section.
        options.range_given = true;
    }
    return {options, std::nullopt};
}

// --repair INPUT OUTPUT: the whole file with its metadata; nothing of a cut's range.
ParseResult parse_repair_arguments(Options options, const std::vector<std::string>& positional,
                                   bool level_given) {
    // Repair refuses --align as well, because it copies the file whole. -y and -q remain allowed,
    // as the usage line shows.
    if (options.suggest || options.normalise || options.align || level_given || options.loudness) {
        return {std::nullopt, usage(kInvalidSyntax,
                                    "--repair keeps every frame as it is: drop the cut's options")};
    }
    if (auto error = count_positionals(positional, 2, "INPUT and OUTPUT are needed"))
        return {std::nullopt, std::move(error)};
    options.input = positional[0];
    options.output = positional[1];
    if (options.input.empty() || options.output.empty()) {
        return {std::nullopt, usage(kInvalidSyntax, "a name is empty: give a file name")};
    }
    // Repair always keeps metadata, so the repaired file carries INPUT's chunks as -m would.
    options.keep_metadata = true;
    return {options, std::nullopt};
}

} // namespace

// Values that convert but are not finite, such as an overflow to infinity or a NaN, are refused
// along with text that does not convert.
std::optional<double> parse_real(const std::string& text) {
    double value = 0;
    if (!TryStrToFloat(text, value) || !std::isfinite(value)) return std::nullopt;
    return value;
}

// Each output is written only when its option was given, so a missing -c or -o leaves the Options
// defaults. The coefficient is checked first, so when both are bad only the coefficient is
// reported.
std::optional<UsageError> read_level_values(bool coefficient_given,
                                            const std::string& coefficient_text, bool offset_given,
                                            const std::string& offset_text, double& coefficient,
                                            std::int32_t& offset) {
    if (coefficient_given) {
        const auto value = parse_real(coefficient_text);
        if (!value)
            return usage(kInvalidParameter,
                         "the coefficient '" + coefficient_text + "' is no finite number");
        coefficient = *value;
    }
    if (offset_given) {
        const auto value = parse_real(offset_text);
        // A magnitude of 2^31 or more is refused, which excludes -2147483648.0 as well, although
        // an int32 could hold it.
        if (!value || std::fabs(*value) >= 2147483648.0)
            return usage(kInvalidParameter, "the offset '" + offset_text +
                                                "' is no finite number in the 32-bit range");
        // The fraction is truncated toward zero: 3.9 becomes 3, and -3.9 becomes -3.
        offset = static_cast<std::int32_t>(std::trunc(*value));
    }
    return std::nullopt;
}

// The range check (each value from -70 to 0) happens inside parse_loudness_target; this function
// only words the refusal and copies the result.
std::optional<UsageError> read_loudness_target(const std::string& text, LoudnessTarget& target) {
    const auto parsed = parse_loudness_target(text);
    if (!parsed) {
        return usage(kInvalidParameter,
                     "the loudness '" + text +
                         "' is no TARGET[:PEAK]: a loudness in LUFS and a true-peak ceiling in "
                         "dBTP, each from -70 to 0, such as -16 or -23:-1");
    }
    target = *parsed;
    return std::nullopt;
}

std::optional<UsageError> loudness_conflict(bool loudness, bool coefficient_given,
                                            bool offset_given, bool normalise) {
    // -L alone, or -c, -o or -n without -L, passes. Only -L combined with any of the three is
    // refused.
    if (!loudness || !(coefficient_given || offset_given || normalise)) return std::nullopt;
    return usage(kInvalidSyntax, "-L sets the level itself: drop -c, -o and -n");
}

std::optional<std::int32_t> parse_time(const std::string& text) {
    const auto ms = StrictTimeMs(text);
    // Times longer than INT32_MAX milliseconds, about 596 hours, are refused because Options keeps
    // them in 32 bits.
    if (!ms || *ms > INT32_MAX) return std::nullopt;
    return static_cast<std::int32_t>(*ms);
}

ParseResult parse_arguments(const std::vector<std::string>& arguments) {
    Options options;
    std::vector<std::string> positional;
    bool coefficient_given = false;
    bool offset_given = false;
    std::string coefficient_text;
    std::string offset_text;

    // looks_like_number lets the cursor tell numbers and times written with a leading dash apart
    // from option names.
    ArgumentCursor cursor(arguments, looks_like_number);
    while (const auto argument = cursor.next()) {
        const std::string& arg = argument->text;
        if (argument->positional) {
            positional.push_back(arg);
            continue;
        }
        const std::string& name = argument->name;
        // Options shared with other commands are taken first, so a name handled there never
        // reaches the checks below.
        if (take_shared_switch(name, options)) continue;
        if (name == "-h" || name == "--help") {
            options.help = true;
        } else if (name == "--version") {
            options.version = true;
        } else if (name == "--info" || name == "--json") {
            (name == "--info" ? options.info : options.json) = true;
        } else if (name == "--suggest") {
            options.suggest = true;
        } else if (name == "--measure") {
            options.measure = true;
        } else if (name == "-L" || name == "--loudness") {
            const auto text = cursor.take_value();
            if (!text) return {std::nullopt, usage(kInvalidSyntax, arg + " needs a value")};
            // A repeated -L starts over with a fresh target, so the last value given wins.
            options.loudness.emplace();
            if (auto error = read_loudness_target(*text, *options.loudness))
                return {std::nullopt, std::move(error)};
        } else if (name == "--repair") {
            options.repair = true;
        } else if (name == "-c" || name == "--coeff" || name == "-o" || name == "--offset") {
            const auto text = cursor.take_value();
            if (!text) return {std::nullopt, usage(kInvalidSyntax, arg + " needs a value")};
            const bool is_coefficient = name == "-c" || name == "--coeff";
            (is_coefficient ? coefficient_text : offset_text) = *text;
            (is_coefficient ? coefficient_given : offset_given) = true;
        } else {
            // Anything not recognised as an option ends the parse at once, with status 10 as
            // --help lists.
            return {std::nullopt, usage(kInvalidSyntax, "unknown option " + arg)};
        }
    }
    // Help and version return before any positional checks, so "--help" with missing or extra
    // arguments still succeeds. An unknown option seen earlier in the loop still fails.
    if (options.help || options.version) return {options, std::nullopt};

    // The info path is chosen before repair, so "--info --repair" is refused there as a cut option
    // rather than treated as a repair.
    if (options.info || options.json || options.measure)
        return parse_info_arguments(options, positional, coefficient_given || offset_given);
    if (options.repair)
        return parse_repair_arguments(options, positional, coefficient_given || offset_given);

    // With both -n and -L present, the message names --normalise.
    if (options.suggest && (options.normalise || options.loudness)) {
        return {std::nullopt,
                usage(kInvalidSyntax, std::string("--suggest does not cut: drop ") +
                                          (options.normalise ? "--normalise" : "-L"))};
    }
    if (auto error = loudness_conflict(options.loudness.has_value(), coefficient_given,
                                       offset_given, options.normalise))
        return {std::nullopt, std::move(error)};
    // --suggest INPUT START END; a cut INPUT OUTPUT START END.
    const std::size_t wanted = options.suggest ? 3 : 4;
    if (auto error = count_positionals(positional, wanted,
                                       options.suggest ? "INPUT, START and END are needed"
                                                       : "INPUT, OUTPUT, START and END are needed"))
        return {std::nullopt, std::move(error)};
    options.input = positional[0];
    if (!options.suggest) options.output = positional[1];
    if (options.input.empty() || (!options.suggest && options.output.empty())) {
        return {std::nullopt,
                usage(kInvalidSyntax, std::string("the ") +
                                          (options.input.empty() ? "INPUT" : "OUTPUT") +
                                          " name is empty: give a file name")};
    }
    // START and END are always the last two positionals: indices 1 and 2 under --suggest, 2 and 3
    // for a cut.
    const std::string& start_text = positional[wanted - 2];
    const std::string& end_text = positional[wanted - 1];
    const auto start = parse_time(start_text);
    const auto end = parse_time(end_text);
    if (!start || !end) {
        return {std::nullopt,
                usage(kInvalidTime, "'" + (!start ? start_text : end_text) +
                                        "' is no time: give whole milliseconds, M:SS or "
                                        "H:MM:SS with the seconds' fraction")};
    }
    options.start_ms = *start;
    options.end_ms = *end;

    options.coefficient_given = coefficient_given;
    options.offset_given = offset_given;
    // -n or -L alone turns the level change on, even without -c or -o.
    options.change_level =
        coefficient_given || offset_given || options.normalise || options.loudness;
    // Numbers are read last, so a wrong count of positionals or a bad time is reported before a
    // bad coefficient.
    if (auto error = read_level_values(coefficient_given, coefficient_text, offset_given,
                                       offset_text, options.coefficient, options.offset))
        return {std::nullopt, std::move(error)};
    return {options, std::nullopt};
}

std::optional<UsageError> count_positionals(const std::vector<std::string>& positional,
                                            std::size_t wanted, const std::string& missing) {
    // Too few positionals is a syntax error (10), while too many is status 11 and names the first
    // surplus argument.
    if (positional.size() < wanted) return usage(kInvalidSyntax, missing);
    if (positional.size() > wanted)
        return usage(kTooManyArguments, "unexpected argument '" + positional[wanted] + "'");
    return std::nullopt;
}

// Two lines go to standard error, the general text of the status and then the detail, and the
// status becomes the exit status.
int report_usage_error(const UsageError& error) {
    std::fprintf(stderr, "Trimora: %s.\n", error_text(error.status));
    std::fprintf(stderr, "Trimora: %s; see trimora-cut --help\n", shown_text(error.detail).c_str());
    return error.status;
}

// main prints this text to standard output for -h or --help.
std::string help_text() {
    return R"(Usage: trimora-cut [OPTIONS] INPUT OUTPUT START END
       trimora-cut --suggest INPUT START END
       trimora-cut --info [--json] INPUT
       trimora-cut --measure [--json] INPUT [START END]
       trimora-cut --repair [-y] [-q] INPUT OUTPUT
       trimora-cut --split SOURCE [OPTIONS] INPUT PATTERN   (see --split --help)

Cuts the frames from START to END out of the wave file INPUT and writes them to
the new wave file OUTPUT, exact to the sample. START and END are milliseconds
(12500), minutes:seconds (1:30) or hours:minutes:seconds (1:02:03.5); an END past
the end of INPUT stops at its last frame. OUTPUT is written beside itself first and
replaces an existing file only once the cut has ended. An existing OUTPUT is replaced
only when the cut completes or is cancelled; after a failure it is left as it was, and
the frames copied so far stay (as a valid wave) only where there was no OUTPUT before.

Formats: integer PCM of 8, 16, 24 or 32 bits (24 also in 4-byte slots, as arecord
writes it) and float of 32 or 64 bits, plain or extensible, a-law and mu-law, in any
number of channels, in RIFF, RF64 or BW64 files (chunks such as JUNK, bext, iXML or
LIST anywhere). A recording whose header was never finished (sizes 0) is read to its
end. OUTPUT has INPUT's format; it is RF64 when it passes 4 GiB.

Options:
  -c, --coeff C    multiply every sample by C (turns the level change on)
  -o, --offset O   add O (in 16-bit steps, scaled to the sample's width) to every
                   scaled sample, truncated toward zero (turns the level change on);
                   without -c the coefficient is 1, without -o the offset is 0.
                   Integer results are clamped to their range and counted ("1234
                   samples clipped" after Done); float results are not clamped
  -n, --normalise  change the level by the suggestion for the range (see --suggest);
                   -c or -o given as well replace that half of it
      --suggest    cut nothing: print the level change suggested for the range of
                   INPUT, as two lines coefficient=C and offset=O (C brings the
                   largest magnitude to 30000, O centres the quiet parts; 1 and 0
                   where there is nothing to suggest)
  -m, --keep-metadata
                   keep INPUT's chunks (bext, iXML, LIST, cue, ...) in their order:
                   the bext time reference and iXML's copy of it move on by START,
                   cue points and loops outside the range go, MD5 chunks are dropped;
                   the data is aligned as with --align
      --align      start the data at the same place within a 64 KiB stretch (and so
                   within every 4096-byte block) as the range in INPUT (a JUNK
                   chunk before it), so that XFS, btrfs and other copy-on-write
                   file systems share the blocks instead of copying them
  -L, --loudness TARGET[:PEAK]
                   measure the range's loudness first, then change the level by the
                   one gain that brings it to TARGET LUFS (-23 for broadcast, -16 or
                   -14 for podcasts and streaming), lowered where the true peak would
                   pass PEAK dBTP (default -1) and where an integer sample would clip.
                   After Done: loudness=-16.0 LUFS, true peak -1.0 dBTP (or that the
                   peak limited the gain, and to what). Not with -c, -o or -n (status
                   10); TARGET and PEAK from -70 to 0 (status 4 otherwise). With -m,
                   bext's loudness fields hold the output's values (a version 0 or 1
                   bext becomes version 2 where its reserved bytes are unused)
      --measure    cut nothing: print the loudness of INPUT (or of START to END)
                   as integrated= (LUFS), range= (LU), true_peak= (dBTP),
                   sample_peak= (dBFS), momentary_max= and short_term_max= (LUFS),
                   one a line, -inf where there is no signal; weights=equal when the
                   channels are not mono, stereo or 5.1 (every channel weighs 1).
                   With --json a JSON object (two decimals, null for -inf)
      --info       cut nothing: describe INPUT (format, length, data, chunks, bext,
                   cue points); trimora-cut --info [--json] INPUT
      --json       with --info or --measure: the same as a JSON object
      --repair     write the whole of INPUT to OUTPUT with its metadata kept (as
                   with -m) and every size in the header right: a recording whose
                   header was never finished, sizes that lie, pad bytes left out;
                   says what it mended, or "nothing to repair" (writing nothing)
  -y, --yes        replace an existing OUTPUT without asking
  -q, --quiet      no progress texts
  -h, --help       this text
      --version    the version

Ctrl+C cancels: OUTPUT keeps the frames copied so far, with a header that says so;
before the first frame (during the analysis of -n or the measurement of -L) it
changes nothing.

Exit status:
    0  Done: the cut ran to its end
    1  a file could not be opened or created, or no temporary file beside OUTPUT
    2  START or END is no time, the range starts before 0 or past the end of
       INPUT, or END is before START
    4  a coefficient or offset that is no finite number, or OUTPUT is INPUT
    5  INPUT is no valid wave file
    6  INPUT's format is not supported (compressed, or a frame size that does not
       match its channels and sample size)
    7  INPUT could not be read
    8  OUTPUT could not be written
   10  an unknown option, an argument missing or empty, or options that do not
       go together (-L with -c, -o or -n)
   11  too many arguments
   12  OUTPUT exists and was not replaced
  130  cancelled with Ctrl+C
)";
}

} // namespace trimora::cli
