#pragma once
// The split: one recording into many files. Its whole workflow is here, on the input
// opened once: the boundaries that need the audio (the file's own markers, its
// silences), the plan of pieces in frames (validation, names, zero-crossing snap), each
// piece's own level suggestion, and the writing through the range writer. The text
// sources (a list of times, a cue sheet) are parsed by the command line into the same
// marks, for the input's sample rate.
#include "engine/loudness.h"
#include "engine/metadata.h"
#include "engine/range_writer.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace trimora {

// A point where a piece starts, as a source gave it.
struct SplitMark {
    std::int64_t start = 0;          // frame
    std::optional<std::int64_t> end; // an explicit end; otherwise the next mark or the end
    std::string title;
    std::string performer;
    std::string where; // for messages: "line 4", "marker 2"
};

struct SplitPiece {
    std::int64_t start = 0; // frames [start, end)
    std::int64_t end = 0;
    std::string title;
    std::string performer;
    std::string where;
    std::string file;
    // The level change of this piece (-c, -o, or its own suggestion with -n).
    LevelChange level;
};

// The pieces the marks describe, checked against an input of frame_count frames: every
// piece must start after the one before it has started (and, with an explicit end, after
// it has ended), end after it starts, and lie inside the input. A refusal names the
// mark's place and raises EngineError kind 2 before anything is written.
std::vector<SplitPiece> plan_pieces(const std::vector<SplitMark>& marks, std::int64_t frame_count);

// The file name pattern: %n the piece's number, %2n (any width 1 to 9) zero-padded, %t
// the title made safe for a file name, %b the input's base name, %% a percent sign.
// check_pattern raises kind 4 for a pattern without %n or with an unknown % sequence.
// A folder component of the pattern that a % sequence fills in and that comes out empty,
// "." or ".." is named "untitled", so no title leads out of the folders the pattern names.
void check_pattern(const std::string& pattern);
std::string piece_file_name(const std::string& pattern, int number, const std::string& title,
                            const std::string& input_base);
// The title with the characters no file system takes (/ \ : * ? " < > | and controls)
// replaced by '_', and without the trailing dots and spaces Windows drops.
std::string safe_title(const std::string& title);
// The input's name without its folder and its extension.
std::string input_base_name(const std::string& input_path);

// Finds the silences between sounds in a stream of frames, fed in order: a silence is a
// run of at least min_frames frames in which every sample's magnitude stays below the
// threshold. One that touches the start or the end of the input separates nothing.
class SilenceFinder {
  public:
    SilenceFinder(std::uint32_t channels, double threshold_db, std::int64_t min_frames);
    // frames interleaved samples of channels each, at the scale of decode_samples.
    void add(const double* samples, std::size_t frames);
    // The middle of every silence between two sounds, in frames, increasing.
    const std::vector<std::int64_t>& cuts() const { return cuts_; }

  private:
    std::uint32_t channels_;
    double threshold_;
    std::int64_t min_frames_;
    std::int64_t position_ = 0;
    std::int64_t run_start_ = -1; // where the current quiet run began, or -1 in sound
    std::vector<std::int64_t> cuts_;
};

// The frame nearest to target (the earlier on a tie) at which every channel changes sign
// or is zero, searched in [first + 1, first + count - 1] of count decoded frames that
// begin at frame first. Nothing when there is none.
std::optional<std::int64_t> nearest_crossing(const double* samples, std::uint32_t channels,
                                             std::int64_t first, std::int64_t count,
                                             std::int64_t target);

// The input's markers: its cue points with their labl texts as titles, in the order of
// their positions.
std::vector<SplitMark> markers_of(const metadata::TakeDetails& details);

// The file's own markers, as the header walk read them (see metadata::take_details); two
// on one frame make one boundary (the first title kept).
std::vector<SplitMark> read_markers(WaveFile& input);
// Marks at the middle of every silence of at least min_frames below threshold_db dBFS,
// with one at the start: the pieces cover the whole input.
std::vector<SplitMark> find_silence_marks(WaveFile& input, double threshold_db,
                                          std::int64_t min_frames);
// Moves each piece boundary inside the input to the nearest zero crossing within reach
// frames, never past the middle between it and its neighbours, so the pieces keep their
// order. Boundaries at the input's start or end and those without a crossing stay.
void snap_pieces(WaveFile& input, std::vector<SplitPiece>& pieces, std::int64_t reach);

// Where the pieces start.
struct SplitSource {
    enum class Kind { Marks, Markers, Silence };
    Kind kind = Kind::Marks;
    // Marks: a text source's marks for the input's sample rate.
    std::function<std::vector<SplitMark>(std::uint32_t sample_rate)> marks;
    // Silence: below this level (dBFS) for at least this long.
    double silence_db = -50.0;
    std::int64_t silence_ms = 2000;
};

struct SplitRequest {
    std::string input;
    std::string pattern;
    SplitSource source;
    std::int64_t snap_ms = 0; // 0: no snap
    LevelChange level;        // -c and -o for every piece
    // -n: each piece its own suggestion, but for the halves given (-c, -o).
    bool normalise = false;
    bool coefficient_given = false;
    bool offset_given = false;
    OutputOptions options; // -m, --align
    bool dry_run = false;  // plan and check the names, write nothing
    // -L: each piece to the target by a gain of its own, or with album by the one gain
    // of all the pieces together.
    std::optional<LoudnessTarget> loudness;
    bool album = false;
};

struct SplitReport {
    std::uint32_t sample_rate = 0;
    std::vector<SplitPiece> pieces;
    std::vector<RangeOutcome> outcomes; // one a piece (empty for a dry run)
    std::uint64_t clipped = 0;          // samples the level change clamped, every piece
    bool declined = false;              // the question was answered no
    int failure = 0;                    // the kind a piece failed with, 0 when none did
    std::vector<LoudnessGain> gains;    // -L: each piece's gain and what it reached
};

// Runs the split: opens the input once, plans the pieces in frames, hands them to
// on_plan (the command line prints its table there), checks every name before anything
// is written (existing files put to the host in one question, but for a dry run), finds
// each piece's suggestion with -n and writes the pieces one after the other, reading the
// input in order. Clearing cut_running stops the piece being written as a cancelled cut
// stops (it keeps the frames so far where no file stood under its name) and starts no
// other. A piece that fails stops the split. Either way the host is told which piece it
// was and why, and which pieces were written and which existing files were left as they
// were: an existing file is only ever replaced by its piece complete. Refusals (the
// input, the plan, the names) raise the engine's error before anything is written.
SplitReport run_split(const SplitRequest& request,
                      const std::function<void(const SplitReport&)>& on_plan = {});

} // namespace trimora
