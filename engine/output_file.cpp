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

bool OutputFile::finish(bool header_written, const WaveFile& written) {
    if (finished_) return true;
    close_stream(stream_);
    if (!header_written) {
        discard();
        return true;
    }
    std::error_code ec;
    if (fs::is_regular_file(written_, ec) && !settle_written_wave(written_, written)) {
        discard();
        return true;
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
