#pragma once
// The one decoder of samples: every format the reader takes becomes doubles at one scale,
// block by block, for every pass that looks at values (the envelope and its suggestion,
// the silence finder, the zero-crossing snap). The level change has kernels of its own
// per format, the fast path, and uses the G.711 codecs below.
#include "engine/wave_format.h"

#include <cstddef>
#include <cstdint>

namespace trimora {

// How the samples of a format lie in their bytes.
enum class SampleCoding {
    Unsigned8, // 8-bit, stored with 128 added
    Signed16,
    Signed24,
    Signed32,
    Signed24In32, // tag 1, 24 bits in 4-byte slots: the low 24 bits, the top byte the sign's
    Float32,
    Float64,
    ALaw, // G.711, one byte a sample
    MuLaw,
    Unknown,
};
SampleCoding sample_coding(const WaveFormat& format);

// frames frames of the format into frames * channels values, interleaved, at full scale 1:
// an integer sample over the largest magnitude of its width (-1 is the most negative
// value), a G.711 sample as its 16-bit linear value over 32768, a float as stored.
void decode_samples(const unsigned char* bytes, std::size_t frames, const WaveFormat& format,
                    double* samples);

// G.711 (a-law and mu-law) to and from 16-bit linear values, as telephone codecs do.
std::int16_t alaw_to_linear(unsigned char code);
std::int16_t mulaw_to_linear(unsigned char code);
unsigned char linear_to_alaw(std::int16_t value);
unsigned char linear_to_mulaw(std::int16_t value);

} // namespace trimora
