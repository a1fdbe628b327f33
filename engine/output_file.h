#pragma once
// Where a cut writes: a new file beside the output, renamed over it only once it holds a
// wave file worth keeping, so no failure can cost the user an existing file.
#include <cstdint>
#include <cstdio>
#include <string>

namespace trimora {

struct WaveFile;

class OutputFile {
  public:
    // Opens the file to write (registered with the engine's streams). Reports kind 1
    // when it cannot be created.
    explicit OutputFile(const std::string& output_path);
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    std::FILE* stream() const { return stream_; }

    // Call once the engine's streams are closed. Without a header the output is left as
    // it was. With one, the file is trimmed to whole frames, its header made to announce
    // exactly the frames it holds, and it takes the output's place. False when it could
    // not take that place (it is then kept under its temporary name, which is reported).
    bool finish(bool header_written, const WaveFile& written);

  private:
    void discard();

    std::string target_;  // the file the user named, links resolved
    std::string written_; // the file we write: a temporary beside target_, or target_
    std::FILE* stream_ = nullptr;
    bool finished_ = false;
};

} // namespace trimora
