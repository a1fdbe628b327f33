#include "engine/range_writer.h"

#include "engine/cut.h"
#include "engine/failure.h"
#include "engine/host.h"
#include "engine/level_change.h"
#include "engine/os_file.h"
#include "engine/output_file.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <system_error>
#include <thread>

namespace fs = std::filesystem;

namespace trimora {

namespace {

// Bytes of the copy buffer: a few hundred kilobytes keep the copy at disk speed while the
// whole cut stays far below its memory budget, whatever the frame size.
constexpr std::size_t kCopyBufferBytes = 1 << 20;
// Bytes of one copy at most, and at least: a Ctrl+C waits for no more than the first.
constexpr std::uint64_t kKernelCopyBytes = 64u << 20;
constexpr std::uint64_t kMinPieceBytes = 64u << 10;
// Bytes of one block read ahead at most (four of them are in memory): each block passed
// between the threads costs a wake-up or two, fewer and larger blocks cost less of them.
// An output of less than kMinReadAheadBytes is copied on one thread.
constexpr std::size_t kReadAheadBytes = 2u << 20;
constexpr std::size_t kMinReadAheadBytes = 256u << 10;

void tell(const std::string& text) {
    engine_host().error_output(std::string(program_name()) + ": " + text + "\n");
}

// Reads an output's frames on a second thread, block after block, and changes their
// level there, while the caller writes the blocks before: reading, computing and writing
// overlap. The thread alone touches the input from start to stop; it reads at explicit
// offsets, so the input's stream is moved to where it stands afterwards (catch_up).
class ReadAhead {
  public:
    struct Block {
        std::vector<unsigned char> bytes;
        std::uint32_t frames = 0;
        std::uint64_t clamped = 0;
        bool short_read = false; // the input ended or failed after these frames
    };

    // frames: all the frames to read, from where the input stands.
    ReadAhead(WaveFile& input, std::uint64_t frames, const LevelChange& level)
        : input_(input), fd_(os::descriptor_of(input.stream)), left_(frames), level_(level) {
        // A quarter of the output a block, so that even a short one overlaps.
        const std::size_t align = input.block_align;
        const std::size_t block_frames =
            std::clamp<std::size_t>(static_cast<std::size_t>(std::min<std::uint64_t>(
                                        frames / blocks_.size(), kReadAheadBytes)),
                                    1, kReadAheadBytes / align);
        for (Block& block : blocks_)
            block.bytes.resize(block_frames * input.block_align);
        thread_ = std::thread([this] { run(); });
    }

    ~ReadAhead() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }

    ReadAhead(const ReadAhead&) = delete;
    ReadAhead& operator=(const ReadAhead&) = delete;

    // The next block, once read; nothing after the last.
    const Block* next() {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [this] { return filled_ > 0 || finished_; });
        if (filled_ == 0) return nullptr;
        return &blocks_[taken_ % blocks_.size()];
    }

    // The block next() gave is written: the thread may read into it again.
    void release() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            ++taken_;
            --filled_;
        }
        changed_.notify_all();
    }

  private:
    void run() {
        for (std::size_t index = 0;; ++index) {
            {
                std::unique_lock<std::mutex> lock(mutex_);
                changed_.wait(lock, [this] { return stop_ || filled_ < blocks_.size(); });
                if (stop_ || left_ == 0) break;
            }
            Block& block = blocks_[index % blocks_.size()];
            const auto wanted = static_cast<std::uint32_t>(
                std::min<std::uint64_t>(left_, block.bytes.size() / input_.block_align));
            block.frames = read_frames_at(input_, fd_, block.bytes.data(), wanted);
            block.clamped =
                level_.on ? change_level_of_frames(block.bytes.data(), block.frames, input_.format,
                                                   level_.coefficient, level_.offset)
                          : 0;
            block.short_read = block.frames < wanted;
            left_ = block.short_read ? 0 : left_ - wanted;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                ++filled_;
            }
            changed_.notify_all();
        }
        {
            std::lock_guard<std::mutex> lock(mutex_);
            finished_ = true;
        }
        changed_.notify_all();
    }

    WaveFile& input_;
    const int fd_;
    std::uint64_t left_; // the thread's own
    const LevelChange level_;
    // Four blocks: one being written, one being read, two to spare for the unevenness
    // of either side.
    std::array<Block, 4> blocks_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::size_t filled_ = 0; // blocks read and not yet released
    std::size_t taken_ = 0;  // blocks released
    bool stop_ = false;
    bool finished_ = false;
    std::thread thread_;
};

// Copies frames from the input to the output being written, the level changed or byte
// for byte: through the kernel while it takes the bytes unchanged, else through a buffer
// (read ahead on a second thread where the level changes).
class FrameCopier {
  public:
    explicit FrameCopier(WaveFile& input) : input_(input) {}

    // The next output, its frames from frame first of the input on.
    void begin(WaveFile& output, std::uint64_t first, const LevelChange& level) {
        stop();
        output_ = &output;
        level_ = level;
        clamped_ = 0;
        input_.position = input_.data_start + static_cast<std::int64_t>(first) * input_.block_align;
        if (!os::seek(input_.stream, input_.position)) fail(kReadError);
        streams_behind_ = false;
    }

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
            if (!level_.on && kernel_copy_works_) copied = copy_in_kernel(piece);
            if (copied == 0 && level_.on) copied = copy_read_ahead(piece);
            if (copied == 0) copied = copy_buffered(piece);
            learn_speed(copied, Clock::now() - began);
            count -= copied;
        } while (count > 0 && Clock::now() < deadline);
    }

    // Stops the reading ahead: the input is the caller's again. Its position is then
    // past the frames written. Whatever fails, this comes before the input is closed.
    void stop() {
        ahead_.reset();
        block_ = nullptr;
    }

    // Moves the streams to where the kernel's copy stands, before anything goes through
    // them again.
    void catch_up() {
        stop();
        if (!streams_behind_) return;
        if (!os::seek(input_.stream, input_.position) ||
            !os::seek(output_->stream, output_->position))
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
        if (level_.on)
            clamped_ += change_level_of_frames(buffer_.data(), got, input_.format,
                                               level_.coefficient, level_.offset);
        write_frames(*output_, buffer_.data(), got);
        if (got < chunk) fail(kReadError);
        return got;
    }

    // Writes up to count frames of the block read ahead (0 where the buffer takes over:
    // for a short output, which a second thread would not speed up, or where no thread
    // could be started). A short block fails the copy once its frames
    // are written, as the buffer does.
    std::uint64_t copy_read_ahead(std::uint64_t count) {
        WaveFile& output = *output_;
        const std::uint64_t left = output.frame_count - output.frames_done;
        if (!ahead_ && left * input_.block_align < kMinReadAheadBytes) return 0;
        if (!ahead_ && !ahead_failed_) {
            // The frames go to the output's descriptor where it can seek (the stream is
            // moved there afterwards), else through the stream (a pipe).
            write_direct_ = os::seek(output.stream, output.position);
            try {
                ahead_ = std::make_unique<ReadAhead>(input_, left, level_);
                streams_behind_ = write_direct_;
            } catch (const std::system_error&) {
                ahead_failed_ = true;
            }
        }
        if (!ahead_) return 0;
        if (!block_) {
            block_ = ahead_->next();
            if (!block_) fail(kReadError);
            block_done_ = 0;
            clamped_ += block_->clamped;
        }
        const auto frames = static_cast<std::uint32_t>(
            std::min<std::uint64_t>(count, block_->frames - block_done_));
        const unsigned char* bytes =
            block_->bytes.data() + std::size_t{block_done_} * input_.block_align;
        if (write_direct_) {
            const std::size_t wanted = std::size_t{frames} * output.block_align;
            const std::size_t written =
                os::write_upto(os::descriptor_of(output.stream), bytes, wanted);
            output.position += static_cast<std::int64_t>(written);
            output.frames_done += written / output.block_align;
            if (written != wanted) fail(kWriteError);
        } else {
            write_frames(output, bytes, frames);
        }
        block_done_ += frames;
        if (block_done_ == block_->frames) {
            if (block_->short_read) fail(kReadError);
            block_ = nullptr;
            ahead_->release();
        }
        return frames;
    }

    // Returns the frames copied; whatever is left goes through the buffer, which also
    // finds and reports any error on the way.
    std::uint64_t copy_in_kernel(std::uint64_t count) {
        WaveFile& output = *output_;
        const std::int64_t align = input_.block_align;
        if (input_.position < input_.data_start) return 0;
        const std::int64_t wanted = std::min<std::int64_t>(static_cast<std::int64_t>(count) * align,
                                                           input_.data_end - input_.position);
        if (wanted <= 0 || std::fflush(output.stream) != 0) return 0;
        const std::int64_t copied =
            os::copy_range(input_.stream, input_.position, output.stream, output.position, wanted);
        if (copied < 0) {
            kernel_copy_works_ = false;
            return 0;
        }
        const std::int64_t frames = copied / align;
        input_.position += frames * align;
        output.position += frames * align;
        // The kernel copies by explicit offsets: the streams are only moved to where the
        // copy stands when the buffered copy takes over (a seek on the input costs a
        // read of a whole buffer, at every progress point).
        streams_behind_ = true;
        output.frames_done += static_cast<std::uint64_t>(frames);
        if (copied < wanted) kernel_copy_works_ = false;
        return static_cast<std::uint64_t>(frames);
    }

    WaveFile& input_;
    WaveFile* output_ = nullptr;
    LevelChange level_;
    bool kernel_copy_works_ = true;
    bool streams_behind_ = false;
    std::uint64_t piece_bytes_ = kMinPieceBytes; // the first piece finds out the speed
    std::vector<unsigned char> buffer_;
    std::uint64_t clamped_ = 0;
    std::unique_ptr<ReadAhead> ahead_;
    bool ahead_failed_ = false;
    bool write_direct_ = false;
    const ReadAhead::Block* block_ = nullptr; // being written
    std::uint32_t block_done_ = 0;            // its frames written
};

// The progress texts of a job: "Processing 45 %", or for pieces "Piece 3/20 Processing
// 45 %", the percentage of the whole job; each shown when it differs from the last.
class Progress {
  public:
    explicit Progress(const RangeJob& job) : pieces_(job.pieces), count_(job.outputs.size()) {
        for (const RangeOutput& output : job.outputs)
            total_ += output.end - output.start;
        total_ = std::max<std::uint64_t>(total_, 1);
    }

    // At frame done of output number (from 1), whose frames before it count base.
    void show(std::size_t number, std::uint64_t done) {
        const int percent = percent_of(done);
        if (number == number_ && percent == percent_) return;
        char text[64];
        if (pieces_)
            std::snprintf(text, sizeof text, "Piece %zu/%zu Processing %02d %%", number, count_,
                          percent);
        else
            std::snprintf(text, sizeof text, "Processing %02d %%", percent);
        number_ = number;
        percent_ = percent;
        status_message(text);
    }

    // Where a copy from done may run to in one go (end at the least): past every progress
    // point whose text would be the one shown last (it shows nothing, and only a text lets
    // the window's events run, so no cancel can come there), up to kKernelCopyBytes, and
    // no further than last. Each kernel call costs the same whatever it copies, and a
    // copy-on-write file system shares blocks per call: fewer, longer calls are faster; a
    // level change writes whole blocks read ahead instead of pieces of them.
    std::uint64_t quiet_end(std::uint64_t done, std::uint64_t end, std::uint64_t last,
                            std::uint32_t block_align) const {
        const std::uint64_t most =
            done + std::max<std::uint64_t>(kKernelCopyBytes / block_align, 1);
        while (end < last && end + kProgressStep <= most && percent_of(end) == percent_)
            end = std::min(end + kProgressStep, last);
        return end;
    }

  private:
    int percent_of(std::uint64_t done) const {
        return static_cast<int>(static_cast<double>(done) * 100.0 / static_cast<double>(total_));
    }

    const bool pieces_;
    const std::size_t count_;
    std::uint64_t total_ = 0;
    std::size_t number_ = 0;
    int percent_ = -1;
};

// Copies one output's frames with its progress points. Each point (every kProgressStep
// frames of the output) shows its text; a cancel that came with it still lets the frame
// of that point through.
void copy_frames(FrameCopier& copier, Progress& progress, WaveFile& output, std::size_t number,
                 std::uint64_t base) {
    const std::uint64_t frames = output.frame_count;
    auto last_events = std::chrono::steady_clock::now();
    while (output.frames_done < frames && cut_running) {
        const std::uint64_t done = output.frames_done;
        if (done % kProgressStep == 0) progress.show(number, base + done);
        // Between two progress texts, the windows' events still run in good time.
        if (std::chrono::steady_clock::now() - last_events >= kEventInterval) {
            engine_host().keep_alive();
            last_events = std::chrono::steady_clock::now();
        }
        std::uint64_t count =
            std::min<std::uint64_t>(kProgressStep - done % kProgressStep, frames - done);
        if (!cut_running) {
            count = 1;
        } else {
            count = progress.quiet_end(base + done, base + done + count, base + frames,
                                       output.block_align) -
                    base - done;
        }
        copier.copy(count);
    }
    copier.catch_up();
}

std::string replace_question(const std::vector<std::pair<std::string, bool>>& existing,
                             bool pieces) {
    const auto& [first, write_protected] = existing.front();
    if (existing.size() == 1)
        return first + (write_protected ? " is write-protected" : " already exists") +
               "\nReplace it ?";
    const std::size_t more = existing.size() - 1;
    return first + " and " + std::to_string(more) + " more " + (pieces ? "piece" : "file") +
           (more > 1 ? "s" : "") + " already exist\nReplace them ?";
}

// A file came under the name of an output that had none when the job began: it stays,
// and the output is not written.
void keep_what_appeared(const std::string& file, std::size_t index, const RangeJob& job,
                        RangeOutcome& outcome) {
    tell(file + " appeared while " + (job.pieces ? "the split" : "the cut") +
         " ran: it is kept as it is, and " +
         (job.pieces ? "piece " + std::to_string(index + 1) : std::string("the cut")) +
         " is not written");
    outcome.end = RangeEnd::Kept;
    outcome.existed = true;
}

} // namespace

bool check_outputs(WaveFile& input, const RangeJob& job) {
    std::map<fs::path, std::size_t> seen;
    std::set<fs::path> probed;
    std::vector<std::pair<std::string, bool>> existing;
    for (std::size_t i = 0; i < job.outputs.size(); ++i) {
        const std::string& file = job.outputs[i].file;
        std::error_code ec;
        fs::path key = fs::weakly_canonical(fs::absolute(file, ec), ec);
        if (ec) key = fs::absolute(file).lexically_normal();
        if (const auto [at, inserted] = seen.emplace(key, i); !inserted) {
            show_and_raise("Two pieces are named " + file + " (pieces " +
                               std::to_string(at->second + 1) + " and " + std::to_string(i + 1) +
                               ")\nPut %n in the pattern where it tells them apart",
                           "Error", kInvalidParameter);
        }
        // Checked on the file actually opened, whichever name it was found under.
        if (os::same_file(input.stream, file)) {
            show_and_raise(file + " is the input file\nChoose another name for the " +
                               (job.pieces ? "pieces" : "output"),
                           "Error", kInvalidParameter);
        }
        const os::Entry entry = os::inspect(file);
        // A folder is no file to replace: asking whether to would only end in a failed open.
        if (entry.kind == os::EntryKind::Folder)
            show_and_raise(file + " is a folder", "Error", kTerminatedDueToErrors);
        const fs::path folder = key.parent_path();
        if (!folder.empty() && !fs::is_directory(folder, ec)) {
            tell("Cannot open file " + file);
            throw EngineError(failure_message(kTerminatedDueToErrors), kTerminatedDueToErrors);
        }
        // What no file system takes fails only at the end of a piece's writing: found
        // here, nothing is written.
        const std::string what =
            job.pieces ? "piece " + std::to_string(i + 1) + " (" + file + ")" : file;
        const std::string name = key.filename().string();
        const std::size_t longest = os::name_max(folder.empty() ? "." : folder.string());
        if (name.size() > longest) {
            show_and_raise(what + ": the name is " + std::to_string(name.size()) +
                               " bytes long; its folder takes names of " + std::to_string(longest) +
                               " bytes at most\nChoose a shorter " +
                               (job.pieces ? "pattern or title" : "name"),
                           "Error", kInvalidParameter);
        }
        // The temporary goes beside the file a link leads to; a device or a FIFO is
        // written in place.
        const fs::path beside = fs::path(entry.path).parent_path();
        const std::string beside_text = beside.empty() ? std::string(".") : beside.string();
        std::string why;
        if (job.ask && entry.kind != os::EntryKind::Other && probed.insert(beside).second &&
            !os::folder_takes_files(beside_text, why)) {
            const std::string text =
                std::string(program_name()) + ": Cannot create a temporary file in " + beside_text +
                (job.pieces ? " for " + what : std::string()) + ": " + why +
                "\nChoose another folder for the " + (job.pieces ? "pieces" : "output");
            engine_host().error_output(text + "\n");
            show_and_raise(text, "Error", kTerminatedDueToErrors);
        }
        if (entry.kind != os::EntryKind::Missing || engine_host().file_exists(file))
            existing.emplace_back(file, entry.write_protected);
    }
    if (existing.empty() || !job.ask) return true;
    if (engine_host().message_box(replace_question(existing, job.pieces), "Warning",
                                  MessageButtons::YesNo) == MessageAnswer::Yes)
        return true;
    cut_running = false;
    return false;
}

std::vector<RangeOutcome> write_ranges(WaveFile& input, const RangeJob& job) {
    std::vector<RangeOutcome> outcomes(job.outputs.size());
    if (job.ask && !check_outputs(input, job)) return outcomes;
    FrameCopier copier(input);
    Progress progress(job);
    std::optional<std::vector<metadata::SourceChunk>> kept;
    for (std::size_t i = 0; i < job.outputs.size(); ++i)
        outcomes[i].existed = os::inspect(job.outputs[i].file).kind != os::EntryKind::Missing;
    std::uint64_t base = 0; // frames of the outputs before this one
    for (std::size_t i = 0; i < job.outputs.size() && cut_running; ++i) {
        const RangeOutput& range = job.outputs[i];
        RangeOutcome& outcome = outcomes[i];
        const os::Entry entry = os::inspect(range.file);
        if (!outcome.existed && entry.kind != os::EntryKind::Missing) {
            keep_what_appeared(range.file, i, job, outcome);
            base += range.end - range.start;
            continue;
        }
        std::optional<OutputFile> target;
        WaveFile output;
        bool header_written = false;
        try {
            const std::uint64_t frames = range.end - range.start;
            std::vector<std::string> warnings;
            if (range.options.keep_metadata && !kept) kept = held_chunks(input.format, warnings);
            output.plan = std::make_shared<const OutputPlan>(
                plan_output(input.format, kept ? *kept : std::vector<metadata::SourceChunk>{},
                            range.start, frames, range.options, warnings));
            for (const std::string& warning : warnings)
                tell(warning);
            target.emplace(range.file, entry);
            output.stream = target->stream();
            output.frame_count = frames;
            write_wave_header(output);
            header_written = true;
            copier.begin(output, range.start, range.level);
            copy_frames(copier, progress, output, i + 1, base);
            outcome.clipped = copier.clamped();
            write_wave_end(output);
            // Data still in the buffer must reach the disk before the output counts.
            if (std::fflush(output.stream) != 0 || !close_stream(output.stream)) fail(kWriteError);
            // A cancel that came with the last frames still leaves the output whole.
            const bool whole = output.frames_done == frames;
            // A piece replaces an earlier file only complete.
            const CutEnd end = whole                           ? CutEnd::Completed
                               : job.pieces && outcome.existed ? CutEnd::Failed
                                                               : CutEnd::Cancelled;
            if (!target->finish(end, true, output)) {
                if (!target->appeared()) fail(kWriteError);
                keep_what_appeared(range.file, i, job, outcome);
                base += range.end - range.start;
                continue;
            }
            outcome.end = whole ? RangeEnd::Written : RangeEnd::Cancelled;
            outcome.kept_partial = !whole && target->placed();
        } catch (const EngineError& error) {
            copier.stop();
            report_failure(kCloseAllSilently);
            if (target) target->finish(CutEnd::Failed, header_written, output);
            outcome.end = RangeEnd::Failed;
            outcome.error_kind = error.kind();
            outcome.error = error.what();
            outcome.kept_partial = target && target->placed();
            break;
        } catch (...) {
            copier.stop();
            report_failure(kCloseAllSilently);
            if (target) target->finish(CutEnd::Failed, header_written, output);
            throw;
        }
        base += range.end - range.start;
    }
    return outcomes;
}

} // namespace trimora
