#pragma once
// The level change on the file's own samples: each becomes sample * coefficient plus the
// offset (given in 16-bit units and scaled to the sample's width), computed in double.
// Integer samples keep the integer part toward zero, clamped to their range; float
// samples are stored at their width unclamped.
#include "engine/wave_format.h"

#include <cstddef>
#include <cstdint>

namespace trimora {

// The level change of an output: every sample times coefficient plus offset.
struct LevelChange {
    bool on = false;
    double coefficient = 1.0;
    std::int32_t offset = 0;
};

// One 16-bit sample: the integer part of sample * coefficient + offset, clamped to
// -32768..32767 (NaN gives 0).
std::int16_t change_sample_level(std::int16_t sample, double coefficient, std::int32_t offset);

// The same over count frames of the given format, in file order, in place. Returns how
// many integer samples were clamped.
std::uint64_t change_level_of_frames(unsigned char* frames, std::size_t count,
                                     const WaveFormat& format, double coefficient,
                                     std::int32_t offset);

} // namespace trimora
