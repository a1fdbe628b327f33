#include "engine/split.h"

#include "engine/cut.h"
#include "engine/failure.h"
#include "engine/host.h"
#include "engine/kept_layout.h"
#include "engine/level_change.h"
#include "engine/metadata.h"
#include "engine/os_file.h"
#include "engine/output_file.h"
#include "engine/sample_decoder.h"
#include "engine/wave_file.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <set>

namespace fs = std::filesystem;

namespace trimora {

namespace {

void refuse(const std::string& text, int kind) {
    show_and_raise(text, "Error", kind);
}

// The file the input is read from: the path itself, or the path with ".wav".
std::string input_file_used(const std::string& input_path) {
    std::error_code ec;
    if (fs::exists(input_path, ec)) return input_path;
    return input_path + ".wav";
}

// Reads frames [first, first + count) of an open input, decoded; fewer at its end.
std::vector<double> read_decoded(WaveFile& wave, std::int64_t first, std::int64_t count,
                                 std::vector<unsigned char>& bytes) {
    const std::int64_t align = wave.block_align;
    bytes.resize(static_cast<std::size_t>(count * align));
    if (!os::seek(wave.stream, wave.data_start + first * align)) fail(kReadError);
    wave.position = wave.data_start + first * align;
    const std::uint32_t got = read_frames(wave, bytes.data(), static_cast<std::uint32_t>(count));
    std::vector<double> samples(static_cast<std::size_t>(got) * wave.format.channels);
    decode_samples(bytes.data(), got, wave.format, samples.data());
    return samples;
}

} // namespace

std::vector<SplitPiece> plan_pieces(const std::vector<SplitMark>& marks, std::int64_t frame_count) {
    if (marks.empty()) refuse("There is no piece to write", kInvalidTime);
    // Starts first, so that a time out of order is blamed on its own line rather than
    // on the piece above it, which it would cut short.
    for (std::size_t i = 0; i < marks.size(); ++i) {
        const SplitMark& mark = marks[i];
        if (mark.start < 0 || mark.start >= frame_count)
            refuse(mark.where + ": the piece starts past the end of the input", kInvalidTime);
        if (i > 0 && mark.start <= marks[i - 1].start)
            refuse(mark.where + ": the piece does not start after the one above it", kInvalidTime);
    }
    std::vector<SplitPiece> pieces;
    for (std::size_t i = 0; i < marks.size(); ++i) {
        const SplitMark& mark = marks[i];
        SplitPiece piece;
        piece.start = mark.start;
        piece.end = mark.end ? *mark.end : i + 1 < marks.size() ? marks[i + 1].start : frame_count;
        piece.title = mark.title;
        piece.performer = mark.performer;
        piece.where = mark.where;
        if (piece.end > frame_count)
            refuse(mark.where + ": the piece ends past the end of the input", kInvalidTime);
        if (piece.end <= piece.start)
            refuse(mark.where + ": the piece ends before it starts", kInvalidTime);
        if (i + 1 < marks.size() && marks[i + 1].start < piece.end)
            refuse(marks[i + 1].where + ": the piece starts before the one above it has ended",
                   kInvalidTime);
        pieces.push_back(std::move(piece));
    }
    return pieces;
}

void check_pattern(const std::string& pattern) {
    bool number = false;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] != '%') continue;
        std::size_t k = i + 1;
        if (k < pattern.size() && pattern[k] >= '1' && pattern[k] <= '9') ++k;
        const char what = k < pattern.size() ? pattern[k] : '\0';
        const bool width = k > i + 1;
        if (what == 'n') {
            number = true;
        } else if (width || (what != 't' && what != 'b' && what != '%')) {
            refuse("The pattern " + pattern + " has an unknown " + pattern.substr(i, k + 1 - i) +
                       ": use %n, %2n, %t, %b or %%",
                   kInvalidParameter);
        }
        i = k;
    }
    if (!number) {
        refuse("The pattern " + pattern + " has no %n: the pieces would not get a name each",
               kInvalidParameter);
    }
}

std::string safe_title(const std::string& title) {
    std::string safe;
    for (const char c : title) {
        const bool control = static_cast<unsigned char>(c) < 0x20 || c == 0x7F;
        safe += control || std::strchr("/\\:*?\"<>|", c) ? '_' : c;
    }
    while (!safe.empty() && (safe.back() == ' ' || safe.back() == '.'))
        safe.pop_back();
    return safe;
}

std::string input_base_name(const std::string& input_path) {
    return fs::path(input_path).stem().string();
}

std::string piece_file_name(const std::string& pattern, int number, const std::string& title,
                            const std::string& input_base) {
    std::string name;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] != '%' || i + 1 >= pattern.size()) {
            name += pattern[i];
            continue;
        }
        int width = 0;
        std::size_t k = i + 1;
        if (pattern[k] >= '1' && pattern[k] <= '9') width = pattern[k++] - '0';
        const char what = k < pattern.size() ? pattern[k] : '\0';
        if (what == 'n') {
            std::string digits = std::to_string(number);
            if (static_cast<int>(digits.size()) < width)
                digits.insert(0, static_cast<std::size_t>(width) - digits.size(), '0');
            name += digits;
        } else if (what == 't') {
            name += safe_title(title);
        } else if (what == 'b') {
            name += input_base;
        } else if (what == '%') {
            name += '%';
        } else {
            name += pattern.substr(i, k + 1 - i);
        }
        i = k;
    }
    return name;
}

bool check_piece_names(const std::vector<SplitPiece>& pieces, const std::string& input_path,
                       bool ask_existing) {
    const std::string input = input_file_used(input_path);
    std::map<fs::path, std::string> seen;
    std::vector<std::string> existing;
    for (const SplitPiece& piece : pieces) {
        std::error_code ec;
        fs::path key = fs::weakly_canonical(fs::absolute(piece.file, ec), ec);
        if (ec) key = fs::absolute(piece.file).lexically_normal();
        if (const auto [at, inserted] = seen.emplace(key, piece.where); !inserted) {
            refuse("Two pieces are named " + piece.file + " (" + at->second + " and " +
                       piece.where + ")\nPut %n in the pattern where it tells them apart",
                   kInvalidParameter);
        }
        if (fs::equivalent(input, piece.file, ec)) {
            refuse(piece.file + " is the input file\nChoose another name for the pieces",
                   kInvalidParameter);
        }
        const fs::path folder = key.parent_path();
        if (!folder.empty() && !fs::is_directory(folder, ec)) {
            engine_host().error_output(std::string("Trimora: Cannot open file ") + piece.file +
                                       "\n");
            throw EngineError(failure_message(kTerminatedDueToErrors), kTerminatedDueToErrors);
        }
        const os::Entry entry = os::inspect(piece.file);
        // A folder is no file to replace: asking whether to would only end in a failed open.
        if (entry.kind == os::EntryKind::Folder)
            refuse(piece.file + " is a folder", kTerminatedDueToErrors);
        if (entry.kind != os::EntryKind::Missing || engine_host().file_exists(piece.file)) {
            existing.push_back(piece.file);
        }
    }
    if (existing.empty() || !ask_existing) return true;
    std::string text = existing.front();
    if (existing.size() > 1) {
        text += " and " + std::to_string(existing.size() - 1) + " more piece" +
                (existing.size() > 2 ? "s" : "") + " already exist\nReplace them ?";
    } else {
        text += " already exists\nReplace it ?";
    }
    if (engine_host().message_box(text, "Warning", MessageButtons::YesNo) == MessageAnswer::Yes)
        return true;
    cut_running = false;
    return false;
}

SilenceFinder::SilenceFinder(std::uint32_t channels, double threshold_db, std::int64_t min_frames)
    : channels_(channels), threshold_(std::pow(10.0, threshold_db / 20.0)),
      min_frames_(std::max<std::int64_t>(1, min_frames)) {}

void SilenceFinder::add(const double* samples, std::size_t frames) {
    for (std::size_t f = 0; f < frames; ++f, ++position_) {
        bool quiet = true;
        for (std::uint32_t c = 0; c < channels_ && quiet; ++c)
            quiet = std::fabs(samples[f * channels_ + c]) < threshold_;
        if (quiet) {
            if (run_start_ < 0) run_start_ = position_;
            continue;
        }
        // Sound again: a long enough quiet run that did not open the input separates two
        // sounds.
        if (run_start_ > 0 && position_ - run_start_ >= min_frames_)
            cuts_.push_back(run_start_ + (position_ - run_start_) / 2);
        run_start_ = -1;
    }
}

std::optional<std::int64_t> nearest_crossing(const double* samples, std::uint32_t channels,
                                             std::int64_t first, std::int64_t count,
                                             std::int64_t target) {
    std::optional<std::int64_t> best;
    for (std::int64_t i = 1; i < count; ++i) {
        const double* before = samples + (i - 1) * channels;
        const double* here = samples + i * channels;
        bool crossing = true;
        for (std::uint32_t c = 0; c < channels && crossing; ++c)
            crossing = here[c] == 0 || (before[c] < 0) != (here[c] < 0);
        if (!crossing) continue;
        const std::int64_t frame = first + i;
        if (!best || std::llabs(frame - target) < std::llabs(*best - target)) best = frame;
    }
    return best;
}

std::vector<SplitMark> markers_of(const metadata::TakeDetails& details) {
    const std::map<std::uint32_t, std::string>& labels = details.labels;
    std::vector<metadata::CuePoint> points = details.cue;
    std::stable_sort(points.begin(), points.end(), [](const auto& a, const auto& b) {
        return a.sample_offset < b.sample_offset;
    });
    std::vector<SplitMark> marks;
    for (const metadata::CuePoint& point : points) {
        SplitMark mark;
        mark.start = point.sample_offset;
        if (const auto label = labels.find(point.id); label != labels.end())
            mark.title = label->second;
        mark.where = "marker " + std::to_string(point.id);
        if (!mark.title.empty()) mark.where += " (" + mark.title + ")";
        marks.push_back(std::move(mark));
    }
    return marks;
}

SplitInput probe_split_input(const std::string& input_path) {
    WaveFile wave;
    wave_open_read(wave, input_path);
    SplitInput input;
    input.channels = wave.format.channels;
    input.sample_rate = wave.sample_rate;
    input.bits_per_sample = wave.bits_per_sample;
    input.frame_count = static_cast<std::int64_t>(wave.frame_count);
    close_stream(wave.stream);
    return input;
}

std::vector<SplitMark> read_markers(const std::string& input_path) {
    WaveFile wave;
    wave_open_read(wave, input_path);
    close_stream(wave.stream);
    return markers_of(metadata::take_details(wave.format.chunks));
}

std::vector<SplitMark> find_silence_marks(const std::string& input_path, double threshold_db,
                                          std::int64_t min_ms) {
    WaveFile wave;
    wave_open_read(wave, input_path);
    const std::uint32_t channels = wave.format.channels;
    SilenceFinder finder(channels, threshold_db, ms_to_frame(min_ms, wave.sample_rate));
    std::vector<unsigned char> bytes;
    int last_percent = -1;
    const auto frames = static_cast<std::int64_t>(wave.frame_count);
    for (std::int64_t at = 0; at < frames && cut_running; at += kProgressStep) {
        const int percent = static_cast<int>(at * 100 / frames);
        if (percent != last_percent) {
            char text[48];
            std::snprintf(text, sizeof text, "Silences Processing %02d %%", percent);
            status_message(text);
            last_percent = percent;
        }
        const std::int64_t count = std::min<std::int64_t>(kProgressStep, frames - at);
        const std::vector<double> samples = read_decoded(wave, at, count, bytes);
        if (static_cast<std::int64_t>(samples.size()) != count * channels) fail(kReadError);
        finder.add(samples.data(), static_cast<std::size_t>(count));
    }
    close_stream(wave.stream);
    std::vector<SplitMark> marks(1);
    marks[0].where = "the start";
    for (const std::int64_t cut : finder.cuts()) {
        SplitMark mark;
        mark.start = cut;
        mark.where = "silence " + std::to_string(marks.size());
        marks.push_back(std::move(mark));
    }
    return marks;
}

void snap_pieces(const std::string& input_path, std::vector<SplitPiece>& pieces,
                 std::int64_t reach) {
    if (reach <= 0 || pieces.empty()) return;
    WaveFile wave;
    wave_open_read(wave, input_path);
    const std::uint32_t channels = wave.format.channels;
    const auto frames = static_cast<std::int64_t>(wave.frame_count);
    std::set<std::int64_t> points;
    for (const SplitPiece& piece : pieces) {
        points.insert(piece.start);
        points.insert(piece.end);
    }
    const std::vector<std::int64_t> sorted(points.begin(), points.end());
    std::map<std::int64_t, std::int64_t> moved;
    std::vector<unsigned char> bytes;
    for (std::size_t i = 0; i < sorted.size(); ++i) {
        const std::int64_t p = sorted[i];
        if (p <= 0 || p >= frames) continue;
        // Never past the middle to a neighbour, which may move towards us.
        const std::int64_t low_limit = i > 0 ? (sorted[i - 1] + p) / 2 + 1 : 1;
        const std::int64_t high_limit =
            i + 1 < sorted.size() ? (p + sorted[i + 1]) / 2 : frames - 1;
        const std::int64_t low = std::max({p - reach, low_limit, std::int64_t{1}});
        const std::int64_t high = std::min({p + reach, high_limit, frames - 1});
        if (low > high) continue;
        // Frame low - 1 too: a crossing at low is judged against the frame before it.
        const std::vector<double> samples = read_decoded(wave, low - 1, high - low + 2, bytes);
        const std::int64_t got = static_cast<std::int64_t>(samples.size() / channels);
        if (const auto crossing = nearest_crossing(samples.data(), channels, low - 1, got, p))
            moved[p] = *crossing;
    }
    close_stream(wave.stream);
    for (SplitPiece& piece : pieces) {
        if (const auto it = moved.find(piece.start); it != moved.end()) piece.start = it->second;
        if (const auto it = moved.find(piece.end); it != moved.end()) piece.end = it->second;
    }
}

namespace {

// Copies a piece's frames from the open input into its output, in steps of a progress
// point, through the kernel where the bytes pass unchanged.
class PieceWriter {
  public:
    PieceWriter(WaveFile& input, int count, std::int64_t total_frames)
        : input_(input), count_(count), total_(std::max<std::int64_t>(1, total_frames)),
          // Each kernel copy call costs as much as a few hundred kilobytes of copying:
          // where the bytes pass unchanged, copy a hundredth of the split at a time (the
          // progress texts change no more often), up to 64 MiB so a cancel stays prompt.
          kernel_step_(std::clamp<std::int64_t>(
              total_ / 100, kProgressStep,
              std::max<std::int64_t>(kProgressStep,
                                     (std::int64_t{64} << 20) / input.block_align))) {}

    // Returns false when a cancel stopped it.
    bool write(const SplitPiece& piece, int number, WaveFile& output) {
        const std::int64_t align = input_.block_align;
        std::int64_t in_at = input_.data_start + piece.start * align;
        std::int64_t left = piece.end - piece.start;
        bool kernel = !piece.change_level;
        while (left > 0) {
            show_progress(number);
            if (!cut_running) return false;
            std::int64_t step = std::min<std::int64_t>(left, kProgressStep);
            std::int64_t done = 0;
            if (kernel) step = std::min(left, kernel_step_);
            if (kernel && std::fflush(output.stream) == 0) {
                const std::int64_t copied = os::copy_range(input_.stream, in_at, output.stream,
                                                           output.position, step * align);
                if (copied < step * align) kernel = false;
                done = std::max<std::int64_t>(0, copied) / align;
                output.position += done * align;
                output.frames_done += static_cast<std::uint64_t>(done);
                if (done > 0 && !os::seek(output.stream, output.position)) fail(kWriteError);
            }
            // Whatever the kernel did not copy goes through the buffer, a progress step at
            // a time.
            if (done < step) step = std::min(step, done + kProgressStep);
            if (done < step) {
                if (!buffer_)
                    buffer_ = std::make_unique<unsigned char[]>(
                        static_cast<std::size_t>(kProgressStep) * input_.block_align);
                const std::int64_t rest = step - done;
                input_.position = in_at + done * align;
                if (!os::seek(input_.stream, input_.position)) fail(kReadError);
                const std::uint32_t got =
                    read_frames(input_, buffer_.get(), static_cast<std::uint32_t>(rest));
                if (got < rest) fail(kReadError);
                if (piece.change_level)
                    clipped_ += change_level_of_frames(buffer_.get(), got, input_.format,
                                                       piece.coefficient, piece.offset);
                write_frames(output, buffer_.get(), got);
            }
            in_at += step * align;
            left -= step;
            written_ += step;
        }
        show_progress(number);
        return true;
    }

    std::uint64_t clipped() const { return clipped_; }

  private:
    void show_progress(int number) {
        const int percent = static_cast<int>(static_cast<double>(written_) * 100.0 / total_);
        if (number == last_number_ && percent == last_percent_) return;
        char text[64];
        std::snprintf(text, sizeof text, "Piece %d/%d Processing %02d %%", number, count_, percent);
        status_message(text);
        last_number_ = number;
        last_percent_ = percent;
    }

    WaveFile& input_;
    const int count_;
    const std::int64_t total_;
    const std::int64_t kernel_step_;
    std::int64_t written_ = 0;
    std::uint64_t clipped_ = 0;
    int last_number_ = 0;
    int last_percent_ = -1;
    std::unique_ptr<unsigned char[]> buffer_;
};

} // namespace

SplitResult write_pieces(const std::string& input_path, const std::vector<SplitPiece>& pieces,
                         const CutExtras& extras) {
    set_program_name("Trimora");
    WaveFile input;
    wave_open_read(input, input_path);
    std::int64_t total = 0;
    for (const SplitPiece& piece : pieces)
        total += piece.end - piece.start;
    PieceWriter writer(input, static_cast<int>(pieces.size()), total);
    int done = 0;
    try {
        for (std::size_t i = 0; i < pieces.size() && cut_running; ++i) {
            const SplitPiece& piece = pieces[i];
            OutputFile target(piece.file, os::inspect(piece.file));
            WaveFile output;
            output.stream = target.stream();
            // The input's own format: the writer keeps the canonical header for the files
            // it always took and the input's fmt chunk for the others.
            output.format = input.format;
            output.frame_count = static_cast<std::uint64_t>(piece.end - piece.start);
            if (extras.keep_metadata || extras.align) {
                output.custom_layout = plan_kept_layout(
                    input, static_cast<std::uint64_t>(piece.start), output.frame_count,
                    extras.keep_metadata, piece.loudness ? piece.loudness : extras.loudness);
            }
            bool header_written = false;
            bool whole = false;
            try {
                write_wave_header(output);
                header_written = true;
                whole = writer.write(piece, static_cast<int>(i) + 1, output);
                write_wave_end(output);
                if (std::fflush(output.stream) != 0 || !close_stream(output.stream))
                    fail(kWriteError);
            } catch (...) {
                report_failure(kCloseAllSilently);
                target.finish(CutEnd::Failed, header_written, output);
                throw;
            }
            // A cancelled piece is kept as a cancelled cut keeps its output: the frames so
            // far, announced.
            if (!target.finish(whole ? CutEnd::Completed : CutEnd::Cancelled, true, output))
                fail(kWriteError);
            if (whole) ++done;
        }
    } catch (...) {
        report_failure(kCloseAllSilently);
        throw;
    }
    close_stream(input.stream);
    return {done, writer.clipped()};
}

} // namespace trimora
