// Built with floating-point contraction off: a fused multiply-add rounds once instead of
// twice and changes the truncated result of some samples.
#include "engine/level_change.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

namespace trimora {

namespace {

#if defined(__GNUC__)
#define TRIMORA_ALWAYS_INLINE inline __attribute__((always_inline))
#else
#define TRIMORA_ALWAYS_INLINE inline
#endif

#if defined(__GNUC__) && defined(__x86_64__) && defined(__linux__) && !defined(__clang__) &&       \
    !defined(__SANITIZE_ADDRESS__)
#define TRIMORA_VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define TRIMORA_VECTOR_CLONES
#endif

constexpr bool kLittleEndian = std::endian::native == std::endian::little;

// How one sample width is read and written, little-endian whatever the machine. Integer
// codecs give the signed value (8-bit is stored as unsigned + 128).
struct Unsigned8 {
    static constexpr std::size_t kBytes = 1;
    static constexpr double kMin = -128, kMax = 127;
    static std::int32_t load(const unsigned char* p) { return std::int32_t{p[0]} - 128; }
    static void store(unsigned char* p, std::int32_t v) {
        p[0] = static_cast<unsigned char>(v + 128);
    }
};
struct Signed16 {
    static constexpr std::size_t kBytes = 2;
    static constexpr double kMin = -32768, kMax = 32767;
    static std::int32_t load(const unsigned char* p) {
        if constexpr (kLittleEndian) {
            std::int16_t v;
            std::memcpy(&v, p, 2);
            return v;
        }
        return static_cast<std::int16_t>(static_cast<std::uint16_t>(p[0] | p[1] << 8));
    }
    static void store(unsigned char* p, std::int32_t v) {
        if constexpr (kLittleEndian) {
            const auto s = static_cast<std::int16_t>(v);
            std::memcpy(p, &s, 2);
            return;
        }
        p[0] = static_cast<unsigned char>(v);
        p[1] = static_cast<unsigned char>(v >> 8);
    }
};
struct Signed24 {
    static constexpr std::size_t kBytes = 3;
    static constexpr double kMin = -8388608, kMax = 8388607;
    static std::int32_t load(const unsigned char* p) {
        const auto u = static_cast<std::uint32_t>(p[0] | p[1] << 8 | p[2] << 16);
        return static_cast<std::int32_t>(u << 8) >> 8;
    }
    static void store(unsigned char* p, std::int32_t v) {
        p[0] = static_cast<unsigned char>(v);
        p[1] = static_cast<unsigned char>(v >> 8);
        p[2] = static_cast<unsigned char>(v >> 16);
    }
};
struct Signed32 {
    static constexpr std::size_t kBytes = 4;
    static constexpr double kMin = -2147483648.0, kMax = 2147483647.0;
    static std::int32_t load(const unsigned char* p) {
        return static_cast<std::int32_t>(
            static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
            static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24);
    }
    static void store(unsigned char* p, std::int32_t v) {
        if constexpr (kLittleEndian) {
            std::memcpy(p, &v, 4);
            return;
        }
        const auto u = static_cast<std::uint32_t>(v);
        p[0] = static_cast<unsigned char>(u);
        p[1] = static_cast<unsigned char>(u >> 8);
        p[2] = static_cast<unsigned char>(u >> 16);
        p[3] = static_cast<unsigned char>(u >> 24);
    }
};

// Three loops, by what the results can be. Where every result fits a 32-bit integer the
// conversion is defined as it stands and the clamp is done on integers, which vectorises
// best. Otherwise the double is clamped before the conversion, which gives the same
// integer as truncating and then clamping (the limits are integers). With a NaN or
// infinite coefficient a result may be NaN (infinity times 0): it becomes 0.
enum class Results { FitInt32, Finite, MayBeNan };

template <class Codec, Results kResults>
TRIMORA_ALWAYS_INLINE std::uint32_t change_integers_block(unsigned char* bytes, std::uint32_t count,
                                                          double coefficient, double offset) {
    constexpr auto kLow = static_cast<std::int32_t>(Codec::kMin);
    constexpr auto kHigh = static_cast<std::int32_t>(Codec::kMax);
    // A 32-bit count: a 64-bit one keeps the loop from being vectorised.
    std::uint32_t clamped = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        unsigned char* p = bytes + std::size_t{i} * Codec::kBytes;
        double value = static_cast<double>(Codec::load(p)) * coefficient + offset;
        if constexpr (kResults == Results::FitInt32) {
            const auto whole = static_cast<std::int32_t>(value);
            const std::int32_t kept = std::min(std::max(whole, kLow), kHigh);
            clamped += whole != kept;
            Codec::store(p, kept);
        } else {
            if constexpr (kResults == Results::MayBeNan) {
                if (std::isnan(value)) value = 0;
            }
            // Clamped when the integer part leaves the range: -128.5 still truncates to -128.
            clamped += (value <= Codec::kMin - 1) | (value >= Codec::kMax + 1);
            value = std::max(value, Codec::kMin);
            value = std::min(value, Codec::kMax);
            Codec::store(p, static_cast<std::int32_t>(value));
        }
    }
    return clamped;
}

template <class Codec>
TRIMORA_ALWAYS_INLINE std::uint64_t change_integers(unsigned char* bytes, std::size_t count,
                                                    double coefficient, double offset) {
    constexpr std::size_t kBlock = std::size_t{1} << 24;
    // The largest magnitude a sample has is -kMin; a margin below 2^31 keeps the rounding
    // of the product on the safe side.
    const bool fit = std::fabs(coefficient) * -Codec::kMin + std::fabs(offset) < 2147483520.0;
    const bool finite = std::isfinite(coefficient);
    std::uint64_t clamped = 0;
    for (std::size_t done = 0; done < count; done += kBlock) {
        const auto n = static_cast<std::uint32_t>(std::min(kBlock, count - done));
        unsigned char* block = bytes + done * Codec::kBytes;
        if (fit)
            clamped +=
                change_integers_block<Codec, Results::FitInt32>(block, n, coefficient, offset);
        else if (finite)
            clamped += change_integers_block<Codec, Results::Finite>(block, n, coefficient, offset);
        else
            clamped +=
                change_integers_block<Codec, Results::MayBeNan>(block, n, coefficient, offset);
    }
    return clamped;
}

template <class Float>
TRIMORA_ALWAYS_INLINE std::uint64_t change_floats(unsigned char* bytes, std::size_t count,
                                                  double coefficient, double offset) {
    for (std::size_t i = 0; i < count; ++i) {
        Float sample;
        std::memcpy(&sample, bytes + i * sizeof(Float), sizeof(Float));
        sample = static_cast<Float>(static_cast<double>(sample) * coefficient + offset);
        std::memcpy(bytes + i * sizeof(Float), &sample, sizeof(Float));
    }
    return 0;
}

TRIMORA_VECTOR_CLONES std::uint64_t change_u8(unsigned char* b, std::size_t n, double c, double o) {
    return change_integers<Unsigned8>(b, n, c, o);
}
TRIMORA_VECTOR_CLONES std::uint64_t change_s16(unsigned char* b, std::size_t n, double c,
                                               double o) {
    return change_integers<Signed16>(b, n, c, o);
}
TRIMORA_VECTOR_CLONES std::uint64_t change_s24(unsigned char* b, std::size_t n, double c,
                                               double o) {
    return change_integers<Signed24>(b, n, c, o);
}
TRIMORA_VECTOR_CLONES std::uint64_t change_s32(unsigned char* b, std::size_t n, double c,
                                               double o) {
    return change_integers<Signed32>(b, n, c, o);
}
TRIMORA_VECTOR_CLONES std::uint64_t change_f32(unsigned char* b, std::size_t n, double c,
                                               double o) {
    return change_floats<float>(b, n, c, o);
}
TRIMORA_VECTOR_CLONES std::uint64_t change_f64(unsigned char* b, std::size_t n, double c,
                                               double o) {
    return change_floats<double>(b, n, c, o);
}

// One kernel per sample format, with the scale that brings the offset (in 16-bit units)
// to the format's own: 2^(bits - 16) for integers, 1/32768 for float's full scale of 1.
struct Kernel {
    SampleKind kind;
    std::uint16_t container_bits;
    double offset_scale;
    std::uint64_t (*run)(unsigned char*, std::size_t, double, double);
};
constexpr Kernel kKernels[] = {
    {SampleKind::Integer, 8, 1.0 / 256, change_u8},
    {SampleKind::Integer, 16, 1.0, change_s16},
    {SampleKind::Integer, 24, 256.0, change_s24},
    {SampleKind::Integer, 32, 65536.0, change_s32},
    {SampleKind::Float, 32, 1.0 / 32768, change_f32},
    {SampleKind::Float, 64, 1.0 / 32768, change_f64},
};

} // namespace

std::int16_t change_sample_level(std::int16_t sample, double coefficient, std::int32_t offset) {
    unsigned char bytes[2];
    Signed16::store(bytes, sample);
    change_s16(bytes, 1, coefficient, offset);
    return static_cast<std::int16_t>(Signed16::load(bytes));
}

std::uint64_t change_level_of_frames(unsigned char* frames, std::size_t count,
                                     const WaveFormat& format, double coefficient,
                                     std::int32_t offset) {
    for (const Kernel& kernel : kKernels) {
        if (kernel.kind == format.sample_kind && kernel.container_bits == format.container_bits)
            return kernel.run(frames, count * format.channels, coefficient,
                              static_cast<double>(offset) * kernel.offset_scale);
    }
    return 0; // the reader takes no other format
}

} // namespace trimora
