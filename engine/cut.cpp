#include "engine/cut.h"

#include "engine/failure.h"
#include "engine/host.h"
#include "engine/kept_layout.h"
#include "engine/level_change.h"
#include "engine/os_file.h"
#include "engine/output_file.h"
#include "engine/wave_file.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <limits>
#include <memory>
#include <vector>

namespace trimora {

std::atomic<bool> cut_running{false};

std::int64_t round_half_up(double value) {
    if (std::isnan(value)) return 0;
    const double rounded = std::floor(value + 0.5);
    constexpr double kLimit = 9223372036854775807.0; // 2^63, the first value out of range
    if (rounded >= kLimit) return std::numeric_limits<std::int64_t>::max();
    if (rounded < -kLimit) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(rounded);
}

namespace {

// Bytes of the copy buffer: a few hundred kilobytes keep the copy at disk speed while the
// whole cut stays far below its memory budget, whatever the frame size.
constexpr std::size_t kCopyBufferBytes = 1 << 20;
// Bytes of one copy at most, and at least: a Ctrl+C waits for no more than the first.
constexpr std::uint64_t kKernelCopyBytes = 64u << 20;
constexpr std::uint64_t kMinPieceBytes = 64u << 10;

// Copies frames from the input to the output, the level changed or byte for byte.
class FrameCopier {
  public:
    FrameCopier(WaveFile& input, WaveFile& output, bool change_level, double coefficient,
                std::int32_t offset)
        : input_(input), output_(output), change_level_(change_level), coefficient_(coefficient),
          offset_(offset) {}

    // Copies up to count frames, returning once they are copied or once the time given for
    // one go has passed with at least one piece copied. Each piece is sized from the
    // speed the last one went at, so that none takes much longer than a quarter of that
    // time, whatever the output's speed (a slow disk, a pipe read slowly).
    void copy(std::uint64_t count) {
        const auto deadline = Clock::now() + kEventInterval;
        do {
            const std::uint64_t piece = std::min(count, piece_frames());
            const auto began = Clock::now();
            std::uint64_t copied = 0;
            if (!change_level_ && kernel_copy_works_) copied = copy_in_kernel(piece);
            if (copied == 0) copied = copy_buffered(piece);
            learn_speed(copied, Clock::now() - began);
            count -= copied;
        } while (count > 0 && Clock::now() < deadline);
    }

    // Moves the streams to where the kernel's copy stands, before anything goes through
    // them again.
    void catch_up() {
        if (!streams_behind_) return;
        if (!os::seek(input_.stream, input_.position) ||
            !os::seek(output_.stream, output_.position))
            fail(kReadError);
        streams_behind_ = false;
    }

    std::uint64_t clamped() const { return clamped_; }

  private:
    using Clock = std::chrono::steady_clock;

    std::uint64_t piece_frames() const {
        return std::max<std::uint64_t>(1, piece_bytes_ / input_.block_align);
    }
    void learn_speed(std::uint64_t frames, Clock::duration took) {
        const double bytes = static_cast<double>(frames * input_.block_align);
        const double seconds = std::max(std::chrono::duration<double>(took).count(), 1e-6);
        const double target =
            bytes / seconds * std::chrono::duration<double>(kEventInterval).count() / 4;
        // Grows at most twofold a piece: a pipe's buffer takes the first pieces at once,
        // and a speed learnt from them would make the next one block for long.
        const double most =
            std::min(2.0 * static_cast<double>(piece_bytes_), double(kKernelCopyBytes));
        piece_bytes_ = static_cast<std::uint64_t>(std::clamp(target, double(kMinPieceBytes), most));
    }

    std::uint64_t copy_buffered(std::uint64_t count) {
        catch_up();
        const std::uint32_t align = input_.block_align;
        const auto buffer_frames =
            static_cast<std::uint32_t>(std::max<std::size_t>(1, kCopyBufferBytes / align));
        if (buffer_.empty()) buffer_.resize(static_cast<std::size_t>(buffer_frames) * align);
        const auto chunk =
            static_cast<std::uint32_t>(std::min<std::uint64_t>(count, buffer_frames));
        const std::uint32_t got = read_frames(input_, buffer_.data(), chunk);
        if (change_level_)
            clamped_ +=
                change_level_of_frames(buffer_.data(), got, input_.format, coefficient_, offset_);
        write_frames(output_, buffer_.data(), got);
        if (got < chunk) fail(kReadError);
        return got;
    }

    // Returns the frames copied; whatever is left goes through the buffer, which also
    // finds and reports any error on the way.
    std::uint64_t copy_in_kernel(std::uint64_t count) {
        const std::int64_t align = input_.block_align;
        if (input_.position < input_.data_start) return 0;
        const std::int64_t wanted = std::min<std::int64_t>(static_cast<std::int64_t>(count) * align,
                                                           input_.data_end - input_.position);
        if (wanted <= 0 || std::fflush(output_.stream) != 0) return 0;
        const std::int64_t copied = os::copy_range(input_.stream, input_.position, output_.stream,
                                                   output_.position, wanted);
        if (copied < 0) {
            kernel_copy_works_ = false;
            return 0;
        }
        const std::int64_t frames = copied / align;
        input_.position += frames * align;
        output_.position += frames * align;
        // The kernel copies by explicit offsets: the streams are only moved to where the
        // copy stands when the buffered copy takes over (a seek on the input costs a
        // read of a whole buffer, at every progress point).
        streams_behind_ = true;
        input_.frames_done += static_cast<std::uint64_t>(frames);
        output_.frames_done += static_cast<std::uint64_t>(frames);
        if (copied < wanted) kernel_copy_works_ = false;
        return static_cast<std::uint64_t>(frames);
    }

    WaveFile& input_;
    WaveFile& output_;
    const bool change_level_;
    const double coefficient_;
    const std::int32_t offset_;
    bool kernel_copy_works_ = true;
    bool streams_behind_ = false;
    std::uint64_t piece_bytes_ = kMinPieceBytes; // the first piece finds out the speed
    std::vector<unsigned char> buffer_;
    std::uint64_t clamped_ = 0;
};

int percent_of(std::uint64_t done, std::uint64_t total) {
    return static_cast<int>(static_cast<double>(done) * 100.0 / static_cast<double>(total));
}

void show_progress(std::uint64_t done, std::uint64_t total, int& last_percent) {
    const int percent = percent_of(done, total);
    if (percent == last_percent) return;
    char text[32];
    std::snprintf(text, sizeof text, "Processing %02d %%", percent);
    status_message(text);
    last_percent = percent;
}

// Where a byte-for-byte copy from done may run to in one go: past every progress point
// whose text would be the one shown last (it shows nothing, and only a text lets the
// window's events run, so no cancel can come there), up to kKernelCopyBytes. Each call
// costs the kernel the same whatever it copies, and a copy-on-write file system shares
// blocks per call: fewer, longer calls are faster.
std::uint64_t quiet_end(std::uint64_t done, std::uint64_t end, std::uint64_t total,
                        int last_percent, std::uint32_t block_align) {
    const std::uint64_t most = done + std::max<std::uint64_t>(kKernelCopyBytes / block_align, 1);
    while (end < total && end + kProgressStep <= most && percent_of(end, total) == last_percent)
        end = std::min(end + kProgressStep, total);
    return end;
}

} // namespace

std::uint64_t cut_section(const std::string& input_path, const std::string& output_path,
                          std::int32_t start_ms, std::int32_t end_ms, bool change_level,
                          double coefficient, std::int32_t offset, const CutExtras& extras) {
    // A cancel that came before the first frame (Ctrl+C during the analysis for
    // Normalise) leaves everything as it was.
    if (!cut_running) return 0;
    // Every refusal comes before the output is touched: the input is opened, its header
    // read and the range checked first.
    if (end_ms < start_ms) show_and_raise("End must be greater than Start", "Error", kInvalidTime);
    set_program_name("Trimora");
    // This cut's own files: a failure elsewhere (a plot drawn in our event pump) leaves
    // them open, and ours leaves everyone else's.
    const StreamOwner streams;
    WaveFile input;
    wave_open_read(input, input_path);
    const std::int64_t start = ms_to_frame(start_ms, input.sample_rate);
    const std::int64_t end = ms_to_frame(end_ms, input.sample_rate);
    if (start < 0 || start > static_cast<std::int64_t>(input.frame_count)) fail(kInvalidTime);
    // Checked on the file actually opened, whichever name it was found under.
    if (os::same_file(input.stream, output_path)) {
        close_stream(input.stream);
        show_and_raise(output_path + " is the input file\nChoose another name for the output",
                       "Error", kInvalidParameter);
    }
    const os::Entry entry = os::inspect(output_path);
    // A folder is no file to replace: asking whether to would only end in a failed open.
    if (entry.kind == os::EntryKind::Folder) {
        close_stream(input.stream);
        show_and_raise(output_path + " is a folder", "Error", kTerminatedDueToErrors);
    }
    if (entry.kind != os::EntryKind::Missing || engine_host().file_exists(output_path)) {
        const MessageAnswer answer = engine_host().message_box(
            output_path + (entry.write_protected ? " is write-protected" : " already exists") +
                "\nReplace it ?",
            "Warning", MessageButtons::YesNo);
        if (answer != MessageAnswer::Yes) {
            close_stream(input.stream);
            cut_running = false;
            return 0;
        }
    }

    OutputFile target(output_path, entry);
    WaveFile output;
    output.stream = target.stream();
    bool header_written = false;
    std::uint64_t clamped = 0;
    try {
        int last_percent = -1;
        // The output announces the input's own format: 24-bit mono stays mono, 8-bit
        // stereo stereo, and an extensible file keeps its fmt chunk.
        output.format = input.format;
        output.frame_count = static_cast<std::uint64_t>(
            std::min<std::int64_t>(end, static_cast<std::int64_t>(input.frame_count)) - start);
        if (extras.keep_metadata || extras.align) {
            output.custom_layout =
                plan_kept_layout(input, static_cast<std::uint64_t>(start), output.frame_count,
                                 extras.keep_metadata, extras.loudness);
        }
        write_wave_header(output);
        header_written = true;
        skip_frames(input, start);

        FrameCopier copier(input, output, change_level, coefficient, offset);
        auto last_events = std::chrono::steady_clock::now();
        while (output.frames_done < output.frame_count && cut_running) {
            const std::uint64_t done = output.frames_done;
            if (done % kProgressStep == 0) show_progress(done, output.frame_count, last_percent);
            // Between two progress texts, the windows' events still run in good time.
            if (std::chrono::steady_clock::now() - last_events >= kEventInterval) {
                engine_host().keep_alive();
                last_events = std::chrono::steady_clock::now();
            }
            std::uint64_t count = std::min<std::uint64_t>(kProgressStep - done % kProgressStep,
                                                          output.frame_count - done);
            // A cancel that arrived with the progress text still lets this frame through.
            if (!cut_running) {
                count = 1;
            } else if (!change_level) {
                count = quiet_end(done, done + count, output.frame_count, last_percent,
                                  output.block_align) -
                        done;
            }
            copier.copy(count);
        }
        copier.catch_up();
        clamped = copier.clamped();
        write_wave_end(output);
        // Data still in the buffer must reach the disk before we call the cut a success.
        if (std::fflush(output.stream) != 0 || !close_stream(output.stream)) fail(kWriteError);
        report_failure(kCloseAllSilently);
    } catch (...) {
        report_failure(kCloseAllSilently);
        target.finish(CutEnd::Failed, header_written, output);
        throw;
    }
    if (!target.finish(cut_running ? CutEnd::Completed : CutEnd::Cancelled, header_written,
                       output)) {
        fail(kWriteError);
    }
    return clamped;
}

} // namespace trimora
