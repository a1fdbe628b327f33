// trimora-cut: the cutter for scripts and batch work, on the same engine as the window.
#include "cli/console_host.h"
#include "cli/info.h"
#include "cli/measure.h"
#include "cli/options.h"
#include "cli/split.h"
#include "engine/cut.h"
#include "engine/envelope.h"
#include "engine/failure.h"
#include "engine/loudness_target.h"
#include "engine/os_file.h"
#include "engine/repair.h"
#include "platform/core/conversions.h"
#include "platform/core/version.h"

#include <cstdio>
#include <iostream>
#include <optional>

#if defined(_WIN32)
#include <io.h>
// True when standard input is a terminal. The result is passed to split_main and to the
// ConsoleHost below.
#define TRIMORA_STDIN_IS_TERMINAL() (_isatty(_fileno(stdin)) != 0)
#else
#include <unistd.h>
#define TRIMORA_STDIN_IS_TERMINAL() (isatty(STDIN_FILENO) != 0)
#endif

namespace {} // namespace

int main(int argc, char** argv) {
    using namespace trimora;
    // This must come before parsing, because looks_like_number and the number parsing in
    // options.cpp compare against DecimalSeparator().
    SetDecimalSeparator(DecimalSeparatorFromSystemLocale());

    const std::vector<std::string> arguments(argv + 1, argv + argc);
    // A split command takes the whole argument list to split_main, so parse_arguments never sees
    // its options.
    if (cli::is_split_command(arguments))
        return cli::split_main(arguments, TRIMORA_STDIN_IS_TERMINAL());
    const cli::ParseResult parsed = cli::parse_arguments(arguments);
    // A usage error ends the program with its own status before any engine host is installed.
    if (parsed.error) return cli::report_usage_error(*parsed.error);
    const cli::Options& options = *parsed.options;
    if (options.help) {
        std::fputs(cli::help_text().c_str(), stdout);
        return 0;
    }
    if (options.version) {
        std::printf("trimora-cut %s\n", kVersion);
        return 0;
    }

    // --measure returns before this function's host is made, because measure_main installs its own
    // ConsoleHost.
    if (options.measure) return cli::measure_main(options);

    // From here the engine reports through this host. The --info branch clears it again itself,
    // because it does not go through run_to_the_end.
    cli::ConsoleHost host(stderr, options.quiet, options.yes, TRIMORA_STDIN_IS_TERMINAL());
    set_engine_host(&host);
    if (options.info) {
        const int info_status = cli::print_info(options.input, options.json, stdout);
        set_engine_host(nullptr);
        return info_status;
    }
    // The lambda does the work, and run_to_the_end turns its outcome and the RunEnd fields (quiet,
    // status, clipped, reached) into the exit status and the closing texts.
    return cli::run_to_the_end(host, [&](cli::RunEnd& end) {
        // The range's refusals come before any analysis, as they do before a cut.
        if (options.end_ms < options.start_ms)
            show_and_raise("End must be greater than Start", "Error", kInvalidTime);
        // The END-before-START check runs first, so START -500 with END -1000 is reported as "End
        // must be greater than Start", not as a negative start.
        if (options.start_ms < 0) {
            set_program_name("Trimora");
            fail(kInvalidTime);
        }
        // parse_repair_arguments has already refused -n, --suggest, -L and level values, so after
        // a repair the level block below is skipped and nothing is cut.
        if (options.repair) {
            const std::vector<std::string> mended = repair_wave(options.input, options.output);
            // An empty list means the file needed no mending: nothing is written, and end.quiet
            // suppresses the usual closing text.
            if (mended.empty()) {
                host.print("nothing to repair");
                end.quiet = true;
                return;
            }
            // Only what was written was mended: a declined or cancelled repair says so.
            if (cut_running) {
                for (const std::string& what : mended)
                    host.print("Mended: " + what);
            }
        }
        // The level starts as given by -c and -o; -n and -L below replace it.
        LevelChange level{options.change_level, options.coefficient, options.offset};
        if (options.suggest || options.normalise) {
            set_program_name("Trimora");
            if (options.normalise) os::test_stop("normalise");
            const EnvelopeResult suggestion =
                suggest_for_range(options.input, options.start_ms, options.end_ms);
            // --suggest prints and stops, with end.quiet set so only the two lines appear. A
            // failed analysis (negative status) ends with kReadError and prints nothing.
            if (options.suggest) {
                end.quiet = true;
                if (suggestion.status < 0) {
                    end.status = kReadError;
                    return;
                }
                // A missing coefficient prints as 1 and a missing offset as 0, the values that
                // leave the level unchanged.
                std::printf("coefficient=%s\noffset=%s\n",
                            suggestion.coefficient
                                ? coefficient_text(*suggestion.coefficient).c_str()
                                : "1",
                            suggestion.offset ? offset_text(*suggestion.offset).c_str() : "0");
                return;
            }
            // Under -n a failed analysis is an error that stops the run before anything is
            // written, unlike --suggest, which only sets the status.
            if (suggestion.status < 0) throw EngineError(failure_message(kReadError), kReadError);
            // An explicit -c or -o replaces that half of the suggestion; coefficient_given and
            // offset_given tell suggested_level which halves were given.
            level =
                suggested_level(suggestion, level, options.coefficient_given, options.offset_given);
        }
        if (!options.repair) {
            OutputOptions extras;
            extras.keep_metadata = options.keep_metadata;
            extras.align = options.align;
            if (options.loudness) {
                // Measured first, as -n analyses first: a cancel here leaves everything as
                // it was.
                const auto measured =
                    measure_section(options.input, options.start_ms, options.end_ms);
                if (!measured) return; // cancelled: nothing written
                const LoudnessGain gain =
                    loudness_gain(measured->loudness, *options.loudness, measured->integer_samples);
                // A silent gain turns the level change off. -L never uses an offset, because
                // loudness_conflict refuses -o alongside it.
                level = {!gain.silent, gain.coefficient, 0};
                // The bext loudness fields describe the output: the measured loudness shifted by
                // the gain applied.
                extras.loudness = bext_loudness_fields(shifted(measured->loudness, gain.gain_db));
                end.reached.push_back(reached_text(gain));
            }
            // The cut returns the number of clipped samples, which end carries to the closing
            // text.
            end.clipped =
                cut_section(options.input, options.output, options.start_ms, options.end_ms,
                            level.on, level.coefficient, level.offset, extras);
        }
    });
}
