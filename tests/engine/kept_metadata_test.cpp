// Cuts that keep the input's chunks or align its data: the file on disk after a whole
// cut and after a cancel, read back by the engine's own reader.
#include "engine/cut.h"
#include "engine/failure.h"
#include "engine/metadata.h"
#include "engine/wave_file.h"
#include "tests/support/recording_host.h"
#include "tests/support/wave_builder.h"

#include <gtest/gtest.h>

using namespace trimora;
using namespace trimora::test;

namespace {

// 8-bit mono at 1000 Hz, so a range of an odd number of frames leaves an odd data chunk:
// bext before fmt, an odd LIST INFO before the data and an odd chunk after it.
Bytes tagged_input(std::uint32_t frames) {
    Bytes bext(602, 0);
    bext[metadata::kBextTimeReference] = 0x10;
    bext[metadata::kBextTimeReference + 4] = 0x02; // 0x2'0000'0010
    Bytes pcm(frames);
    for (std::uint32_t i = 0; i < frames; ++i)
        pcm[i] = static_cast<unsigned char>(i * 7 + i / 251);
    return riff({chunk("bext", bext), chunk("fmt ", fmt_body(1, 1, 1000, 1, 8)),
                 chunk("LIST", text_bytes("INFOICMT\x03\0\0\0ab")), chunk("data", pcm),
                 chunk("note", text_bytes("after"))});
}

struct Read {
    WaveFormat format;
    Bytes file;
};

Read read_back(const std::string& path) {
    WaveFile wave;
    wave_open_read(wave, path);
    report_failure(kCloseAllSilently);
    return {wave.format, read_file(path)};
}

std::vector<std::string> ids(const WaveFormat& format) {
    std::vector<std::string> result;
    for (const WaveChunk& c : format.chunks)
        result.push_back(c.id_text());
    return result;
}

Bytes body(const Read& read, const char (&id)[5]) {
    for (const WaveChunk& c : read.format.chunks) {
        if (c.is(id)) {
            const auto at = read.file.begin() + static_cast<std::ptrdiff_t>(c.body_offset());
            return Bytes(at, at + static_cast<std::ptrdiff_t>(c.size));
        }
    }
    return {};
}

} // namespace

TEST(KeptMetadata, WholeAndCancelledCutsAreValidFilesWithTheirChunks) {
    TempDir dir;
    RecordingHost host;
    const Bytes input = tagged_input(300000);
    write_file(dir / "in.wav", input);
    const Read in = read_back(dir / "in.wav");
    for (const bool cancel : {false, true}) {
        SCOPED_TRACE(cancel);
        host.on_status = [cancel](const std::string& text) {
            if (cancel && text == "Processing 40 %") cut_running = false;
        };
        cut_running = true;
        // Frames 1002 to 251001: 250000 frames, an even count; a cancel keeps 100001, an
        // odd one, so the data takes its pad byte.
        cut_section(dir / "in.wav", dir / "out.wav", 1002, 251002, false, 1, 0, {true, false});
        EXPECT_EQ(cut_running, !cancel);
        cut_running = false;

        const Read out = read_back(dir / "out.wav");
        const std::uint64_t frames = cancel ? 100001 : 250000;
        EXPECT_EQ(out.format.frame_count, frames);
        EXPECT_FALSE(out.format.sizes_lied);
        EXPECT_EQ(read32(out.file, 4), out.file.size() - 8);
        EXPECT_EQ(ids(out.format),
                  (std::vector<std::string>{"bext", "fmt ", "LIST", "JUNK", "data", "note"}));
        EXPECT_TRUE(out.format.chunks.back().after_data);
        EXPECT_EQ(out.file.size() % 2, 0u);
        // The same place within a block as the range's first frame in the input.
        EXPECT_EQ(out.format.data_offset % kAlignBlock,
                  (in.format.data_offset + 1002) % kAlignBlock);
        const auto data = out.file.begin() + static_cast<std::ptrdiff_t>(out.format.data_offset);
        const auto range =
            input.begin() + static_cast<std::ptrdiff_t>(in.format.data_offset + 1002);
        EXPECT_TRUE(std::equal(data, data + static_cast<std::ptrdiff_t>(frames), range));
        EXPECT_EQ(read32(body(out, "bext"), metadata::kBextTimeReference), 0x10u + 1002);
        EXPECT_EQ(read32(body(out, "bext"), metadata::kBextTimeReference + 4), 2u);
        EXPECT_EQ(body(out, "LIST"), body(in, "LIST"));
        EXPECT_EQ(body(out, "note"), text_bytes("after"));
    }
    EXPECT_TRUE(host.errors.empty());

    // From an odd frame of 8-bit mono the data cannot be aligned: the cut says so and
    // keeps the metadata all the same.
    cut_running = true;
    cut_section(dir / "in.wav", dir / "out.wav", 1001, 2001, false, 1, 0, {true, false});
    cut_running = false;
    ASSERT_EQ(host.errors.size(), 1u);
    EXPECT_NE(host.errors[0].find("written unaligned"), std::string::npos);
    const Read odd = read_back(dir / "out.wav");
    EXPECT_EQ(ids(odd.format), (std::vector<std::string>{"bext", "fmt ", "LIST", "data", "note"}));
    EXPECT_EQ(odd.format.frame_count, 1000u);
}

TEST(KeptMetadata, AlignAloneWritesOnlyTheFormatAndAJunkChunk) {
    TempDir dir;
    RecordingHost host;
    write_file(dir / "in.wav", wave16(50000, 2, 1000));
    // 16384 frames of 4 bytes are a whole stretch: the plain header's place again.
    for (const std::int32_t start_ms : {0, 1, 1023, 16384}) {
        SCOPED_TRACE(start_ms);
        cut_running = true;
        cut_section(dir / "in.wav", dir / "out.wav", start_ms, 40000, false, 1, 0, {false, true});
        cut_running = false;
        const Read out = read_back(dir / "out.wav");
        const std::uint64_t phase = (44 + static_cast<std::uint64_t>(start_ms) * 4) % kAlignBlock;
        // No JUNK where the plain header already lands the data in place.
        EXPECT_EQ(ids(out.format), phase == 44
                                       ? (std::vector<std::string>{"fmt ", "data"})
                                       : (std::vector<std::string>{"fmt ", "JUNK", "data"}));
        EXPECT_EQ(out.format.data_offset % kAlignBlock, phase);
        EXPECT_EQ(out.format.frame_count, 40000u - static_cast<std::uint64_t>(start_ms));
        const Bytes expected = pcm16(40000 - static_cast<std::uint32_t>(start_ms), 2,
                                     static_cast<std::uint32_t>(start_ms));
        EXPECT_EQ(Bytes(out.file.begin() + static_cast<std::ptrdiff_t>(out.format.data_offset),
                        out.file.end()),
                  expected);
    }
}
