// Built with floating-point contraction off: a fused multiply-add rounds once instead of
// twice and changes the truncated result of some samples.
#include "engine/level_change.h"

#include "engine/sample_decoder.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <type_traits>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#endif

namespace trimora {

namespace {

#if defined(__GNUC__)
#define TRIMORA_ALWAYS_INLINE inline __attribute__((always_inline))
#else
#define TRIMORA_ALWAYS_INLINE inline
#endif

#if defined(__GNUC__) && defined(__x86_64__) && defined(__linux__) && !defined(__clang__) &&       \
    !defined(__SANITIZE_ADDRESS__)
#define TRIMORA_VECTOR_CLONES __attribute__((target_clones("arch=x86-64-v4", "avx2", "default")))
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

// ALSA's S24_LE: 24 bits in the low three bytes of a 4-byte slot, the top byte the sign's
// extension, which a changed sample gets again.
struct Signed24In32 {
    static constexpr std::size_t kBytes = 4;
    static constexpr double kMin = -8388608, kMax = 8388607;
    static std::int32_t load(const unsigned char* p) { return Signed24::load(p); }
    static void store(unsigned char* p, std::int32_t v) { Signed32::store(p, v); }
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

// 24-bit samples do not sit in whole machine words, and the compiler's own vectorising of
// their three-byte loads and stores leaves the loop at half the speed of the others. With
// AVX2, eight samples are unpacked with one byte shuffle, changed four to a vector of
// doubles (multiply, then add: the same two roundings as the loop above), clamped as
// integers and packed back. Only where every result fits 32 bits.
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define TRIMORA_S24_AVX2 1
__attribute__((target("avx2"), noinline)) std::uint64_t
change_s24_avx2(unsigned char* bytes, std::uint32_t count, double coefficient, double offset) {
    const __m256i unpack =
        _mm256_setr_epi8(-128, 0, 1, 2, -128, 3, 4, 5, -128, 6, 7, 8, -128, 9, 10, 11, -128, 0, 1,
                         2, -128, 3, 4, 5, -128, 6, 7, 8, -128, 9, 10, 11);
    const __m256i pack =
        _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -128, -128, -128, -128, 0, 1, 2, 4,
                         5, 6, 8, 9, 10, 12, 13, 14, -128, -128, -128, -128);
    const __m256d scale = _mm256_set1_pd(coefficient);
    const __m256d shift = _mm256_set1_pd(offset);
    const __m256i low = _mm256_set1_epi32(-8388608);
    const __m256i high = _mm256_set1_epi32(8388607);
    std::uint64_t clamped = 0;
    std::uint32_t i = 0;
    // Two 16-byte loads at p and p + 12 read 28 bytes for the 24 of eight samples: the
    // last few samples are left to the plain loop.
    for (; i + 10 <= count; i += 8) {
        unsigned char* p = bytes + 3 * std::size_t{i};
        const __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i second = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 12));
        // Each sample into the top three bytes of a 32-bit lane, then shifted down with
        // its sign.
        const __m256i samples =
            _mm256_srai_epi32(_mm256_shuffle_epi8(_mm256_set_m128i(second, first), unpack), 8);
        const __m256d low_half = _mm256_add_pd(
            _mm256_mul_pd(_mm256_cvtepi32_pd(_mm256_castsi256_si128(samples)), scale), shift);
        const __m256d high_half = _mm256_add_pd(
            _mm256_mul_pd(_mm256_cvtepi32_pd(_mm256_extracti128_si256(samples, 1)), scale), shift);
        const __m256i whole =
            _mm256_set_m128i(_mm256_cvttpd_epi32(high_half), _mm256_cvttpd_epi32(low_half));
        const __m256i kept = _mm256_min_epi32(_mm256_max_epi32(whole, low), high);
        const auto same = static_cast<unsigned>(
            _mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpeq_epi32(whole, kept))));
        clamped += 8 - static_cast<unsigned>(__builtin_popcount(same));
        const __m256i packed = _mm256_shuffle_epi8(kept, pack);
        const __m128i out_first = _mm256_castsi256_si128(packed);
        const __m128i out_second = _mm256_extracti128_si256(packed, 1);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(p), out_first);
        const auto first_tail = static_cast<std::uint32_t>(_mm_extract_epi32(out_first, 2));
        std::memcpy(p + 8, &first_tail, 4);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(p + 12), out_second);
        const auto second_tail = static_cast<std::uint32_t>(_mm_extract_epi32(out_second, 2));
        std::memcpy(p + 20, &second_tail, 4);
    }
    return clamped + change_integers_block<Signed24, Results::FitInt32>(
                         bytes + 3 * std::size_t{i}, count - i, coefficient, offset);
}

bool has_avx2() {
    static const bool supported = __builtin_cpu_supports("avx2");
    return supported;
}
#endif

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
#if defined(TRIMORA_S24_AVX2)
        if constexpr (std::is_same_v<Codec, Signed24>) {
            if (fit && has_avx2()) {
                clamped += change_s24_avx2(block, n, coefficient, offset);
                continue;
            }
        }
#endif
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
TRIMORA_VECTOR_CLONES std::uint64_t change_s24_in_32(unsigned char* b, std::size_t n, double c,
                                                     double o) {
    return change_integers<Signed24In32>(b, n, c, o);
}

// G.711: each byte decoded to its 16-bit value, changed as a 16-bit sample is, and
// encoded back; a result past the 16-bit range is clamped and counted like one.
template <std::int16_t (*kDecode)(unsigned char), unsigned char (*kEncode)(std::int16_t)>
std::uint64_t change_g711(unsigned char* b, std::size_t n, double c, double o) {
    std::uint64_t clamped = 0;
    for (std::size_t i = 0; i < n; ++i) {
        unsigned char linear[2];
        Signed16::store(linear, kDecode(b[i]));
        clamped += change_s16(linear, 1, c, o);
        b[i] = kEncode(static_cast<std::int16_t>(Signed16::load(linear)));
    }
    return clamped;
}

TRIMORA_VECTOR_CLONES std::uint64_t change_f32(unsigned char* b, std::size_t n, double c,
                                               double o) {
    return change_floats<float>(b, n, c, o);
}
TRIMORA_VECTOR_CLONES std::uint64_t change_f64(unsigned char* b, std::size_t n, double c,
                                               double o) {
    return change_floats<double>(b, n, c, o);
}

// One kernel per sample coding, with the scale that brings the offset (in 16-bit units)
// to the format's own: 2^(bits - 16) for integers, 1/32768 for float's full scale of 1.
struct Kernel {
    SampleCoding coding;
    double offset_scale;
    std::uint64_t (*run)(unsigned char*, std::size_t, double, double);
};
constexpr Kernel kKernels[] = {
    {SampleCoding::Unsigned8, 1.0 / 256, change_u8},
    {SampleCoding::Signed16, 1.0, change_s16},
    {SampleCoding::Signed24, 256.0, change_s24},
    {SampleCoding::Signed32, 65536.0, change_s32},
    {SampleCoding::Signed24In32, 256.0, change_s24_in_32},
    {SampleCoding::Float32, 1.0 / 32768, change_f32},
    {SampleCoding::Float64, 1.0 / 32768, change_f64},
    {SampleCoding::ALaw, 1.0, change_g711<alaw_to_linear, linear_to_alaw>},
    {SampleCoding::MuLaw, 1.0, change_g711<mulaw_to_linear, linear_to_mulaw>},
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
    const SampleCoding coding = sample_coding(format);
    for (const Kernel& kernel : kKernels) {
        if (kernel.coding == coding)
            return kernel.run(frames, count * format.channels, coefficient,
                              static_cast<double>(offset) * kernel.offset_scale);
    }
    return 0; // the reader takes no other format
}

} // namespace trimora
