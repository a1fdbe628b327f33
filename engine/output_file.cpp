#include "engine/output_file.h"

#include "engine/failure.h"
#include "engine/host.h"
#include "engine/output_plan.h"
#include "engine/wave_file.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <random>

namespace fs = std::filesystem;

namespace trimora {

namespace {

void tell(const std::string& text) {
    engine_host().error_output(std::string(program_name()) + ": " + text + "\n");
}

[[noreturn]] void cannot_open(const std::string& path) {
    tell("Cannot open file " + path);
    fail(kTerminatedDueToErrors);
}

} // namespace

std::string temporary_name(const std::string& output_name, const std::string& suffix,
                           std::size_t max_bytes) {
    std::string part = output_name;
    const std::size_t room = max_bytes > suffix.size() + 1 ? max_bytes - suffix.size() - 1 : 0;
    if (part.size() > room) {
        std::size_t end = room;
        // Back to the first byte of the character the cut would split.
        while (end > 0 && (static_cast<unsigned char>(part[end]) & 0xC0u) == 0x80u)
            --end;
        part.resize(end);
    }
    return "." + part + suffix;
}

OutputFile::OutputFile(const std::string& output_path, const os::Entry& entry) {
    if (output_path.empty()) cannot_open(output_path);
    target_ = entry.path;
    replaces_ = entry.kind != os::EntryKind::Missing;
    takes_old_mode_ = entry.kind == os::EntryKind::Regular;
    if (entry.kind == os::EntryKind::Other) {
        // A device or a FIFO: there is no file to keep aside. A folder fails here.
        in_place_ = true;
        written_ = target_;
        stream_ = std::fopen(written_.c_str(), "wb");
        if (!stream_) cannot_open(output_path);
        register_stream(stream_);
        return;
    }

    const fs::path target(target_);
    const std::string folder =
        target.has_parent_path() ? target.parent_path().string() : std::string(".");
    const std::size_t limit = os::name_max(folder);
    std::random_device seed;
    std::mt19937 random(seed());
    int error = 0;
    for (int attempt = 0; attempt < 16 && fd_ < 0; ++attempt) {
        char suffix[16];
        std::snprintf(suffix, sizeof suffix, ".%06x.part",
                      static_cast<unsigned>(random() & 0xFFFFFFu));
        const std::string candidate =
            (fs::path(folder) / temporary_name(target.filename().string(), suffix, limit)).string();
        // What replaces a file is its owner's alone until it takes the file's owner
        // and bits at the end: the old file may not be for everyone's eyes.
        fd_ = os::create_new(candidate, takes_old_mode_ ? 0600u : 0666u, error);
        if (fd_ >= 0) written_ = candidate;
        if (fd_ < 0 && error != EEXIST) break;
    }
    if (fd_ < 0) {
        // Writing the output itself would empty it before the cut has even begun.
        const std::string text = std::string(program_name()) +
                                 ": Cannot create a temporary file in " + folder + ": " +
                                 std::strerror(error) + "\nChoose another folder for the output";
        report_failure(kCloseAllSilently);
        engine_host().error_output(text + "\n");
        show_and_raise(text, "Error", kTerminatedDueToErrors);
    }
    stream_ = os::stream_on(fd_);
    if (!stream_) {
        discard();
        cannot_open(output_path);
    }
    register_stream(stream_);
}

OutputFile::~OutputFile() {
    if (!finished_) discard();
}

void OutputFile::discard() {
    finished_ = true;
    if (stream_) close_stream(stream_);
    if (!in_place_ && !written_.empty()) os::remove(written_);
    os::close_fd(fd_);
    fd_ = -1;
}

bool OutputFile::make_whole(const WaveFile& written) {
    // The header may have gone no further than the stream's buffer (a full disk): then
    // there is nothing worth keeping.
    std::uint64_t frames = 0;
    const std::int64_t size = os::size_of(fd_);
    const std::int64_t whole = settled_length(written, size, frames);
    if (whole < 0) return false;
    const OutputBytes bytes = output_bytes(*written.plan, frames);
    // The chunks after the data, which a write that failed midway never wrote. Where the
    // disk has no room for them the frames count for more: the file ends after the data.
    if (whole != size) {
        const auto trailer_at = whole - static_cast<std::int64_t>(bytes.trailer.size());
        if (!os::truncate_to(fd_, whole) ||
            (!bytes.trailer.empty() &&
             !os::write_at(fd_, trailer_at, bytes.trailer.data(), bytes.trailer.size())))
            return end_without_chunks_after(written, frames);
    }
    return write_header(bytes.header);
}

bool OutputFile::end_without_chunks_after(const WaveFile& written, std::uint64_t frames) {
    const std::int64_t data_end =
        written.data_start + static_cast<std::int64_t>(frames) * written.block_align;
    if (!os::truncate_to(fd_, data_end)) return false;
    if (output_bytes(*written.plan, frames).trailer.size() > 1)
        tell(target_ + ": the disk had no room for the chunks after the data; the file ends "
                       "with the frames written so far");
    return write_header(output_bytes(*written.plan, frames, false).header);
}

bool OutputFile::write_header(const std::vector<unsigned char>& wanted) {
    std::vector<unsigned char> header(wanted.size());
    if (!os::read_at(fd_, 0, header.data(), header.size())) return false;
    if (header == wanted) return true;
    return os::write_at(fd_, 0, wanted.data(), wanted.size());
}

bool OutputFile::finish(CutEnd end, bool header_written, const WaveFile& written) {
    if (finished_) return true;
    close_stream(stream_);
    stream_ = nullptr;
    if (in_place_) {
        finished_ = true;
        return true;
    }
    // After a failure an earlier output is worth more than the frames copied so far.
    if (!header_written || (end == CutEnd::Failed && replaces_)) {
        discard();
        return true;
    }
    if (!make_whole(written)) {
        discard();
        return end == CutEnd::Failed;
    }
    finished_ = true;
    if (takes_old_mode_) os::copy_owner_and_mode(fd_, target_);

    os::test_stop("rename");
    bool placed = false;
    if (!os::still_names(written_, fd_)) {
        // Someone put another file under our temporary's name: it is not ours to move,
        // and whatever it points to must not take the output's place.
        tell("Cannot replace " + target_ + ": " + written_ +
             " was replaced by another file while the cut was written");
        os::remove(written_);
    } else if (!replaces_) {
        // Nothing stood under the name when the user was asked (or not asked): whatever
        // stands there now came since, and is not ours to replace.
        std::string why;
        if (os::place_new(written_, target_, why, appeared_)) {
            placed = true;
        } else if (appeared_) {
            os::remove(written_);
        } else {
            tell("Cannot create " + target_ + " (" + why + "): the cut is kept in " + written_);
        }
    } else if (std::string why; !os::replace(written_, target_, why)) {
        tell("Cannot replace " + target_ + " (" + why + "): the cut is kept in " + written_);
    } else {
        placed = true;
    }
    placed_ = placed;
    os::close_fd(fd_);
    fd_ = -1;
    return placed;
}

} // namespace trimora
