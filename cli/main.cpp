// trimora-cut: the cutter for scripts and batch work, on the same engine as the window.
#include "cli/console_host.h"
#include "cli/info.h"
#include "cli/measure.h"
#include "cli/options.h"
#include "cli/split.h"
#include "engine/cut.h"
#include "engine/envelope.h"
#include "engine/failure.h"
#include "engine/os_file.h"
#include "platform/core/conversions.h"
#include "platform/core/version.h"

#include <cstdio>
#include <iostream>
#include <optional>

#if defined(_WIN32)
#include <io.h>
#define TRIMORA_STDIN_IS_TERMINAL() (_isatty(_fileno(stdin)) != 0)
#else
#include <unistd.h>
#define TRIMORA_STDIN_IS_TERMINAL() (isatty(STDIN_FILENO) != 0)
#endif

namespace {

constexpr int kDeclined = 12;
constexpr int kInterrupted = 130;
// As many points as the graph window draws, so both suggest the same.
constexpr std::int32_t kSuggestionPoints = 2000;

struct Suggestion {
    std::string coefficient = "1";
    std::string offset = "0";
};

// The suggestion as the graph window shows it in the main window's fields. Returns
// nothing when the pass could not read the range (the engine has said why).
std::optional<Suggestion> suggest(const trimora::cli::Options& options) {
    trimora::EnvelopeSink quiet;
    const trimora::EnvelopeResult result = trimora::envelope_pass(
        quiet, options.input, options.start_ms, options.end_ms, kSuggestionPoints);
    if (result.status < 0) return std::nullopt;
    Suggestion suggestion;
    if (result.coefficient) suggestion.coefficient = trimora::coefficient_text(*result.coefficient);
    if (result.offset) suggestion.offset = trimora::offset_text(*result.offset);
    return suggestion;
}

} // namespace

int main(int argc, char** argv) {
    using namespace trimora;
    SetDecimalSeparator(DecimalSeparatorFromSystemLocale());

    const std::vector<std::string> arguments(argv + 1, argv + argc);
    if (cli::is_split_command(arguments))
        return cli::split_main(arguments, TRIMORA_STDIN_IS_TERMINAL());
    const cli::ParseResult parsed = cli::parse_arguments(arguments);
    if (parsed.error) {
        std::fprintf(stderr, "trimora-cut: %s.\n", error_text(parsed.error->status));
        std::fprintf(stderr, "trimora-cut: %s; see trimora-cut --help\n",
                     parsed.error->detail.c_str());
        return parsed.error->status;
    }
    const cli::Options& options = *parsed.options;
    if (options.help) {
        std::fputs(cli::help_text().c_str(), stdout);
        return 0;
    }
    if (options.version) {
        std::printf("trimora-cut %s\n", kVersion);
        return 0;
    }

    if (options.measure) return cli::measure_main(options);

    cli::ConsoleHost host(stderr, options.quiet, options.yes, TRIMORA_STDIN_IS_TERMINAL());
    set_engine_host(&host);
    if (options.info) {
        const int info_status = cli::print_info(options.input, options.json, stdout);
        set_engine_host(nullptr);
        return info_status;
    }
    cli::install_interrupt_handler();

    int status = 0;
    std::uint64_t clipped = 0;
    std::optional<LoudnessGain> gain;
    cut_running = true;
    try {
        // The range's refusals come before any analysis, as they do before a cut.
        if (options.end_ms < options.start_ms)
            show_and_raise("End must be greater than Start", "Error", kInvalidTime);
        if (options.start_ms < 0) {
            set_program_name("Trimora");
            fail(kInvalidTime);
        }
        if (options.suggest) {
            const auto suggestion = suggest(options);
            set_engine_host(nullptr);
            if (!suggestion) return kReadError;
            std::printf("coefficient=%s\noffset=%s\n", suggestion->coefficient.c_str(),
                        suggestion->offset.c_str());
            return 0;
        }
        double coefficient = options.coefficient;
        std::int32_t offset = options.offset;
        CutExtras extras(options.keep_metadata, options.align);
        bool change_level = options.change_level;
        if (options.loudness) {
            // Measured first, as -n analyses first: a cancel here leaves everything as it was.
            const auto measured = measure_section(options.input, options.start_ms, options.end_ms);
            if (!measured) throw EngineError("", cli::interrupted() ? kInterrupted : kDeclined);
            gain = loudness_gain(measured->loudness, *options.loudness, measured->integer_samples);
            coefficient = gain->coefficient;
            change_level = !gain->silent;
            extras.loudness = bext_loudness_fields(shifted(measured->loudness, gain->gain_db));
        }
        if (options.normalise) {
            os::test_stop("normalise");
            const auto suggestion = suggest(options);
            if (!suggestion) throw EngineError(failure_message(kReadError), kReadError);
            // Through the texts, as the window takes them from its fields.
            if (!options.coefficient_given) coefficient = StrToFloat(suggestion->coefficient);
            if (!options.offset_given)
                offset = static_cast<std::int32_t>(StrToFloat(suggestion->offset));
        }
        clipped = cut_section(options.input, options.output, options.start_ms, options.end_ms,
                              change_level, coefficient, offset, extras);
        if (!cut_running) status = cli::interrupted() ? kInterrupted : kDeclined;
    } catch (const EngineError& error) {
        status = error.kind();
    } catch (const std::exception& error) {
        host.print(std::string("trimora-cut: ") + error.what());
        status = kOutOfMemory;
    }
    host.print(status == 0 ? "Done" : "Canceled");
    if (status == 0 && gain) host.print(cli::reached_text(*gain));
    if (status == 0 && clipped > 0) host.print(std::to_string(clipped) + " samples clipped");
    set_engine_host(nullptr);
    return status;
}
