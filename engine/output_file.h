#pragma once
// Where a cut writes: a new file beside the output, renamed over it only once it holds
// what the user asked for, so that no failure can cost the user an existing file.
// Devices and FIFOs are written in place, as there is nothing to keep aside.
#include "engine/os_file.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace trimora {

// How a cut ended, which decides what takes the output's place.
enum class CutEnd {
    Completed, // every frame asked for: replaces the output
    Cancelled, // stopped by the user: the frames so far replace the output
    Failed,    // a read or write error: an earlier output stays as it was
};

struct WaveFile;

class OutputFile {
  public:
    // Creates the file to write beside what stands at output_path (inspected by the
    // caller as entry), and registers its stream with the engine. Reports kind 1 when
    // it cannot be created; an existing file is never opened for writing.
    OutputFile(const std::string& output_path, const os::Entry& entry);
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    std::FILE* stream() const { return stream_; }

    // Call once the engine's streams are closed. Without a header on disk, or after a
    // failure where an earlier output exists, the new file is removed and the output
    // left as it was. Otherwise the file is trimmed to whole frames, its header made to
    // announce exactly the frames it holds (all through the descriptor that created
    // it), and it takes the output's place. False when it could not take that place
    // (reported; the cut is then kept under its temporary name where it is whole).
    bool finish(CutEnd end, bool header_written, const WaveFile& written);
    // Finished, and the file written took the output's place (never for a device or a
    // FIFO, written in place).
    bool placed() const { return placed_; }
    // Finished without taking the place: where no file stood when the output was
    // opened, one appeared while it was written. That file is kept as it is.
    bool appeared() const { return appeared_; }

  private:
    void discard();
    bool make_whole(const WaveFile& written);
    bool end_without_chunks_after(const WaveFile& written, std::uint64_t frames);
    bool write_header(const std::vector<unsigned char>& wanted);

    std::string target_;  // the file the user named, links to a file resolved
    std::string written_; // the temporary beside target_, or target_ when in place
    bool in_place_ = false;
    bool replaces_ = false;       // an earlier output stands at target_
    bool takes_old_mode_ = false; // a regular file: its owner and bits go to the new one
    int fd_ = -1;                 // the temporary's own descriptor, kept past the stream
    std::FILE* stream_ = nullptr;
    bool finished_ = false;
    bool placed_ = false;
    bool appeared_ = false;
};

// The temporary's name for an output name: "." NAME ".xxxxxx.part", the part taken from
// NAME shortened (never inside a UTF-8 character) so that the whole fits in max_bytes.
std::string temporary_name(const std::string& output_name, const std::string& suffix,
                           std::size_t max_bytes);

} // namespace trimora
