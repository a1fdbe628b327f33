/*
 * Measures the loudness of a range on a worker thread that the constructor starts and the
 * destructor joins. The thread opens its own file and runs the loudness meter, with a progress
 * callback that stores into percent_. It then leaves either levels_ or error_ set, and only after
 * that sets finished_ with release order, so a reader that sees finished() true may read both. The
 * destructor clears going_, which is handed to the meter as keep_going, so a measurement still
 * running stops before the join.
 */
#include "engine/background_loudness.h"

#include "engine/failure.h"
#include "engine/loudness.h"
#include "engine/wave_file.h"

#include <cmath>
#include <cstdio>
#include <memory>
#include <new>
#include <utility>

namespace trimora {

namespace {

// Deleter for the unique_ptr in run, so the file is closed on every way out of run, exceptions
// included.
struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

} // namespace

BackgroundLoudness::BackgroundLoudness(std::string path, WaveFormat format, std::int64_t first,
                                       std::int64_t count)
    : path_(std::move(path)), format_(std::move(format)),
      thread_([this, first, count] { run(first, count); }) {}

BackgroundLoudness::~BackgroundLoudness() {
    going_ = false;
    thread_.join();
}

void BackgroundLoudness::run(std::int64_t first, std::int64_t count) {
    try {
        // The file is opened here, on no list of the engine's: closing it is this
        // thread's alone, whatever fails elsewhere.
        const std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path_.c_str(), "rb"));
        if (!file) {
            error_ = "Cannot open file " + path_;
        } else {
            WaveFile input;
            input.stream = file.get();
            input.format = format_;
            input.data_start = static_cast<std::int64_t>(format_.data_offset);
            input.frame_count = format_.frame_count;
            MeasureSettings settings;
            settings.keep_going = &going_;
            settings.progress = [this](int percent) {
                percent_.store(percent, std::memory_order_relaxed);
            };
            settings.quiet = true;
            const auto loudness = LoudnessMeter().add(input, first, count, settings);
            // An empty result leaves levels_ unset and error_ empty.
            if (loudness) levels_ = Levels{loudness->integrated, loudness->true_peak};
        }
    } catch (const EngineError& error) {
        // The engine's text, without the program's name and the full stop of a line.
        error_ = error.what();
        // The prefix is whatever name the engine was last given; for example "Name: Read Error.\n"
        // becomes "Read Error".
        const std::string prefix = std::string(program_name()) + ": ";
        if (error_.rfind(prefix, 0) == 0) error_.erase(0, prefix.size());
        while (!error_.empty() && (error_.back() == '\n' || error_.back() == '.'))
            error_.pop_back();
    } catch (const std::exception&) {
        // Any other exception is reported with the out-of-memory text.
        error_ = error_text(kOutOfMemory);
    }
    finished_.store(true, std::memory_order_release);
}

} // namespace trimora
