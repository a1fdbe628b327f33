#include "engine/repair.h"

#include "engine/cut.h"
#include "engine/failure.h"
#include "engine/wave_file.h"

#include <algorithm>
#include <limits>

namespace trimora {

std::vector<std::string> repair_findings(const WaveFormat& format) {
    std::vector<std::string> found;
    if (format.unfinished) {
        found.push_back("the data's size: the header announces 0 bytes; " +
                        std::to_string(format.data_size) + " bytes of whole frames follow");
    } else if (format.sizes_lied) {
        found.push_back("the data's size: the header announces " +
                        std::to_string(format.announced_data_size) + " bytes; " +
                        std::to_string(format.data_size) + " bytes of whole frames are there");
    }
    if (format.riff_size + 8 != format.file_size) {
        found.push_back("the RIFF length: the header announces " +
                        std::to_string(format.riff_size) + " bytes; " +
                        std::to_string(format.file_size - 8) + " follow");
    }
    for (const WaveChunk& chunk : format.chunks) {
        if (chunk.pad_missing)
            found.push_back("the pad byte after the " + chunk.id_text() + " chunk, left out");
    }
    return found;
}

std::vector<std::string> repair_wave(const std::string& input_path,
                                     const std::string& output_path) {
    set_program_name("Trimora"); // the prefix of the engine's messages, as for a cut
    WaveFormat format;
    {
        const StreamOwner streams;
        WaveFile input;
        wave_open_read(input, input_path);
        format = input.format;
        close_stream(input.stream);
    }
    std::vector<std::string> found = repair_findings(format);
    if (found.empty()) return found;
    // Every frame: an end past the last frame stops there.
    const std::uint64_t whole_ms = format.frame_count * 1000 / format.sample_rate + 1;
    const auto end_ms = static_cast<std::int32_t>(
        std::min<std::uint64_t>(whole_ms, std::numeric_limits<std::int32_t>::max()));
    cut_section(input_path, output_path, 0, end_ms, false, 1.0, 0, {true, false});
    return found;
}

} // namespace trimora
