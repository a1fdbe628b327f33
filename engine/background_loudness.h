#pragma once
// The integrated loudness and true peak of a range, measured by the loudness meter on a
// thread of its own while the caller's thread goes on (the graph window keeps answering, a
// cut may run). It opens the file itself, shows no status text and reports through no
// host, and it stops on a flag of its own rather than cut_running, so that stopping it
// never stops a cut and a cut's Go never stops it.
#include "engine/wave_format.h"

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>

namespace trimora {

class BackgroundLoudness {
  public:
    struct Levels {
        double integrated; // LUFS; minus infinity where there is no signal
        double true_peak;  // dBTP, the largest sample's level where that is higher
    };

    // Starts measuring frames [first, first + count) of the file at path (clipped to its
    // frames), whose header the caller has read into format.
    BackgroundLoudness(std::string path, WaveFormat format, std::int64_t first, std::int64_t count);
    // Stops the measurement and waits for its thread (a few milliseconds at most).
    ~BackgroundLoudness();
    BackgroundLoudness(const BackgroundLoudness&) = delete;
    BackgroundLoudness& operator=(const BackgroundLoudness&) = delete;

    bool finished() const { return finished_.load(std::memory_order_acquire); }
    int percent() const { return percent_.load(std::memory_order_relaxed); }
    // Once finished: the levels, or else what went wrong (the engine's texts).
    const std::optional<Levels>& levels() const { return levels_; }
    const std::string& error() const { return error_; }

  private:
    void run(std::int64_t first, std::int64_t count);

    const std::string path_;
    const WaveFormat format_;
    std::atomic<bool> going_{true};
    std::atomic<bool> finished_{false};
    std::atomic<int> percent_{0};
    std::optional<Levels> levels_;
    std::string error_;
    std::thread thread_; // last: it starts once everything it reads is there
};

} // namespace trimora
