#pragma once
// The cut: copies the frames between two positions of a wave file into a new one,
// optionally changing the level of every sample on the way.
//
// Main header of trimora_engine (wave files, failures, the level change, the envelope
// pass beside it). Not here: any toolkit, argument parsing or printing of its own; the
// engine reaches the user only through the EngineHost of host.h.
#include "engine/output_plan.h"

#include <atomic>
#include <cstdint>
#include <string>

namespace trimora {

// True while a cut runs. The caller sets it before cut_section; clearing it (a second
// press of Go, Ctrl+C on the command line) stops the copy at its next progress point.
// Atomic so that a signal handler may clear it.
extern std::atomic<bool> cut_running;

// Frames between two progress texts.
inline constexpr std::uint32_t kProgressStep = 100000;

// The largest integer not above value + 0.5 (2.5 gives 3, -2.5 gives -2). Out-of-range
// values saturate; NaN gives 0.
std::int64_t round_half_up(double value);

// Writes frames [start_ms, end_ms) of the input (the end clipped to its last frame) into
// the output through the range writer (range_writer.h), as a job of one output. Returns
// how many samples the level change clamped to their range.
std::uint64_t cut_section(const std::string& input_path, const std::string& output_path,
                          std::int32_t start_ms, std::int32_t end_ms, bool change_level,
                          double coefficient, std::int32_t offset,
                          const OutputOptions& extras = {});

} // namespace trimora
