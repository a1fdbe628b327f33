#pragma once
// The level change: each 16-bit half of a frame word becomes the integer part of
// sample * coefficient + offset, stored as its low 16 bits (no clamping: 40000 wraps to
// -25536).
#include <cstdint>

namespace trimora {

std::int16_t change_sample_level(std::int16_t sample, double coefficient, std::int32_t offset);
std::uint32_t change_frame_level(std::uint32_t frame, double coefficient, std::int32_t offset);
// The same over count frames of block_align bytes each, in file order, in place.
void change_level_of_frames(unsigned char* frames, std::uint32_t count, std::uint32_t block_align,
                            double coefficient, std::int32_t offset);

} // namespace trimora
