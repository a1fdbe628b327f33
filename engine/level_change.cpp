// Built with floating-point contraction off: a fused multiply-add rounds once instead of
// twice and changes the truncated result of some samples.
#include "engine/level_change.h"

#include "engine/wave_file.h"

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstring>

namespace trimora {

namespace {

// The low 16 bits of the integer part of any double. Casting a double outside the
// target's range is undefined, so large values are reduced exactly with fmod first.
std::int16_t low16_of_integer_part(double value) {
    if (!std::isfinite(value)) return 0;
    const double whole = std::trunc(value);
    const double reduced = std::fabs(whole) < 2147483648.0 ? whole : std::fmod(whole, 65536.0);
    return static_cast<std::int16_t>(static_cast<std::int32_t>(reduced));
}

// True when every 16-bit sample's result fits a 32-bit integer, so a plain truncating
// cast is exact and the loop below can be vectorised.
bool results_fit_int32(double coefficient, std::int32_t offset) {
    return std::fabs(coefficient) * 32768.0 + std::fabs(static_cast<double>(offset)) < 2147483520.0;
}

#if defined(__GNUC__) && defined(__x86_64__) && defined(__linux__) && !defined(__clang__) &&       \
    !defined(__SANITIZE_ADDRESS__)
#define TRIMORA_VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define TRIMORA_VECTOR_CLONES
#endif

TRIMORA_VECTOR_CLONES
void change_samples_in_range(std::int16_t* samples, std::size_t count, double coefficient,
                             double offset) {
    for (std::size_t i = 0; i < count; ++i) {
        const double value = static_cast<double>(samples[i]) * coefficient + offset;
        samples[i] = static_cast<std::int16_t>(static_cast<std::int32_t>(value));
    }
}

void change_samples(std::int16_t* samples, std::size_t count, double coefficient,
                    std::int32_t offset) {
    if (results_fit_int32(coefficient, offset)) {
        change_samples_in_range(samples, count, coefficient, offset);
        return;
    }
    for (std::size_t i = 0; i < count; ++i)
        samples[i] = change_sample_level(samples[i], coefficient, offset);
}

} // namespace

std::int16_t change_sample_level(std::int16_t sample, double coefficient, std::int32_t offset) {
    const double value = static_cast<double>(sample) * coefficient + offset;
    return low16_of_integer_part(value);
}

std::uint32_t change_frame_level(std::uint32_t frame, double coefficient, std::int32_t offset) {
    const auto low = static_cast<std::int16_t>(frame & 0xFFFFu);
    const auto high = static_cast<std::int16_t>(frame >> 16);
    const auto new_low = static_cast<std::uint16_t>(change_sample_level(low, coefficient, offset));
    const auto new_high =
        static_cast<std::uint16_t>(change_sample_level(high, coefficient, offset));
    return static_cast<std::uint32_t>(new_low) | static_cast<std::uint32_t>(new_high) << 16;
}

void change_level_of_frames(unsigned char* frames, std::uint32_t count, std::uint32_t block_align,
                            double coefficient, std::int32_t offset) {
    // 16-bit mono and stereo are whole arrays of samples: the high half of a mono frame
    // word is 0 before and dropped after, so it needs no work.
    if (std::endian::native == std::endian::little && (block_align == 2 || block_align == 4) &&
        reinterpret_cast<std::uintptr_t>(frames) % alignof(std::int16_t) == 0) {
        change_samples(reinterpret_cast<std::int16_t*>(frames),
                       static_cast<std::size_t>(count) * block_align / 2, coefficient, offset);
        return;
    }
    for (std::uint32_t i = 0; i < count; ++i) {
        unsigned char* bytes = frames + static_cast<std::size_t>(i) * block_align;
        const std::uint32_t word =
            change_frame_level(frame_word(bytes, block_align), coefficient, offset);
        for (std::uint32_t b = 0; b < block_align; ++b)
            bytes[b] = static_cast<unsigned char>(word >> (8 * b));
    }
}

} // namespace trimora
