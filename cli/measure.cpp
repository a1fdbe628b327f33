/*
 * Measures the loudness of a file, or of a range of it, for --measure and formats the result as
 * key=value lines or as a JSON object. measure_main installs a console host and an interrupt
 * handler, sets cut_running, and calls measure_section, passing an end only when START and END
 * were given. It turns the outcome into the exit status: 0 after printing, 130 for a cancel, an
 * EngineError's kind, or kOutOfMemory for any other exception. It prints "Canceled" for any
 * non-zero status and clears the engine host before returning.
 */
#include "cli/measure.h"

#include "cli/console_host.h"
#include "cli/options.h"
#include "engine/cut.h"
#include "engine/failure.h"
#include "engine/loudness_target.h"

#include <cmath>
#include <utility>
#include <vector>

namespace trimora::cli {

namespace {

// The exit status for a measurement cancelled with Ctrl+C, as --help lists it.
constexpr int kInterrupted = 130;

} // namespace

// As JSON, the first key opens the object with "{" and every later one is joined with ",". An
// integrated of -16.234 becomes "-16.23", and a non-finite value such as -inf becomes null. As
// text, each value goes through decibel_text.
std::string measurement_text(const Loudness& loudness, bool json) {
    const std::vector<std::pair<const char*, double>> values = {
        {"integrated", loudness.integrated},       {"range", loudness.range},
        {"true_peak", loudness.true_peak},         {"sample_peak", loudness.sample_peak},
        {"momentary_max", loudness.momentary_max}, {"short_term_max", loudness.short_term_max},
    };
    std::string text;
    for (const auto& [key, value] : values) {
        if (json) {
            // Two decimals for scripts.
            char number[32];
            std::snprintf(number, sizeof number, "%.2f", value);
            text += std::string(text.empty() ? "{" : ",") + "\n  \"" + key +
                    "\": " + (std::isfinite(value) ? number : "null");
        } else {
            text += std::string(key) + "=" + decibel_text(value) + "\n";
        }
    }
    if (json) {
        // weights comes last, and only when the layout has no weights of its own.
        if (loudness.equal_weights) text += ",\n  \"weights\": \"equal\"";
        return text + "\n}\n";
    }
    if (loudness.equal_weights) text += "weights=equal\n";
    return text;
}

int measure_main(const Options& options) {
    ConsoleHost host(stderr, options.quiet, options.yes, false);
    set_engine_host(&host);
    install_interrupt_handler();
    // Set before measuring; main sets nothing like it on this path.
    cut_running = true;
    int status = 0;
    try {
        // Without START and END nothing is compared, and start_ms keeps its default.
        if (options.range_given && options.end_ms < options.start_ms)
            show_and_raise("End must be greater than Start", "Error", kInvalidTime);
        // A nullopt end lets measure_section measure up to the end of the file.
        const auto measured = measure_section(
            options.input, options.start_ms,
            options.range_given ? std::optional<std::int64_t>(options.end_ms) : std::nullopt);
        // No result means the measurement was cancelled, which maps to status 130.
        if (!measured) {
            status = kInterrupted;
        } else {
            if (measured->loudness.equal_weights)
                host.print("Trimora: the channels are neither mono, stereo nor 5.1: each "
                           "weighs 1");
            std::fputs(measurement_text(measured->loudness, options.json).c_str(), stdout);
            std::fflush(stdout);
        }
    } catch (const EngineError& error) {
        // The engine's failure kind becomes the exit status directly, such as 7 for an unreadable
        // input.
        status = error.kind();
    } catch (const std::exception& error) {
        host.print(std::string("Trimora: ") + error.what());
        status = kOutOfMemory;
    }
    // Every non-zero status prints "Canceled", a Ctrl+C as well as a failure.
    if (status != 0) host.print("Canceled");
    set_engine_host(nullptr);
    return status;
}

} // namespace trimora::cli
