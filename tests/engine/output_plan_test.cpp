// The output plan and the one routine that writes it: the chunks around the data and
// their sizes, the JUNK chunk that aligns the data, RF64 past 4 GiB, and one fmt chunk
// for an input whatever the output keeps.
#include "engine/cut.h"
#include "engine/failure.h"
#include "engine/output_plan.h"
#include "engine/wave_file.h"
#include "tests/support/recording_host.h"
#include "tests/support/wave_builder.h"
#include "tests/support/wave_shapes.h"

#include <gtest/gtest.h>

using namespace trimora;
using namespace trimora::test;
using metadata::chunk_id;
using metadata::OutputChunk;

namespace {

std::uint64_t read64(const Bytes& bytes, std::size_t at) {
    return read32(bytes, at) | static_cast<std::uint64_t>(read32(bytes, at + 4)) << 32;
}

} // namespace

TEST(AligningJunk, DataStartsAtTheWantedPhaseBehindAtLeastAnEmptyChunk) {
    struct Case {
        std::uint64_t data_offset, phase;
        std::optional<std::uint64_t> junk;
    };
    constexpr std::uint64_t B = kAlignBlock;
    for (const Case c : {Case{44, 44, 0}, Case{44, 52, 8}, Case{44, 50, B + 6}, Case{44, 46, B + 2},
                         Case{44, 0, B - 44}, Case{B, B + 100, 100},
                         Case{300, B - 2 + 2 * B, B - 302}, Case{44, 45, std::nullopt}}) {
        SCOPED_TRACE(testing::Message() << c.data_offset << " " << c.phase);
        const auto junk = aligning_junk(c.data_offset, c.phase);
        EXPECT_EQ(junk, c.junk);
        if (junk) {
            EXPECT_EQ((c.data_offset + *junk) % kAlignBlock, c.phase % kAlignBlock);
        }
    }
}

TEST(OutputBytes, ChunksSurroundTheDataAndTheSizesAddUp) {
    const std::vector<OutputChunk> chunks = {{chunk_id("bext"), Bytes(602, 1), false},
                                             {chunk_id("fmt "), {}, false},
                                             {chunk_id("fact"), {}, false},
                                             {chunk_id("LIST"), Bytes(13, 2), false},
                                             {chunk_id("id3 "), Bytes(5, 3), true}};
    const Bytes fmt = test::fmt_body(3, 1, 48000, 4, 32);
    for (const std::optional<std::uint64_t> phase :
         {std::optional<std::uint64_t>{}, std::optional<std::uint64_t>{1234}}) {
        OutputPlan plan{fmt, chunks, 3, phase, false, true};
        const OutputBytes bytes = output_bytes(plan, 1001); // odd data: a pad byte
        const Bytes& h = bytes.header;
        const std::size_t fact_at = 12 + 8 + 602 + 8 + 16;
        EXPECT_EQ(std::string(h.begin() + static_cast<long>(fact_at),
                              h.begin() + static_cast<long>(fact_at) + 4),
                  "fact");
        EXPECT_EQ(read32(h, fact_at + 8), 1001u);
        EXPECT_EQ(read32(h, h.size() - 4), 3003u);
        EXPECT_EQ(read32(h, 4), h.size() + 3003 + bytes.trailer.size() - 8);
        EXPECT_EQ(bytes.trailer, (Bytes{0, 'i', 'd', '3', ' ', 5, 0, 0, 0, 3, 3, 3, 3, 3, 0}));
        if (phase) {
            EXPECT_EQ(h.size() % kAlignBlock, 1234u);
        } else {
            EXPECT_EQ(h.size(), 12u + 610 + 24 + 12 + 22 + 8);
        }

        // Fewer frames written: the same header size, sizes that announce them.
        const OutputBytes shorter = output_bytes(plan, 10);
        EXPECT_EQ(shorter.header.size(), h.size());
        EXPECT_EQ(read32(shorter.header, fact_at + 8), 10u);

        // Without the chunks after the data (no room left for them): the sizes leave them
        // and the pad byte out.
        const OutputBytes cut_short = output_bytes(plan, 1001, false);
        EXPECT_EQ(cut_short.header.size(), h.size());
        EXPECT_TRUE(cut_short.trailer.empty());
        EXPECT_EQ(read32(cut_short.header, 4), h.size() + 3003 - 8);
    }
    // RF64: ds64 first, 32-bit sizes all ones, the true ones in ds64.
    const OutputBytes rf64 = output_bytes({fmt, chunks, 3, std::nullopt, true, true}, 1001);
    EXPECT_EQ(std::string(rf64.header.begin(), rf64.header.begin() + 4), "RF64");
    EXPECT_EQ(read32(rf64.header, 4), 0xFFFFFFFFu);
    EXPECT_EQ(std::string(rf64.header.begin() + 12, rf64.header.begin() + 16), "ds64");
    EXPECT_EQ(read64(rf64.header, 20), rf64.header.size() + 3003 + rf64.trailer.size() - 8);
    EXPECT_EQ(read64(rf64.header, 28), 3003u);
    EXPECT_EQ(read64(rf64.header, 36), 1001u);
    EXPECT_EQ(read32(rf64.header, rf64.header.size() - 4), 0xFFFFFFFFu);
}

namespace {

// The format the reader takes from a file holding just this fmt body and no frames.
WaveFormat format_of(const Bytes& fmt, const TempDir& dir) {
    const std::string path = dir / "format.wav";
    write_file(path, riff({chunk("fmt ", fmt), chunk("data", {})}));
    WaveFile wave;
    wave_open_read(wave, path);
    close_stream(wave.stream);
    return wave.format;
}

// The header of a plain output planned for announced frames, once frames were written.
Bytes header_for(const WaveFormat& format, std::uint64_t announced, std::uint64_t frames) {
    std::vector<std::string> warnings;
    return output_bytes(plan_output(format, {}, 0, announced, {}, warnings), frames).header;
}

} // namespace

TEST(PlainOutput, OtherFormatsKeepTheirFmtChunkAndFloatGetsAFactChunk) {
    TempDir dir;
    RecordingHost host;
    struct Case {
        const char* name;
        Bytes fmt;
        bool fact;
    };
    const Case cases[] = {
        {"24-bit stereo", fmt_body(1, 2, 48000, 6, 24), false},
        {"six channels", fmt_body(1, 6, 48000, 12, 16), false},
        {"float with an odd fmt length", fmt_body(3, 2, 44100, 8, 32, 1), true},
        {"extensible 24-bit", extensible_body(2, 96000, 24, 20, 1, 3), false},
        {"extensible double", extensible_body(1, 44100, 64, 64, 3, 4), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const WaveFormat format = format_of(c.fmt, dir);
        std::vector<Bytes> chunks = {chunk("fmt ", c.fmt)};
        if (c.fact) chunks.push_back(chunk("fact", {7, 0, 0, 0}));
        chunks.push_back(chunk("data", Bytes(7u * format.block_align)));
        Bytes expected = riff(chunks);
        expected.resize(expected.size() - 7u * format.block_align);
        EXPECT_EQ(header_for(format, 7, 7), expected);
        // A cut that ended early keeps the layout; only the sizes follow the frames.
        const Bytes early = header_for(format, 1000, 7);
        EXPECT_EQ(early, expected);
    }
}

TEST(PlainOutput, PastFourGiBTheOutputIsRf64WithExactSizes) {
    TempDir dir;
    RecordingHost host;
    const Bytes float_fmt = fmt_body(3, 2, 48000, 8, 32);
    const Bytes pcm_fmt = fmt_body(1, 2, 44100, 4, 16);
    struct Case {
        Bytes fmt;
        std::uint64_t announced, frames;
    };
    // 2^30 frames of 4 bytes: the canonical header's 32-bit sizes would wrap.
    const Case cases[] = {{pcm_fmt, 1ull << 30, 1ull << 30},
                          {pcm_fmt, 1ull << 30, 5},
                          {float_fmt, 600000000, 600000000},
                          {float_fmt, 1ull << 33, 1ull << 33}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.announced << " " << c.frames);
        const WaveFormat format = format_of(c.fmt, dir);
        const bool fact = format.is_float();
        const std::uint64_t data = c.frames * format.block_align;
        Bytes expected;
        append_tag(expected, "RF64");
        append32(expected, 0xFFFFFFFF);
        append_tag(expected, "WAVE");
        const std::uint64_t header = 12 + 36 + 24 + (fact ? 12 : 0) + 8;
        const Bytes ds64 = chunk("ds64", ds64_body(header + data - 8, data, c.frames));
        const Bytes fmt = chunk("fmt ", c.fmt);
        expected.insert(expected.end(), ds64.begin(), ds64.end());
        expected.insert(expected.end(), fmt.begin(), fmt.end());
        if (fact) {
            const std::uint32_t count =
                c.frames > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<std::uint32_t>(c.frames);
            Bytes body;
            append32(body, count);
            const Bytes fact_chunk = chunk("fact", body);
            expected.insert(expected.end(), fact_chunk.begin(), fact_chunk.end());
        }
        append_tag(expected, "data");
        append32(expected, 0xFFFFFFFF);
        EXPECT_EQ(header_for(format, c.announced, c.frames), expected);
    }
}

TEST(PlainOutput, AnEmptyOutputIsTheCanonicalHeaderAlone) {
    TempDir dir;
    RecordingHost host;
    const Bytes header = header_for(format_of(fmt_body(1, 2, 44100, 4, 16), dir), 0, 0);
    ASSERT_EQ(header.size(), 44u);
    EXPECT_EQ(read32(header, 4), 36u);
    EXPECT_EQ(read32(header, 40), 0u);
}

TEST(OutputFormat, OneFmtChunkWhateverTheOutputKeeps) {
    // The fmt an output announces follows the input alone: -m and --align only add chunks.
    struct Case {
        const char* name;
        Bytes fmt;
        Bytes written; // the fmt body every output carries
    };
    const Case cases[] = {
        // 20 bits in 24-bit samples, tag 1: the bits as stated, in the plain 16-byte body.
        {"24-bit container, 20 valid bits", fmt_body(1, 1, 1000, 3, 20),
         fmt_body(1, 1, 1000, 3, 20)},
        // The classic formats' 18-byte bodies become the plain 16-byte one.
        {"16-bit stereo, 18-byte fmt", fmt_body(1, 2, 1000, 4, 16, 2), fmt_body(1, 2, 1000, 4, 16)},
        {"extensible 24-bit", extensible_body(2, 1000, 24, 20, 1, 3),
         extensible_body(2, 1000, 24, 20, 1, 3)},
        {"float", fmt_body(3, 2, 1000, 8, 32, 2), fmt_body(3, 2, 1000, 8, 32, 2)},
    };
    TempDir dir;
    RecordingHost host;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::uint32_t align = read32(c.fmt, 12) & 0xFFFF;
        write_file(dir / "in.wav",
                   riff({chunk("LIST", text_bytes("INFOICMT\x02\0\0\0ab")), chunk("fmt ", c.fmt),
                         chunk("data", Bytes(3001u * align, 0x21))}));
        for (const OutputOptions options :
             {OutputOptions{false, false}, OutputOptions{true, false}, OutputOptions{false, true},
              OutputOptions{true, true}}) {
            SCOPED_TRACE(testing::Message()
                         << "-m " << options.keep_metadata << ", --align " << options.align);
            cut_running = true;
            cut_section(dir / "in.wav", dir / "out.wav", 1, 3, false, 1, 0, options);
            cut_running = false;
            WaveFile out;
            wave_open_read(out, dir / "out.wav");
            close_stream(out.stream);
            EXPECT_EQ(out.format.fmt_chunk, c.written);
            EXPECT_EQ(out.format.frame_count, 2u);
        }
    }
    // And the plain cut of the classic formats is the canonical 44-byte file.
    write_file(dir / "in.wav", riff({chunk("fmt ", fmt_body(1, 1, 1000, 3, 20)),
                                     chunk("data", Bytes(3001u * 3, 0x21))}));
    cut_running = true;
    cut_section(dir / "in.wav", dir / "out.wav", 1, 3, false, 1, 0);
    cut_running = false;
    EXPECT_EQ(read_file(dir / "out.wav"), riff({chunk("fmt ", fmt_body(1, 1, 1000, 3, 20)),
                                                chunk("data", Bytes(2u * 3, 0x21), -1, false)}));
}
