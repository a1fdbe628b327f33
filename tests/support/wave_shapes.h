#pragma once
// The wave shapes beyond the canonical file: extensible fmt bodies and RF64 containers,
// built byte by byte like the rest of wave_builder.h.
#include "tests/support/wave_builder.h"

namespace trimora::test {

inline void append64(Bytes& bytes, std::uint64_t value) {
    append32(bytes, static_cast<std::uint32_t>(value));
    append32(bytes, static_cast<std::uint32_t>(value >> 32));
}

// A WAVE_FORMAT_EXTENSIBLE fmt body; sub_tag 1 is the PCM GUID, 3 the float one.
inline Bytes extensible_body(std::uint16_t channels, std::uint32_t rate, std::uint16_t bits,
                             std::uint16_t valid_bits, std::uint16_t sub_tag = 1,
                             std::uint32_t mask = 0) {
    const auto align = static_cast<std::uint16_t>(channels * bits / 8);
    Bytes bytes = fmt_body(0xFFFE, channels, rate, align, bits);
    append16(bytes, 22);
    append16(bytes, valid_bits);
    append32(bytes, mask);
    append16(bytes, sub_tag);
    const unsigned char tail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                    0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
    bytes.insert(bytes.end(), tail, tail + 14);
    return bytes;
}

// The body of a ds64 chunk: 64-bit RIFF size, data size and frame count, no table.
inline Bytes ds64_body(std::uint64_t riff_size, std::uint64_t data_size, std::uint64_t frames) {
    Bytes bytes;
    append64(bytes, riff_size);
    append64(bytes, data_size);
    append64(bytes, frames);
    append32(bytes, 0);
    return bytes;
}

// "RF64" (or "BW64"), 0xFFFFFFFF, "WAVE", then the chunks as given (ds64 first, as the
// caller builds it).
inline Bytes rf64(const std::vector<Bytes>& chunks, const char* container = "RF64") {
    Bytes bytes;
    append_tag(bytes, container);
    append32(bytes, 0xFFFFFFFFu);
    append_tag(bytes, "WAVE");
    for (const Bytes& c : chunks)
        bytes.insert(bytes.end(), c.begin(), c.end());
    return bytes;
}

} // namespace trimora::test
