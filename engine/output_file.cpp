#include "engine/output_file.h"

#include "engine/failure.h"
#include "engine/host.h"
#include "engine/os_file.h"
#include "engine/wave_file.h"

#include <cerrno>
#include <filesystem>
#include <random>

namespace fs = std::filesystem;

namespace trimora {

namespace {

std::FILE* create_beside(const fs::path& target, std::string& created) {
    std::random_device seed;
    std::mt19937 random(seed());
    const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
    for (int attempt = 0; attempt < 16; ++attempt) {
        char suffix[16];
        std::snprintf(suffix, sizeof suffix, ".%06x.part",
                      static_cast<unsigned>(random() & 0xFFFFFFu));
        std::string name = ".";
        name += target.filename().string();
        name += suffix;
        const fs::path candidate = folder / name;
        // "x": never take over a file that is already there.
        if (std::FILE* stream = std::fopen(candidate.string().c_str(), "wbx")) {
            created = candidate.string();
            return stream;
        }
        if (errno != EEXIST) break;
    }
    return nullptr;
}

// Makes the header announce frames frames, unless it does already.
void announce_frames(const std::string& path, std::uint32_t frames, std::uint32_t block_align,
                     std::uint32_t channels) {
    std::FILE* stream = std::fopen(path.c_str(), "r+b");
    if (!stream) return;
    unsigned char header[kWaveHeaderSize];
    if (std::fread(header, 1, sizeof header, stream) == sizeof header &&
        le32(header + 40) != frames * block_align) {
        const std::uint32_t rate = le32(header + 24);
        const std::uint32_t bits = le32(header + 32) >> 16;
        make_wave_header(header, frames, rate, bits, block_align, channels);
        if (os::seek(stream, 0)) std::fwrite(header, 1, sizeof header, stream);
    }
    std::fclose(stream);
}

} // namespace

OutputFile::OutputFile(const std::string& output_path) {
    std::error_code ec;
    fs::path target(output_path);
    if (fs::is_symlink(fs::symlink_status(target, ec))) {
        // Replace what the link points to, not the link.
        const fs::path resolved = fs::canonical(target, ec);
        if (!ec) target = resolved;
    }
    target_ = target.string();
    const fs::file_status status = fs::status(target, ec);
    const bool exists = fs::exists(status);

    if (!exists || fs::is_regular_file(status)) {
        stream_ = create_beside(target, written_);
        if (stream_ && exists) {
            fs::permissions(written_, status.permissions(), ec);
        }
    }
    if (!stream_) {
        // A device such as /dev/null, or a folder where we may not create files: write
        // the output itself, as there is no way to keep the old one aside.
        written_ = target_;
        stream_ = std::fopen(written_.c_str(), "wb");
    }
    if (!stream_) {
        engine_host().error_output(std::string(program_name()) + ": Cannot open file " +
                                   output_path + "\n");
        fail(kTerminatedDueToErrors);
    }
    register_stream(stream_);
}

OutputFile::~OutputFile() {
    if (!finished_) discard();
}

void OutputFile::discard() {
    finished_ = true;
    close_stream(stream_);
    if (written_ != target_) {
        std::error_code ec;
        fs::remove(written_, ec);
    }
}

bool OutputFile::finish(bool header_written, std::uint32_t block_align, std::uint32_t channels) {
    if (finished_) return true;
    close_stream(stream_);
    if (!header_written) {
        discard();
        return true;
    }
    std::error_code ec;
    if (fs::is_regular_file(written_, ec)) {
        const auto size = static_cast<std::int64_t>(fs::file_size(written_, ec));
        // The header may have gone no further than the stream's buffer (a full disk):
        // without it on disk there is nothing worth keeping.
        if (ec || size < kWaveHeaderSize) {
            discard();
            return true;
        }
        const std::int64_t frames = (size - kWaveHeaderSize) / block_align;
        const std::int64_t whole = kWaveHeaderSize + frames * block_align;
        if (whole != size) fs::resize_file(written_, static_cast<std::uintmax_t>(whole), ec);
        announce_frames(written_, static_cast<std::uint32_t>(frames), block_align, channels);
    }
    finished_ = true;
    if (written_ != target_) {
        fs::rename(written_, target_, ec);
        if (ec) {
            engine_host().error_output(std::string(program_name()) + ": Cannot replace " + target_ +
                                       ": the cut is kept in " + written_ + "\n");
            return false;
        }
    }
    return true;
}

} // namespace trimora
