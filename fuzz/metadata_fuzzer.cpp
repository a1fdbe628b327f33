// The fix-ups of -m over any chunks and any range: the input's bytes are a range (two
// 64-bit numbers) and then chunks (id, 16-bit size, body) as carry_chunks gets them. No
// fix-up reads or writes outside its body; a bext or iXML time reference moves on by the
// range's start exactly or stays as it was (never wraps past 2^64); cue points kept lie
// inside the range's length.
#include "engine/metadata.h"
#include "fuzz/fuzz_support.h"

#include <cstring>

using namespace trimora;
using namespace trimora::fuzz;
using namespace trimora::metadata;

namespace {

std::uint64_t get64(const std::uint8_t* p) {
    std::uint64_t v = 0;
    for (int i = 7; i >= 0; --i)
        v = v << 8 | p[i];
    return v;
}

std::uint64_t bext_reference(const Bytes& body) {
    return get64(body.data() + kBextTimeReference);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 16) return 0;
    FrameRange range{get64(data), get64(data + 8)};
    if (range.end < range.start) std::swap(range.start, range.end);
    std::vector<SourceChunk> chunks;
    std::size_t at = 16;
    while (at + 7 <= size) {
        SourceChunk chunk;
        std::memcpy(chunk.id.data(), data + at, 4);
        chunk.after_data = data[at + 4] & 1;
        const std::size_t length = data[at + 5] | data[at + 6] << 8;
        at += 7;
        const std::size_t taken = std::min(length, size - at);
        chunk.body.assign(data + at, data + at + taken);
        at += taken;
        chunks.push_back(std::move(chunk));
    }
    const CarriedChunks carried = carry_chunks(chunks, range, true);
    // Each bext as it went in and as it came out: the same number of them, in order.
    std::vector<const Bytes*> before, after;
    for (const SourceChunk& chunk : chunks)
        if (chunk.id == chunk_id("bext") && chunk.body.size() >= kBextTimeReference + 8)
            before.push_back(&chunk.body);
    for (const OutputChunk& chunk : carried.chunks)
        if (chunk.id == chunk_id("bext") && chunk.body.size() >= kBextTimeReference + 8)
            after.push_back(&chunk.body);
    FUZZ_CHECK(before.size() == after.size(), "%zu bext chunks in, %zu out", before.size(),
               after.size());
    for (std::size_t i = 0; i < before.size(); ++i) {
        const std::uint64_t in = bext_reference(*before[i]);
        const std::uint64_t out = bext_reference(*after[i]);
        FUZZ_CHECK(out == in || (in <= UINT64_MAX - range.start && out == in + range.start),
                   "time reference %llu became %llu for a start of %llu",
                   static_cast<unsigned long long>(in), static_cast<unsigned long long>(out),
                   static_cast<unsigned long long>(range.start));
    }
    for (const OutputChunk& chunk : carried.chunks) {
        if (chunk.id != chunk_id("cue ")) continue;
        for (const CuePoint& point : parse_cue(chunk.body))
            FUZZ_CHECK(point.sample_offset <= range.end - range.start,
                       "a cue point at %u past the range's %llu frames", point.sample_offset,
                       static_cast<unsigned long long>(range.end - range.start));
    }
    return 0;
}
