// trimora-cut --info's texts, from hand-made formats.
#include "cli/info.h"
#include "tests/support/strict_json.h"

#include <gtest/gtest.h>

namespace trimora::cli {
namespace {

WaveFormat format(WaveContainer container, std::uint16_t tag, SampleKind kind,
                  std::uint16_t channels, std::uint32_t rate, std::uint16_t bits,
                  std::uint16_t valid_bits, std::uint32_t mask) {
    WaveFormat f;
    f.container = container;
    f.format_tag = tag;
    f.sample_kind = kind;
    f.channels = channels;
    f.sample_rate = rate;
    f.container_bits = bits;
    f.valid_bits = valid_bits;
    // Bytes per frame: 2 channels of 16 bits give 4, and 6 channels of 24 bits give 18.
    f.block_align = static_cast<std::uint16_t>(channels * bits / 8);
    f.channel_mask = mask;
    return f;
}

TEST(InfoFormatLine, NamesContainerSamplesAndSpeakers) {
    using enum WaveContainer;
    using enum SampleKind;
    struct Case {
        WaveFormat format;
        const char* line;
    };
    // As the expected texts show, a mask names the speakers in bit order. With no mask, no names
    // are shown; with mask 0x4 on 3 channels, only C is named and the other two show as "-". Valid
    // bits below the container size read "20-bit ... in 24-bit samples".
    const Case cases[] = {
        {format(Rf64, 0xFFFE, Integer, 6, 48000, 24, 24, 0x3F),
         "RF64, 24-bit integer PCM, 6 channels (L R C LFE Ls Rs), 48000 Hz"},
        // 7.1 with side and back pairs.
        {format(Riff, 0xFFFE, Integer, 8, 48000, 16, 16, 0x63F),
         "RIFF, 16-bit integer PCM, 8 channels (L R C LFE Lrs Rrs Ls Rs), 48000 Hz"},
        {format(Bw64, 3, Float, 1, 96000, 32, 32, 0),
         "BW64, 32-bit float, 1 channel (mono), 96000 Hz"},
        {format(Riff, 1, Integer, 2, 44100, 16, 16, 0),
         "RIFF, 16-bit integer PCM, 2 channels (L R), 44100 Hz"},
        {format(Riff, 0xFFFE, Integer, 2, 48000, 24, 20, 0x3),
         "RIFF, 20-bit integer PCM in 24-bit samples, 2 channels (L R), 48000 Hz"},
        // No mask: the speakers are not known; a mask for fewer channels than there are.
        {format(Riff, 1, Integer, 4, 8000, 8, 8, 0),
         "RIFF, 8-bit integer PCM, 4 channels, 8000 Hz"},
        {format(Riff, 0xFFFE, Float, 3, 48000, 64, 64, 0x4),
         "RIFF, 64-bit float, 3 channels (C - -), 48000 Hz"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(format_line(c.format), c.line);
}

TEST(InfoDuration, MillisecondsAreCutOffNotRounded) {
    // 47999 frames is 0.99997 s: cut off it shows .999, never 1.000.
    EXPECT_EQ(duration_text(47999, 48000), "0:00:00.999");
    EXPECT_EQ(duration_text(48000, 48000), "0:00:01.000");
    // 3723 s is 1 h 2 min 3 s, and the extra 22050 frames are half a second.
    EXPECT_EQ(duration_text(44100ull * 3723 + 22050, 44100), "1:02:03.500");
    // Hours do not wrap at 24: 30 hours print as 30.
    EXPECT_EQ(duration_text(48000ull * 3600 * 30, 48000), "30:00:00.000");
}

// A 16-bit stereo file whose header announced more data than it holds, with bext,
// cue and labels.
struct Sample {
    WaveFormat format = [] {
        WaveFormat f =
            trimora::cli::format(WaveContainer::Riff, 1, SampleKind::Integer, 2, 48000, 16, 16, 0);
        f.data_offset = 1000;
        // 192000 bytes are 48000 frames of 4 bytes, ending at offset 193000, where the LIST chunk
        // begins after the data.
        f.data_size = 192000;
        f.frame_count = 48000;
        f.announced_data_size = 0xFFFFFFFF;
        f.sizes_lied = true;
        f.chunks = {{{'b', 'e', 'x', 't'}, 12, 602, false, false, {}, false},
                    {{'f', 'm', 't', ' '}, 622, 16, false, false, {}, false},
                    {{'d', 'a', 't', 'a'}, 992, 0xFFFFFFFF, false, false, {}, false},
                    {{'L', 'I', 'S', 'T'}, 193000, 31, true, true, {}, false}};
        return f;
    }();
    InfoDetails details = [] {
        InfoDetails d;
        metadata::BextInfo bext;
        bext.originator = "Rec \"A\"";
        bext.date = "2024-05-06";
        bext.time = "13:14:15";
        // 13:14:15 is 47655 s; 47655 times 48000 plus 24000 gives 2287464000, which shows as
        // 13:14:15.500.
        bext.time_reference = 48000ull * (13 * 3600 + 14 * 60 + 15) + 24000;
        bext.version = 1;
        d.bext = bext;
        // Cue point 2 at frame 24000 is half a second in, shown as 0:00:00.500 beside its label.
        d.cue = {{1, 0, 0}, {2, 24000, 24000}};
        d.labels = {{2, "Caf\xE9"}}; // Latin-1, as old tools write: no UTF-8
        return d;
    }();
};

TEST(InfoText, ShowsSizesThatLiedChunksBextAndCuePoints) {
    const Sample s;
    const std::string text = info_text("take.wav", s.format, s.details);
    for (const char* expected : {
             "Format:           RIFF, 16-bit integer PCM, 2 channels (L R), 48000 Hz\n",
             "Length:           0:00:01.000 (48000 frames)\n",
             "Data:             offset 1000, 192000 bytes\n",
             "Header sizes:     wrong: 4294967295 data bytes announced, 192000 bytes of whole "
             "frames used\n",
             "  bext  offset           12  size          602\n",
             "  LIST  offset       193000  size           31  (after the data)  (no pad byte)\n",
             "  Time reference: 13:14:15.500 (2287464000 frames)\n",
             "     2  0:00:00.500  (24000)  Caf\\xe9\n",
         }) {
        EXPECT_NE(text.find(expected), std::string::npos) << expected << "\nin\n" << text;
    }
    WaveFormat honest = s.format;
    honest.sizes_lied = false;
    // With sizes_lied false and empty details, no "Header sizes" line appears.
    EXPECT_EQ(info_text("take.wav", honest, {}).find("Header sizes"), std::string::npos);
}

TEST(InfoJson, EscapesTextsAndCarriesTheSameFacts) {
    const Sample s;
    const std::string json = info_json("a \"b\".wav", s.format, s.details);
    for (const char* expected : {
             "\"file\": \"a \\\"b\\\".wav\"",
             "\"sizes_lied\": true",
             "\"originator\": \"Rec \\\"A\\\"\"",
             "\"time_reference\": 2287464000",
             "\"time_of_day\": \"13:14:15.500\"",
             "\"label\": \"Caf\xEF\xBF\xBD\"",
             "\"id\": \"LIST\"",
         }) {
        EXPECT_NE(json.find(expected), std::string::npos) << expected << "\nin\n" << json;
    }
}

// Texts a file may carry to attack whoever reads the description: terminal escapes,
// control characters, and bytes that only look like UTF-8.
TEST(InfoHostileTexts, JsonStaysValidUtf8AndTheTextShowsControlsEscaped) {
    Sample s;
    s.details.bext->originator = "\x1b]0;owned\x07\x1b[2J";
    s.details.bext->description = "line\nTime reference: fake\x7f\xC2\x9b";
    // 2^63 frames must print as the full unsigned number 9223372036854775808, and its time of day
    // runs past 24 hours rather than wrapping.
    s.details.bext->time_reference = std::uint64_t{1} << 63;
    // Each byte of the encoded surrogate turns into its own U+FFFD, three in all; overlong forms
    // and code points past U+10FFFF are refused the same way.
    s.details.labels = {{1, "surrogate \xED\xA0\x80"},
                        {2, "overlong \xE0\x80\x80, past U+10FFFF \xF4\x90\x80\x80"}};
    const std::string path = "take\x1b[31m.wav";

    const std::string json = info_json(path, s.format, s.details);
    EXPECT_TRUE(test::StrictJson::valid(json)) << json;
    for (const char* expected : {"\"label\": \"surrogate \xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\"",
                                 "\"originator\": \"\\u001b]0;owned\\u0007\\u001b[2J\"",
                                 "\"time_reference\": 9223372036854775808"}) {
        EXPECT_NE(json.find(expected), std::string::npos) << expected << "\nin\n" << json;
    }

    const std::string text = info_text(path, s.format, s.details);
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        // Only newline and bytes from 0x20 up, except 0x7F, may appear; the UTF-8 check below then
        // covers the bytes above 0x7F.
        EXPECT_TRUE(byte == '\n' || (byte >= 0x20 && byte != 0x7F)) << int{byte} << " in\n" << text;
    }
    EXPECT_TRUE(is_valid_utf8(text));
    for (const char* expected : {
             "File:             take\\x1b[31m.wav\n",
             "  Originator:     \\x1b]0;owned\\x07\\x1b[2J\n",
             "  Description:    line\\x0aTime reference: fake\\x7f\\xc2\\x9b\n",
             // 2^63 frames at 48000 Hz, not midnight.
             "  Time reference: 53375995583:39:01.162 (9223372036854775808 frames)\n",
             "  (24000)  overlong \\xe0\\x80\\x80, past U+10FFFF \\xf4\\x90\\x80\\x80\n",
         }) {
        EXPECT_NE(text.find(expected), std::string::npos) << expected << "\nin\n" << text;
    }
}

TEST(StrictJsonReader, TellsJsonFromAlmostJson) {
    for (const char* good :
         {"{}", "[1, -0.5e3, \"a\\u00e9\\ud83d\\ude00\", true, null]", "{\"k\": {\"l\": []}}"})
        EXPECT_TRUE(test::StrictJson::valid(good)) << good;
    // The bad inputs: unclosed, trailing comma, raw control character, lone surrogate escape,
    // surrogate encoded in the bytes, leading zero, missing colon and two top-level values.
    for (const char* bad :
         {"{", "[1,]", "\"\x01\"", "\"\\ud800\"", "\"\xED\xA0\x80\"", "01", "{\"k\" 1}", "[] []"})
        EXPECT_FALSE(test::StrictJson::valid(bad)) << bad;
}

} // namespace
} // namespace trimora::cli
