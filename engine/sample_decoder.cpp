/*
 * Turns wave sample bytes into doubles at full scale 1 and converts G.711 codes to and from 16-bit
 * linear values. sample_coding picks one coding from the format, and decode_samples runs a single
 * loop for it over the interleaved samples. The a-law and mu-law decoders fill 256-entry tables on
 * first use, which both decode_samples and the *_to_linear functions read; the encoders compute
 * their codes directly.
 */
#include "engine/sample_decoder.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace trimora {

namespace {

constexpr std::uint16_t kTagPcm = 1;

std::uint32_t le32(const unsigned char* b) {
    // Assembled from little-endian bytes, so the host's byte order does not matter.
    return static_cast<std::uint32_t>(b[0]) | static_cast<std::uint32_t>(b[1]) << 8 |
           static_cast<std::uint32_t>(b[2]) << 16 | static_cast<std::uint32_t>(b[3]) << 24;
}

// A sign-extended integer of bytes bytes (1 to 4) in the top of a 32-bit word.
std::int32_t top_aligned(const unsigned char* b, std::uint32_t bytes) {
    std::uint32_t word = 0;
    for (std::uint32_t i = 0; i < bytes; ++i)
        word |= static_cast<std::uint32_t>(b[i]) << (8 * (4 - bytes + i));
    return static_cast<std::int32_t>(word);
}

// The segment a magnitude falls in: the first whose end it does not pass.
int segment(int magnitude, const std::array<int, 8>& ends) {
    for (int s = 0; s < 8; ++s)
        if (magnitude <= ends[static_cast<std::size_t>(s)]) return s;
    // 8 means past every end; the encoders then give their largest code.
    return 8;
}

template <class Decode> std::array<std::int16_t, 256> table_of(Decode decode) {
    std::array<std::int16_t, 256> table{};
    for (int code = 0; code < 256; ++code)
        table[static_cast<std::size_t>(code)] = decode(static_cast<unsigned char>(code));
    return table;
}

std::int16_t alaw_decode(unsigned char code) {
    const int bits = code ^ 0x55;
    int value = (bits & 0x0F) << 4;
    const int seg = (bits & 0x70) >> 4;
    value += seg == 0 ? 8 : 0x108;
    // e.g. code 0xD5: bits 0x80, segment 0, value 8, sign bit set, so +8.
    if (seg > 1) value <<= seg - 1;
    return static_cast<std::int16_t>(bits & 0x80 ? value : -value);
}

std::int16_t mulaw_decode(unsigned char code) {
    const int bits = ~code & 0xFF;
    // e.g. code 0xFF: bits 0, value 0x84 << 0, so 0x84 - 0x84 = 0.
    const int value = (((bits & 0x0F) << 3) + 0x84) << ((bits & 0x70) >> 4);
    return static_cast<std::int16_t>(bits & 0x80 ? 0x84 - value : value - 0x84);
}

const std::array<std::int16_t, 256>& alaw_table() {
    // A function-local static, built once on the first call; the language makes its initialisation
    // safe from several threads.
    static const std::array<std::int16_t, 256> table = table_of(alaw_decode);
    return table;
}
const std::array<std::int16_t, 256>& mulaw_table() {
    static const std::array<std::int16_t, 256> table = table_of(mulaw_decode);
    return table;
}

} // namespace

SampleCoding sample_coding(const WaveFormat& format) {
    // G.711 kinds are chosen before container widths, and a float of any width but 32 or 64 is
    // Unknown.
    if (format.sample_kind == SampleKind::ALaw) return SampleCoding::ALaw;
    if (format.sample_kind == SampleKind::MuLaw) return SampleCoding::MuLaw;
    if (format.is_float()) {
        if (format.container_bits == 32) return SampleCoding::Float32;
        if (format.container_bits == 64) return SampleCoding::Float64;
        return SampleCoding::Unknown;
    }
    switch (format.container_bits) {
    case 8:
        return SampleCoding::Unsigned8;
    case 16:
        return SampleCoding::Signed16;
    case 24:
        return SampleCoding::Signed24;
    case 32:
        // Only tag 1 with 24 valid bits reads 4-byte slots as 24-bit; any other 32-bit integer is
        // Signed32.
        return format.format_tag == kTagPcm && format.valid_bits == 24 ? SampleCoding::Signed24In32
                                                                       : SampleCoding::Signed32;
    default:
        return SampleCoding::Unknown;
    }
}

void decode_samples(const unsigned char* bytes, std::size_t frames, const WaveFormat& format,
                    double* samples) {
    // bytes must hold n samples of the coding's size, and samples must have room for n doubles.
    const std::size_t n = frames * format.channels;
    // One loop per coding, so the choice is made once and each loop can be vectorised.
    const auto each = [&](std::size_t size, auto&& decode) {
        for (std::size_t i = 0; i < n; ++i)
            samples[i] = decode(bytes + i * size);
    };
    constexpr double kTop = 2147483648.0; // 2^31: integers are decoded top-aligned
    switch (sample_coding(format)) {
    case SampleCoding::Unsigned8:
        // e.g. 0 gives -1, 128 gives 0 and 255 gives 127/128.
        each(1, [](const unsigned char* b) { return (b[0] - 128.0) / 128.0; });
        break;
    case SampleCoding::Signed16:
        each(2, [](const unsigned char* b) { return top_aligned(b, 2) / kTop; });
        break;
    case SampleCoding::Signed24:
        each(3, [](const unsigned char* b) { return top_aligned(b, 3) / kTop; });
        break;
    case SampleCoding::Signed32:
        each(4, [](const unsigned char* b) { return top_aligned(b, 4) / kTop; });
        break;
    case SampleCoding::Signed24In32:
        // Reads only the low three bytes of each slot and ignores the top one.
        each(4, [](const unsigned char* b) { return top_aligned(b, 3) / kTop; });
        break;
    case SampleCoding::Float32:
        each(4, [](const unsigned char* b) {
            float value;
            const std::uint32_t word = le32(b);
            std::memcpy(&value, &word, sizeof value);
            return static_cast<double>(value);
        });
        break;
    case SampleCoding::Float64:
        each(8, [](const unsigned char* b) {
            double value;
            const std::uint64_t word =
                static_cast<std::uint64_t>(le32(b)) | static_cast<std::uint64_t>(le32(b + 4)) << 32;
            std::memcpy(&value, &word, sizeof value);
            return value;
        });
        break;
    case SampleCoding::ALaw:
        each(1, [&table = alaw_table()](const unsigned char* b) { return table[b[0]] / 32768.0; });
        break;
    case SampleCoding::MuLaw:
        each(1, [&table = mulaw_table()](const unsigned char* b) { return table[b[0]] / 32768.0; });
        break;
    case SampleCoding::Unknown:
        // An unknown coding fills all n values with 0.
        std::fill(samples, samples + n, 0.0);
        break;
    }
}

std::int16_t alaw_to_linear(unsigned char code) {
    return alaw_table()[code];
}

std::int16_t mulaw_to_linear(unsigned char code) {
    return mulaw_table()[code];
}

// The encoders quantise as the reference telephone codecs do: a-law from 13 bits, mu-law
// from 14, so a decoded code encodes back to itself.
unsigned char linear_to_alaw(std::int16_t value) {
    static constexpr std::array<int, 8> kEnds = {0x1F,  0x3F,  0x7F,  0xFF,
                                                 0x1FF, 0x3FF, 0x7FF, 0xFFF};
    // Dropping the low 3 bits leaves a 13-bit magnitude. Negatives take -v - 1 and the mask
    // without the sign bit; e.g. 0 and 8 both encode to 0xD5, the code that decodes to 8.
    int magnitude = value >> 3;
    int mask = 0xD5;
    if (magnitude < 0) {
        mask = 0x55;
        magnitude = -magnitude - 1;
    }
    const int seg = segment(magnitude, kEnds);
    if (seg >= 8) return static_cast<unsigned char>(0x7F ^ mask);
    // Segments 0 and 1 share a step of 2; above them, each segment doubles the step.
    const int quant = (seg < 2 ? magnitude >> 1 : magnitude >> seg) & 0x0F;
    return static_cast<unsigned char>((seg << 4 | quant) ^ mask);
}

unsigned char linear_to_mulaw(std::int16_t value) {
    static constexpr std::array<int, 8> kEnds = {0x3F,  0x7F,  0xFF,  0x1FF,
                                                 0x3FF, 0x7FF, 0xFFF, 0x1FFF};
    // Dropping the low 2 bits leaves a 14-bit magnitude.
    int magnitude = value >> 2;
    int mask = 0xFF;
    if (magnitude < 0) {
        magnitude = -magnitude;
        mask = 0x7F;
    }
    // e.g. 32767 gives 8191, clamped to 8159, plus 33 is 8192, past every end, so code 0x80 comes
    // out, which decodes to 32124; 0 gives 33, segment 0, code 0xFF, which decodes to 0.
    magnitude = std::min(magnitude, 8159) + (0x84 >> 2);
    const int seg = segment(magnitude, kEnds);
    if (seg >= 8) return static_cast<unsigned char>(0x7F ^ mask);
    return static_cast<unsigned char>((seg << 4 | ((magnitude >> (seg + 1)) & 0x0F)) ^ mask);
}

} // namespace trimora
