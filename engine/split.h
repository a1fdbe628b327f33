#pragma once
// The split: one recording into many files, read once from start to end. The sources of
// the boundaries that need the audio (the file's own markers, its silences) and the
// plan of pieces (validation, names, zero-crossing snap) are here; the text sources (a
// list of times, a cue sheet) are parsed by the command line into the same marks.
#include "engine/cut.h"
#include "engine/metadata.h"

#include <cstddef>
#include <cstdint>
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
    bool change_level = false;
    double coefficient = 1.0;
    std::int32_t offset = 0;
    // With -m -L: this piece's own loudness for its bext.
    std::optional<metadata::LoudnessFields> loudness;
};

// The pieces the marks describe, checked against an input of frame_count frames: every
// piece must start after the one before it has started (and, with an explicit end, after
// it has ended), end after it starts, and lie inside the input. A refusal names the
// mark's place and raises EngineError kind 2 before anything is written.
std::vector<SplitPiece> plan_pieces(const std::vector<SplitMark>& marks, std::int64_t frame_count);

// The file name pattern: %n the piece's number, %2n (any width 1 to 9) zero-padded, %t
// the title made safe for a file name, %b the input's base name, %% a percent sign.
// check_pattern raises kind 4 for a pattern without %n or with an unknown % sequence.
void check_pattern(const std::string& pattern);
std::string piece_file_name(const std::string& pattern, int number, const std::string& title,
                            const std::string& input_base);
// The title with the characters no file system takes (/ \ : * ? " < > | and controls)
// replaced by '_', and without the trailing dots and spaces Windows drops.
std::string safe_title(const std::string& title);
// The input's name without its folder and its extension.
std::string input_base_name(const std::string& input_path);

// Checks every name before anything is written: two pieces with one name or a name that
// is the input raise kind 4; a folder that is not there raises kind 1; existing files are
// put to the host in one question unless ask_existing is false (a dry run). Returns
// false when that question is declined (cut_running is then cleared, as a declined
// single cut does).
bool check_piece_names(const std::vector<SplitPiece>& pieces, const std::string& input_path,
                       bool ask_existing);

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

// The parts of the input the split reads: its format and where its frames are.
struct SplitInput {
    std::uint32_t channels = 1;
    std::uint32_t sample_rate = 0;
    std::uint32_t bits_per_sample = 0;
    std::int64_t frame_count = 0;
};
// Opens and closes the input; raises the engine's error when it is no wave file it takes.
SplitInput probe_split_input(const std::string& input_path);
// The file's own markers, as the header walk read them (see metadata::take_details).
std::vector<SplitMark> read_markers(const std::string& input_path);
// Marks at the middle of every silence of at least min_ms below threshold_db dBFS, with
// one at the start: the pieces cover the whole input.
std::vector<SplitMark> find_silence_marks(const std::string& input_path, double threshold_db,
                                          std::int64_t min_ms);
// Moves each piece boundary inside the input to the nearest zero crossing within reach
// frames, never past the middle between it and its neighbours, so the pieces keep their
// order. Boundaries at the input's start or end and those without a crossing stay.
void snap_pieces(const std::string& input_path, std::vector<SplitPiece>& pieces,
                 std::int64_t reach);

// Writes the pieces one after the other, reading the input once in order. Each goes
// through the safe writer of a single cut. Clearing cut_running stops the piece being
// written as a cancelled cut (it keeps the frames copied so far) and starts no other.
// Progress: "Piece 3/20 Processing 45 %", the percentage of the whole split.
struct SplitResult {
    int pieces = 0;            // finished whole
    std::uint64_t clipped = 0; // samples the level change clamped to their range
};
// extras as for a cut: -m keeps the input's chunks in every piece, fixed up for its range
// (bext's time reference moves on by the piece's start); --align puts every piece's data
// at the input's block phase.
SplitResult write_pieces(const std::string& input_path, const std::vector<SplitPiece>& pieces,
                         const CutExtras& extras = {});

} // namespace trimora
