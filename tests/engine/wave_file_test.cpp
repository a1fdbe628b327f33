/*
 * Checks the wave reader against files built byte by byte: each header case is written to disk,
 * opened with wave_open_read, and must either give the expected frame count and block align or
 * throw an EngineError of the expected kind. A refusal must show exactly one error box carrying
 * the program name and the kind's text. Accepted files leave their stream at the first frame and
 * are closed through report_failure(kCloseAllSilently). After every case, open_streams() must be
 * empty. The frame tests then read frames as words, run past the data into a following chunk, and
 * skip frames both ways.
 */
#include "engine/failure.h"
#include "engine/wave_file.h"
#include "tests/support/recording_host.h"
#include "tests/support/wave_builder.h"
#include "tests/support/wave_shapes.h"

#include <gtest/gtest.h>

using namespace trimora;
using namespace trimora::test;

namespace {

// One file to open and what must come of it; frame_count and block_align are compared only when
// kind is 0.
struct HeaderCase {
    const char* name;
    Bytes file;
    int kind;                  // 0: accepted
    std::uint32_t frame_count; // when accepted
    std::uint32_t block_align;
};

// A PCM fmt chunk of 16-bit samples at 44100 Hz whose block align is two bytes per channel (stereo
// gives 4, mono 2); extra is handed on to fmt_body unchanged.
Bytes fmt16(std::uint16_t channels = 2, std::size_t extra = 0) {
    return chunk("fmt ",
                 fmt_body(1, channels, 44100, static_cast<std::uint16_t>(2 * channels), 16, extra));
}

// The file with the RIFF length a recorder writes before its first frame: 0.
Bytes unfinished(Bytes file) {
    // Bytes 4 to 7 are the RIFF length after the "RIFF" tag; the file is taken by value, so the
    // caller's bytes stay as they were.
    std::fill(file.begin() + 4, file.begin() + 8, 0);
    return file;
}

// Built anew on each call, so every case owns its bytes and can be altered freely.
std::vector<HeaderCase> header_cases() {
    const Bytes ten_frames = pcm16(10, 2);
    // The comment text contains the four letters "data", so a reader that searched the raw bytes
    // for the tag instead of walking chunk by chunk would land inside this LIST chunk.
    Bytes list_with_data_word = chunk("LIST", text_bytes("INFOICMT\x14\0\0\0metadata and data!!"));
    // A RIFF WAVE file whose first chunk is "fact"; its case is refused as kInvalidWaveFile.
    Bytes no_fmt_tag = riff({chunk("fact", {1, 0, 0, 0})});
    // Only the fmt tag, a size of 16 and the two-byte format tag are appended, so the file ends 14
    // bytes short of the announced body; its case expects kReadError, not kInvalidWaveFile.
    Bytes short_fmt = riff({});
    append_tag(short_fmt, "fmt ");
    append32(short_fmt, 16);
    append16(short_fmt, 1);
    // Counts follow from data bytes divided by block align, whole frames only: 43 bytes at 4 per
    // frame give 10, 12 bytes of 24-bit stereo at 6 give 2, and an announced 0xFFFFFFFF over 40
    // real bytes still gives 10.
    return {
        {"canonical", wave16(10), 0, 10, 4},
        {"mono", wave16(7, 1), 0, 7, 2},
        {"fmt with two extension bytes", riff({fmt16(2, 2), chunk("data", ten_frames)}), 0, 10, 4},
        {"fact chunk before data",
         riff({fmt16(), chunk("fact", {10, 0, 0, 0}), chunk("data", ten_frames)}), 0, 10, 4},
        {"LIST before fmt",
         riff({chunk("LIST", text_bytes("INFOabcd")), fmt16(), chunk("data", ten_frames)}), 0, 10,
         4},
        {"odd LIST before fmt with its pad",
         riff({chunk("LIST", text_bytes("INFOabc")), fmt16(), chunk("data", ten_frames)}), 0, 10,
         4},
        {"odd LIST before fmt written without its pad",
         riff(
             {chunk("LIST", text_bytes("INFOabc"), -1, false), fmt16(), chunk("data", ten_frames)}),
         0, 10, 4},
        {"odd chunk after fmt written without its pad",
         riff({fmt16(1), chunk("note", text_bytes("abc"), -1, false), chunk("data", pcm16(10, 1))}),
         0, 10, 2},
        // The next chunk's size starts with a printable byte ('B'), so that "IST" and it
        // would pass for an id after the pad: only its size, which leads nowhere, tells.
        {"odd chunk without its pad before a chunk of a printable size",
         riff({fmt16(1), chunk("note", text_bytes("abc"), -1, false),
               chunk("LIST", text_bytes("INFO" + std::string(62, 'x'))),
               chunk("data", pcm16(10, 1))}),
         0, 10, 2},
        {"odd data chunk without its pad before a chunk of a printable size",
         riff({fmt16(1), chunk("data", Bytes(21), -1, false),
               chunk("LIST", text_bytes("INFO" + std::string(62, 'x')))}),
         0, 10, 2},
        {"JUNK, bext and iXML before fmt",
         riff({chunk("JUNK", Bytes(28)), chunk("bext", Bytes(602)),
               chunk("iXML", text_bytes("<BWFXML/>")), fmt16(), chunk("data", ten_frames)}),
         0, 10, 4},
        {"second LIST before fmt",
         riff({chunk("LIST", text_bytes("INFO")), chunk("LIST", text_bytes("INFO")), fmt16(),
               chunk("data", ten_frames)}),
         0, 10, 4},
        {"the word data inside a comment",
         riff({fmt16(), list_with_data_word, chunk("data", ten_frames)}), 0, 10, 4},
        {"data behind a long bext chunk",
         riff({fmt16(), chunk("bext", Bytes(602)), chunk("data", ten_frames)}), 0, 10, 4},
        {"odd chunk with its pad byte",
         riff({fmt16(), chunk("note", Bytes(3)), chunk("data", ten_frames)}), 0, 10, 4},
        {"trailing chunk after data",
         riff({fmt16(), chunk("data", ten_frames), chunk("LIST", text_bytes("INFOabcd"))}), 0, 10,
         4},
        {"partial frame not counted", riff({fmt16(), chunk("data", Bytes(4 * 10 + 3), -1, false)}),
         0, 10, 4},
        {"data length beyond the file", riff({fmt16(), chunk("data", ten_frames, 0xFFFFFFFF)}), 0,
         10, 4},
        {"data length 0x7FFFF000 from a pipe",
         riff({fmt16(), chunk("data", ten_frames, 0x7FFFF000)}), 0, 10, 4},
        {"8-bit mono", riff({chunk("fmt ", fmt_body(1, 1, 8000, 1, 8)), chunk("data", Bytes(5))}),
         0, 5, 1},
        {"24-bit mono", riff({chunk("fmt ", fmt_body(1, 1, 8000, 3, 24)), chunk("data", Bytes(9))}),
         0, 3, 3},
        {"no data chunk", riff({fmt16()}), kInvalidWaveFile, 0, 0},
        {"chunk past the end of the file", riff({fmt16(), chunk("bext", Bytes(10), 5000)}),
         kInvalidWaveFile, 0, 0},
        {"empty file", {}, kInvalidWaveFile, 0, 0},
        {"ends inside the leading words", Bytes{'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A'},
         kInvalidWaveFile, 0, 0},
        {"no RIFF",
         [] {
             // The first byte of the "RIFF" tag is spoiled, leaving the rest of the valid file in
             // place.
             Bytes b = wave16(1);
             b[0] = 'X';
             return b;
         }(),
         kInvalidWaveFile, 0, 0},
        {"no WAVE",
         [] {
             // Byte 8 starts the "WAVE" form type.
             Bytes b = wave16(1);
             b[8] = 'X';
             return b;
         }(),
         kInvalidWaveFile, 0, 0},
        {"no fmt after WAVE", no_fmt_tag, kInvalidWaveFile, 0, 0},
        {"fmt body cut short", short_fmt, kReadError, 0, 0},
        {"24-bit stereo",
         riff({chunk("fmt ", fmt_body(1, 2, 44100, 6, 24)), chunk("data", Bytes(12))}), 0, 2, 6},
        {"32-bit integer, six channels",
         riff({chunk("fmt ", fmt_body(1, 6, 48000, 24, 32)), chunk("data", Bytes(24 * 3))}), 0, 3,
         24},
        {"32-bit float",
         riff({chunk("fmt ", fmt_body(3, 2, 44100, 8, 32)), chunk("data", Bytes(8))}), 0, 1, 8},
        {"64-bit float with fact",
         riff({chunk("fmt ", fmt_body(3, 1, 44100, 8, 64, 2)), chunk("fact", {2, 0, 0, 0}),
               chunk("data", Bytes(16))}),
         0, 2, 8},
        {"extensible 24-bit PCM",
         riff({chunk("fmt ", extensible_body(2, 48000, 24, 24)), chunk("data", Bytes(60))}), 0, 10,
         6},
        {"extensible 20 valid bits in 24",
         riff({chunk("fmt ", extensible_body(1, 48000, 24, 20)), chunk("data", Bytes(9))}), 0, 3,
         3},
        {"extensible float, eight channels",
         riff({chunk("fmt ", extensible_body(8, 48000, 32, 32, 3)), chunk("data", Bytes(64))}), 0,
         2, 32},
        {"RF64 with its sizes in ds64",
         rf64({chunk("ds64", ds64_body(0, 40, 10)), fmt16(), chunk("data", ten_frames, 0xFFFFFFFF),
               chunk("LIST", text_bytes("INFOabcd"))}),
         0, 10, 4},
        {"BW64",
         rf64({chunk("ds64", ds64_body(0, 40, 10)), fmt16(), chunk("data", ten_frames, 0xFFFFFFFF)},
              "BW64"),
         0, 10, 4},
        {"RF64 whose ds64 announces more than is there",
         rf64({chunk("ds64", ds64_body(0, 1ull << 40, 0)), fmt16(),
               chunk("data", ten_frames, 0xFFFFFFFF)}),
         0, 10, 4},
        {"RF64 without ds64", rf64({fmt16(), chunk("data", ten_frames)}), kInvalidWaveFile, 0, 0},
        {"RF64 with a ds64 too short",
         rf64({chunk("ds64", Bytes(20)), fmt16(), chunk("data", ten_frames)}), kInvalidWaveFile, 0,
         0},
        {"data before fmt", riff({chunk("data", ten_frames), fmt16()}), kInvalidWaveFile, 0, 0},
        {"compressed format",
         riff({chunk("fmt ", fmt_body(2, 2, 44100, 2048, 4, 32)), chunk("data", Bytes(8))}),
         kUnsupportedFormat, 0, 0},
        {"16-bit float",
         riff({chunk("fmt ", fmt_body(3, 1, 44100, 2, 16)), chunk("data", Bytes(8))}),
         kUnsupportedFormat, 0, 0},
        {"extensible of an unknown sub-format",
         riff({chunk("fmt ", extensible_body(2, 44100, 16, 16, 2)), chunk("data", Bytes(8))}),
         kUnsupportedFormat, 0, 0},
        {"extensible with zeros for its GUID",
         riff({chunk("fmt ", fmt_body(0xFFFE, 2, 44100, 4, 16, 24)), chunk("data", Bytes(8))}),
         kUnsupportedFormat, 0, 0},
        {"extensible with more valid bits than its container",
         riff({chunk("fmt ", extensible_body(2, 44100, 16, 24)), chunk("data", Bytes(8))}),
         kUnsupportedFormat, 0, 0},
        {"extensible fmt cut short",
         riff({chunk("fmt ", fmt_body(0xFFFE, 2, 44100, 4, 16, 2)), chunk("data", Bytes(8))}),
         kUnsupportedFormat, 0, 0},
        {"24-bit stereo in 4-byte slots (S24_LE)",
         riff({chunk("fmt ", fmt_body(1, 2, 44100, 8, 24)), chunk("data", Bytes(16))}), 0, 2, 8},
        {"24-bit mono in 4-byte slots",
         riff({chunk("fmt ", fmt_body(1, 1, 44100, 4, 24)), chunk("data", Bytes(16))}), 0, 4, 4},
        {"20 bits in a block align of 4 for two channels",
         riff({chunk("fmt ", fmt_body(1, 2, 44100, 4, 20)), chunk("data", Bytes(16))}),
         kUnsupportedFormat, 0, 0},
        {"12 bits in 16-bit samples",
         riff({chunk("fmt ", fmt_body(1, 2, 44100, 4, 12)), chunk("data", Bytes(16))}), 0, 4, 4},
        {"a-law",
         riff({chunk("fmt ", fmt_body(6, 2, 8000, 2, 8, 2)), chunk("fact", {5, 0, 0, 0}),
               chunk("data", Bytes(10))}),
         0, 5, 2},
        {"mu-law", riff({chunk("fmt ", fmt_body(7, 1, 8000, 1, 8)), chunk("data", Bytes(7))}), 0, 7,
         1},
        {"a-law of 16 bits",
         riff({chunk("fmt ", fmt_body(6, 1, 8000, 2, 16)), chunk("data", Bytes(8))}),
         kUnsupportedFormat, 0, 0},
        {"IMA ADPCM",
         riff({chunk("fmt ", fmt_body(0x11, 1, 8000, 256, 4, 4)), chunk("data", Bytes(512))}),
         kUnsupportedFormat, 0, 0},
        {"fmt of 8 bytes", riff({chunk("fmt ", Bytes(8, 1)), chunk("data", ten_frames)}),
         kInvalidWaveFile, 0, 0},
        // Recordings whose header was never finished, and empty data that stays empty.
        {"unfinished: sizes 0", unfinished(riff({fmt16(), chunk("data", ten_frames, 0)})), 0, 10,
         4},
        {"unfinished: a partial last frame",
         unfinished(riff({fmt16(), chunk("data", Bytes(4 * 10 + 3), 0, false)})), 0, 10, 4},
        {"empty data followed by a chunk",
         unfinished(riff({fmt16(), chunk("data", {}), chunk("LIST", text_bytes("INFOabcd"))})), 0,
         0, 4},
        {"empty data in a file of the length announced",
         riff({fmt16(), chunk("data", {}), Bytes(40)}), 0, 0, 4},
        {"half a sample a frame",
         riff({chunk("fmt ", fmt_body(1, 2, 44100, 3, 16)), chunk("data", Bytes(12))}),
         kUnsupportedFormat, 0, 0},
        {"no channels",
         riff({chunk("fmt ", fmt_body(1, 0, 44100, 4, 16)), chunk("data", Bytes(8))}),
         kUnsupportedFormat, 0, 0},
        {"block align 0",
         riff({chunk("fmt ", fmt_body(1, 2, 44100, 0, 16)), chunk("data", Bytes(12))}),
         kUnsupportedFormat, 0, 0},
        {"sample rate 0", riff({chunk("fmt ", fmt_body(1, 2, 0, 4, 16)), chunk("data", Bytes(12))}),
         kUnsupportedFormat, 0, 0},
    };
}

} // namespace

// Every case writes over the same path and gets its own RecordingHost, so the box count seen is
// that case's alone.
TEST(WaveHeader, AcceptsWhatItCanCutAndRejectsTheRestWithItsKind) {
    TempDir dir;
    for (const HeaderCase& c : header_cases()) {
        SCOPED_TRACE(c.name);
        RecordingHost host;
        const std::string path = dir / "in.wav";
        write_file(path, c.file);
        // The refusal text checked below starts with this name.
        set_program_name("Trimora");
        WaveFile wave;
        int kind = 0;
        // kind stays 0 when the open succeeds; otherwise it holds the kind the thrown EngineError
        // carries.
        try {
            wave_open_read(wave, path);
        } catch (const EngineError& e) {
            kind = e.kind();
        }
        EXPECT_EQ(kind, c.kind);
        if (kind == 0) {
            EXPECT_EQ(wave.frame_count, c.frame_count);
            EXPECT_EQ(wave.block_align, c.block_align);
            // Opening reads no frame, so the counter starts at zero.
            EXPECT_EQ(wave.frames_done, 0u);
            // The stream stands at the first frame.
            EXPECT_EQ(std::ftell(wave.stream), wave.data_start);
            // Closes the accepted file's stream without any message box, so the open-stream check
            // below holds for this case as well.
            report_failure(kCloseAllSilently);
        } else {
            // Exactly one box per refusal: its caption is "Error" and its text is "Trimora: " plus
            // the kind's error text and ".\n".
            ASSERT_EQ(host.boxes.size(), 1u);
            EXPECT_EQ(host.boxes[0].caption, "Error");
            EXPECT_EQ(host.boxes[0].text, std::string("Trimora: ") + error_text(c.kind) + ".\n");
        }
        // A refusal must close whatever the reader had opened before it failed.
        EXPECT_TRUE(open_streams().empty());
    }
}

// The data chunk holds two full frames and half of a third; a LIST chunk follows it in the file.
TEST(WaveFrames, ReadsFrameWordsInFileOrderAndStopsAtTheEndOfTheData) {
    TempDir dir;
    RecordingHost host;
    set_program_name("Trimora");
    const std::string path = dir / "in.wav";
    // Two frames and a half of 16-bit stereo, then a chunk that is not audio.
    Bytes data = pcm16(2, 2);
    data.insert(data.end(), {0x11, 0x22});
    write_file(path, riff({fmt16(), chunk("data", data), chunk("LIST", text_bytes("INFOxxxx"))}));
    WaveFile wave;
    wave_open_read(wave, path);
    ASSERT_EQ(wave.frame_count, 2u);
    for (std::uint32_t f = 0; f < 2; ++f) {
        // A frame comes back as a little-endian word: the left sample is in the low 16 bits and
        // the right sample in the high 16.
        const std::uint32_t word = read_frame(wave);
        EXPECT_EQ(static_cast<std::int16_t>(word & 0xFFFF), test_sample(f, 0));
        EXPECT_EQ(static_cast<std::int16_t>(word >> 16), test_sample(f, 1));
    }
    // The third read goes past frame_count yet still returns the two leftover bytes, and
    // frames_done advances to 3.
    EXPECT_EQ(read_frame(wave), 0x2211u) << "a partial frame comes with its missing bytes zero";
    EXPECT_EQ(wave.frames_done, 3u);
    // The fourth read would start in the LIST chunk, so it throws, writes the read-error status
    // text and closes every open stream.
    EXPECT_THROW(read_frame(wave), EngineError) << "the LIST chunk after the data is no audio";
    EXPECT_EQ(host.statuses.back(), "Trimora: Read Error.\n");
    EXPECT_TRUE(open_streams().empty());
}

// Mono 16-bit samples, so each word read here is one sample and a skip of n moves 2n bytes.
TEST(WaveFrames, SkipMovesByWholeFramesBothWays) {
    TempDir dir;
    RecordingHost host;
    const std::string path = dir / "in.wav";
    write_file(path, wave16(100, 1));
    WaveFile wave;
    wave_open_read(wave, path);
    // Frame 40 is read, then the position is 41; skipping back 11 lands on 30. frames_done counts
    // reads only, so it is 2 after two reads.
    skip_frames(wave, 40);
    EXPECT_EQ(static_cast<std::int16_t>(read_frame(wave)), test_sample(40, 0));
    skip_frames(wave, -11);
    EXPECT_EQ(static_cast<std::int16_t>(read_frame(wave)), test_sample(30, 0));
    EXPECT_EQ(wave.frames_done, 2u);
    // From frame 31, a move of 1000 frames back would seek before the file's start; no error is
    // thrown, and the next read still gets frame 31.
    skip_frames(wave, -1000); // before the file's start: the seek fails, nothing moves
    EXPECT_EQ(static_cast<std::int16_t>(read_frame(wave)), test_sample(31, 0));
    // The file is still open at this point; this closes it silently before the test ends.
    report_failure(kCloseAllSilently);
}
