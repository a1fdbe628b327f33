#pragma once
// The one writer of frame ranges: a cut is a job of one output, a split a job of many.
// For every output the same rules hold: it is checked before anything is written (not
// the input by any name, not a folder, an existing file only replaced when the user says
// so), written beside its name and put in its place once it holds what it should, copied
// in the kernel where the bytes pass unchanged and through a buffer where the level
// changes, and finished by the outcome table of the README.
#include "engine/level_change.h"
#include "engine/output_plan.h"
#include "engine/wave_file.h"

#include <cstdint>
#include <string>
#include <vector>

namespace trimora {

// One output: frames [start, end) of the input into file.
struct RangeOutput {
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    std::string file;
    LevelChange level;
    OutputOptions options; // -m, --align
};

struct RangeJob {
    std::vector<RangeOutput> outputs;
    // Put existing files to the host in one question first; false once it was put (or
    // for a dry run, which only checks).
    bool ask = true;
    // A split's pieces: the progress names the piece ("Piece 3/20 Processing 45 %", the
    // percentage of the whole job), the messages speak of pieces, and an existing file is
    // replaced only by its piece complete. A cut's output ("Processing 45 %") is also
    // replaced by the frames so far of a cancelled cut.
    bool pieces = false;
};

enum class RangeEnd {
    NotStarted, // stopped before it: a cancel, a failure of an earlier one, the answer no
    Written,    // complete, in its place
    Cancelled,  // stopped by the user while written
    Failed,     // a read or write error while written
    Kept,       // a file appeared under its name after the question: kept, nothing written
};

struct RangeOutcome {
    RangeEnd end = RangeEnd::NotStarted;
    bool existed = false;      // a file stood under the name before
    bool kept_partial = false; // cancelled or failed: the frames so far stand under the name
    std::uint64_t clipped = 0; // samples the level change clamped to their range
    int error_kind = 0;        // Failed: the engine's kind (7 read, 8 write, ...)
    std::string error;         // Failed: the engine's message
};

// Checks every output of the job against the open input before anything is written:
// two outputs with one name, an output that is the input's open file (by device and
// inode, whatever name leads to it), a name longer than its folder's file system takes,
// one in a folder that is not there or that is a folder, or (but for a dry run, which
// writes nothing) in a folder where no file can be created, raise the engine's error
// (kind 4, 4, 4, 1, 1, 1), naming the piece. With job.ask, existing files are
// put to the host in one question; false when it is declined (cut_running is cleared).
bool check_outputs(WaveFile& input, const RangeJob& job);

// Writes the outputs one after the other from the open input (check_outputs first, when
// job.ask). Stops at the first failure and at a cancel (clearing cut_running stops the
// output being written at its next progress point, after the frame of that point, and
// starts no other); the failure is reported as every engine failure is, and not raised:
// the outcomes say what became of each output. An output whose name was free when the
// job began never replaces a file that appeared under it since: that file is kept, the
// output is not written (RangeEnd::Kept, said on the host) and the others go on.
std::vector<RangeOutcome> write_ranges(WaveFile& input, const RangeJob& job);

} // namespace trimora
