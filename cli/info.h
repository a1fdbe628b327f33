#pragma once
// trimora-cut --info: what a user wants to know of a wave file before cutting it, as text
// or as a JSON object for scripts. The texts are made from a WaveFormat and the few chunk
// bodies worth showing, so they can be shown on hand-made values.
#include "engine/metadata.h"
#include "engine/wave_format.h"

#include <cstdint>
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace trimora::cli {

// What the chunks say beyond the format, as the header walk read them.
using InfoDetails = metadata::TakeDetails;

// "RF64, 24-bit integer PCM, 6 channels (L R C LFE Ls Rs), 48000 Hz".
std::string format_line(const WaveFormat& format);
// The speakers of the channels, in order ("L R C LFE Ls Rs"); empty when the file does
// not say and there are more than two.
std::string channel_names(const WaveFormat& format);
// h:mm:ss.mmm of a frame count, the milliseconds cut off, not rounded.
std::string duration_text(std::uint64_t frames, std::uint32_t sample_rate);

std::string info_text(const std::string& path, const WaveFormat& format,
                      const InfoDetails& details);
std::string info_json(const std::string& path, const WaveFormat& format,
                      const InfoDetails& details);

// Prints the information on INPUT to out. Returns the exit status: 0, or the kind of
// the failure (5, 6, 7 for inputs that are no, an unsupported or an unreadable wave file).
int print_info(const std::string& path, bool json, std::FILE* out);

} // namespace trimora::cli
