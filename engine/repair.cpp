/*
 * Checks a wave header for what it misstates and, only when something is found, writes the whole
 * file again through the range writer as a single output that keeps the metadata; repair_findings
 * builds the texts that repair_wave both tests and returns.
 */
#include "engine/repair.h"

#include "engine/cut.h"
#include "engine/failure.h"
#include "engine/range_writer.h"
#include "engine/wave_file.h"

namespace trimora {

std::vector<std::string> repair_findings(const WaveFormat& format) {
    std::vector<std::string> found;
    // Only one data-size finding is made: an unfinished header, announcing 0 bytes, is reported as
    // such rather than as a size that lied.
    if (format.unfinished) {
        found.push_back("the data's size: the header announces 0 bytes; " +
                        std::to_string(format.data_size) + " bytes of whole frames follow");
    } else if (format.sizes_lied) {
        found.push_back("the data's size: the header announces " +
                        std::to_string(format.announced_data_size) + " bytes; " +
                        std::to_string(format.data_size) + " bytes of whole frames are there");
    }
    // The RIFF size counts everything after its own 8-byte id and size field, so a right header
    // has riff_size + 8 equal to the file size; e.g. a 1044-byte file needs 1036.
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
    // Nothing is opened or written when cut_running is false.
    if (!cut_running) return {};
    set_program_name("Trimora"); // the prefix of the engine's messages, as for a cut
    const StreamOwner streams;
    WaveFile input;
    wave_open_read(input, input_path);
    std::vector<std::string> found = repair_findings(input.format);
    // With nothing to mend, the input is closed and the empty list returned, so no output file is
    // made.
    if (found.empty()) {
        close_stream(input.stream);
        return found;
    }
    // Every frame, as one output of the range writer, with the input's metadata.
    RangeJob job;
    RangeOutput& output = job.outputs.emplace_back();
    output.end = input.frame_count;
    output.file = output_path;
    output.options.keep_metadata = true;
    // write_ranges gives one outcome per output, so the single output's outcome is the first and
    // only one.
    const RangeOutcome outcome = write_ranges(input, job).front();
    close_stream(input.stream);
    // The input is closed before a failure is raised, and the failure carries the writer's own
    // error text and kind.
    if (outcome.end == RangeEnd::Failed) throw EngineError(outcome.error, outcome.error_kind);
    return found;
}

} // namespace trimora
