// The split's text sources and command line: a list of times in every syntax the cutter
// takes, a cue sheet as people write them, and the options.
#include "cli/split.h"
#include "cli/split_sources.h"
#include "engine/failure.h"
#include "tests/support/recording_host.h"
#include "tests/support/refusal.h"
#include "tests/support/separator_guard.h"

#include <gtest/gtest.h>

using namespace trimora;
using namespace trimora::cli;
using namespace trimora::test;

namespace {

struct Expected {
    std::int64_t start;
    std::optional<std::int64_t> end;
    std::string title;
    std::string where;
};

// The count is checked first with ASSERT, so the loop never reads past either vector; each field
// that differs is tagged with the mark's index.
void expect_marks(const std::vector<SplitMark>& marks, const std::vector<Expected>& expected) {
    ASSERT_EQ(marks.size(), expected.size());
    for (std::size_t i = 0; i < marks.size(); ++i) {
        EXPECT_EQ(marks[i].start, expected[i].start) << i;
        EXPECT_EQ(marks[i].end, expected[i].end) << i;
        EXPECT_EQ(marks[i].title, expected[i].title) << i;
        EXPECT_EQ(marks[i].where, expected[i].where) << i;
    }
}

} // namespace

TEST(SplitTimesList, EverySyntaxTheCutterTakesAndFrameNumbers) {
    const std::string text = "# concert, 8000 Hz\n"
                             "\n"
                             "0 Opening\n"
                             "1500\tSecond song\r\n"
                             "  0:03 Third: the \"long\" one  \n"
                             "0:00:04.250 35000s Fourth\n"
                             "36000s\n"
                             "0:05.5 \"1999\"\n"
                             "6000 7000\n"
                             "8:00 9:00 \"10 Years\"\n";
    // The tab, the CR and the trailing blanks are not part of any title, but quotes inside an
    // unquoted title are. A quoted "1999" is a title, not a time, and "10 Years" loses its quotes.
    expect_marks(parse_times_list(text, 8000), {{0, {}, "Opening", "line 3"},
                                                {12000, {}, "Second song", "line 4"},
                                                {24000, {}, "Third: the \"long\" one", "line 5"},
                                                {34000, 35000, "Fourth", "line 6"},
                                                {36000, {}, "", "line 7"},
                                                {44000, {}, "1999", "line 8"},
                                                {48000, 56000, "", "line 9"},
                                                {3840000, 4320000, "10 Years", "line 10"}});

    // With the guard in place a comma is read as the decimal mark: 0:01,5 is 1.5 s, which is frame
    // 1500 at 1000 Hz.
    SeparatorGuard comma(',');
    expect_marks(parse_times_list("0:01,5 Komma\n", 1000), {{1500, {}, "Komma", "line 1"}});
}

TEST(SplitTimesList, ABadTimeNamesItsLine) {
    RecordingHost host;
    for (const char* text : {"0\nten minutes\n", "0\n1:xx\n", "0\n-5 before\n", "0\n12s3\n"}) {
        const auto [kind, message] = refusal([&] { parse_times_list(text, 8000); });
        EXPECT_EQ(kind, kInvalidTime) << text;
        EXPECT_EQ(message.rfind("line 2: '", 0), 0u) << message;
    }
}

TEST(SplitCueSheet, TracksFromIndexOneWithTitlesPregapsPassedOver) {
    const std::string sheet = "\xEF\xBB\xBFREM GENRE Jazz\r\n"
                              "PERFORMER \"The Trio\"\r\n"
                              "TITLE \"Live at the Club\"\r\n"
                              "FILE \"concert.wav\" WAVE\r\n"
                              "  TRACK 01 AUDIO\r\n"
                              "    TITLE \"Intro\"\r\n"
                              "    INDEX 01 00:00:00\r\n"
                              "  TRACK 02 AUDIO\r\n"
                              "    TITLE \"Blue: in Green\"\r\n"
                              "    PERFORMER \"Guest\"\r\n"
                              "    PREGAP 00:02:00\r\n"
                              "    INDEX 00 01:58:50\r\n"
                              "    INDEX 01 02:00:37\r\n"
                              "  TRACK 03 AUDIO\r\n"
                              "    TITLE So What\r\n"
                              "    INDEX 00 05:10:00\r\n"
                              "    INDEX 01 05:12:74\r\n";
    // The byte-order mark, the CRLF ends, REM and FILE lines are all taken. A track starts at its
    // INDEX 01, so PREGAP and INDEX 00 are passed over and where names the INDEX 01 line. Times
    // are minutes:seconds:cd-frames, so 02:00:37 is 120 s plus 37 cd frames.
    const std::vector<SplitMark> marks = parse_cue_sheet(sheet, 44100);
    // 75 cd frames a second: one is 588 frames at 44100 Hz.
    expect_marks(marks, {{0, {}, "Intro", "line 7"},
                         {(120 * 75 + 37) * 588, {}, "Blue: in Green", "line 13"},
                         {(312 * 75 + 74) * 588, {}, "So What", "line 17"}});
    // A track without its own PERFORMER takes the sheet's; a track that has one keeps it.
    EXPECT_EQ(marks[0].performer, "The Trio");
    EXPECT_EQ(marks[1].performer, "Guest");
    // At 48000 Hz one cd frame is 640 frames, so 00:01:00 is frame 48000; a sheet with no FILE
    // line is taken as well.
    EXPECT_EQ(parse_cue_sheet("TRACK 01 AUDIO\nINDEX 01 00:01:00\n", 48000)[0].start, 48000);

    RecordingHost host;
    // A track with no INDEX 01 is named at its TRACK line. 61 seconds, cd frame 75, a hex prefix
    // and a fourth field are invalid times. A second FILE is an invalid parameter, named at its
    // own line.
    const struct {
        const char* sheet;
        int kind;
        const char* starts;
    } bad[] = {
        {"TRACK 01 AUDIO\n  INDEX 00 00:00:00\nTRACK 02 AUDIO\n  INDEX 01 00:03:00\n", kInvalidTime,
         "line 1: the track has no INDEX 01"},
        {"TRACK 01 AUDIO\n  INDEX 01 00:61:00\n", kInvalidTime, "line 2: '00:61:00'"},
        {"TRACK 01 AUDIO\n  INDEX 01 00:01:75\n", kInvalidTime, "line 2: '00:01:75'"},
        {"FILE a.wav WAVE\nTRACK 01 AUDIO\nINDEX 01 00:00:00\nFILE b.wav WAVE\n", kInvalidParameter,
         "line 4: a second FILE"},
        {"TRACK 01 AUDIO\n  INDEX 01 0x1:00:00\n", kInvalidTime, "line 2: '0x1:00:00'"},
        {"TRACK 01 AUDIO\n  INDEX 01 1:00:00:00\n", kInvalidTime, "line 2: '1:00:00:00'"},
    };
    // rfind at 0 tests that the message begins with the expected text; whatever follows it is
    // free.
    for (const auto& c : bad) {
        const auto [kind, message] = refusal([&] { parse_cue_sheet(c.sheet, 44100); });
        EXPECT_EQ(kind, c.kind) << c.sheet;
        EXPECT_EQ(message.rfind(c.starts, 0), 0u) << message;
    }
}

TEST(SplitCueSheet, NumbersPastSixtyFourBitsAreRefusedNotWrapped) {
    RecordingHost host;
    // At 1411200 Hz this index's frame passes 2^63: it used to wrap to a frame below 0.
    const std::string sheet = "TRACK 01 AUDIO\nINDEX 01 00:00:00\nTRACK 02 AUDIO\n"
                              "INDEX 01 854015929:20:23\n";
    // The same index is refused at 1411200 Hz and accepted at 44100 Hz, so the refusal depends on
    // the frame number at the given rate, not on the text alone.
    const auto [kind, message] = refusal([&] { parse_cue_sheet(sheet, 1411200); });
    EXPECT_EQ(kind, kInvalidTime);
    EXPECT_EQ(message.rfind("line 4: '854015929:20:23' lies beyond", 0), 0u) << message;
    // The same index at 44100 Hz is a frame 64 bits hold, exactly.
    const std::int64_t cd_frames = (854015929ll * 60 + 20) * 75 + 23;
    EXPECT_EQ(parse_cue_sheet(sheet, 44100)[1].start, cd_frames * 588);
    for (const char* index : {"99999999999999999999:00:00", "00:99999999999999999999:00"}) {
        const auto [big_kind, big] = refusal([&] {
            parse_cue_sheet(std::string("TRACK 01 AUDIO\nINDEX 01 ") + index + "\n", 44100);
        });
        EXPECT_EQ(big_kind, kInvalidTime) << index;
        EXPECT_EQ(big.rfind("line 2: '", 0), 0u) << big;
    }
}

TEST(SplitTimesList, EveryTextFormReadsAlikeAndOthersAreRefusedByLine) {
    // The reference reading: LF line ends and UTF-8 text, with Größe written as its UTF-8 bytes.
    const std::vector<SplitMark> lf = parse_times_list("0 Eins\n1000 Gr\xC3\xB6\xC3\x9F"
                                                       "e\n",
                                                       1000);
    // UTF-16LE of Latin-1 text: each byte and a zero.
    std::string utf16le = "\xFF\xFE";
    for (const char c : std::string("0 Eins\r\n1000 Gr\xF6\xDF"
                                    "e"))
        utf16le += {c, '\0'};
    // Bare CR ends, a UTF-8 byte-order mark with CRLF ends, and UTF-16LE with its mark must each
    // give the same starts and titles as the reference.
    for (const std::string& text : {std::string("0 Eins\r1000 Gr\xC3\xB6\xC3\x9F"
                                                "e"),
                                    std::string("\xEF\xBB\xBF"
                                                "0 Eins\r\n1000 Gr\xC3\xB6\xC3\x9F"
                                                "e\r\n"),
                                    utf16le}) {
        const std::vector<SplitMark> marks = parse_times_list(text, 1000);
        ASSERT_EQ(marks.size(), lf.size()) << text;
        for (std::size_t i = 0; i < marks.size(); ++i) {
            EXPECT_EQ(marks[i].start, lf[i].start);
            EXPECT_EQ(marks[i].title, lf[i].title);
        }
    }
    RecordingHost host;
    // Refused: a NUL inside a line (the length 10 keeps it in the string), a lone Latin-1 byte
    // that is not UTF-8, and NUL bytes alone. The message names a line and must carry no NUL from
    // the text.
    for (const std::string& text : {std::string("0\n1000\0 x\n", 10),
                                    std::string("0\n1000 Caf\xE9\n"), std::string("0\0\n\0", 4)}) {
        const auto [kind, message] = refusal([&] { parse_times_list(text, 1000); });
        EXPECT_EQ(kind, kInvalidTime);
        EXPECT_EQ(message.rfind("line ", 0), 0u) << message;
        EXPECT_EQ(message.find('\0'), std::string::npos);
    }
}

TEST(SplitCommandLine, OptionsAndTheirMistakes) {
    // A --split anywhere, or --split=value, makes the split command. After -- it is only a file
    // name, and four plain arguments are the ordinary cut.
    EXPECT_TRUE(is_split_command({"--split", "t.txt", "in.wav", "%n.wav"}));
    EXPECT_TRUE(is_split_command({"in.wav", "--split=markers", "%n.wav"}));
    EXPECT_FALSE(is_split_command({"--", "--split", "in.wav", "%n.wav"}));
    EXPECT_FALSE(is_split_command({"in.wav", "out.wav", "0", "1"}));

    // -c 0.5 sets the coefficient and turns level change on, while the offset stays 0. -y and
    // --dry-run are separate flags, and the last two words are the input and the output pattern.
    const auto ok = parse_split_arguments({"--split", "silence:-40:500", "--snap", "20", "-c",
                                           "0.5", "-y", "--dry-run", "in.wav", "%2n.wav"});
    ASSERT_TRUE(ok.options);
    EXPECT_EQ(ok.options->source, "silence:-40:500");
    EXPECT_EQ(ok.options->snap_ms, 20);
    EXPECT_TRUE(ok.options->change_level);
    EXPECT_EQ(ok.options->coefficient, 0.5);
    EXPECT_EQ(ok.options->offset, 0);
    EXPECT_TRUE(ok.options->dry_run && ok.options->yes);
    EXPECT_EQ(ok.options->input, "in.wav");
    EXPECT_EQ(ok.options->pattern, "%2n.wav");

    const struct {
        std::vector<std::string> args;
        int status;
    } bad[] = {
        {{"--split", "t.txt", "in.wav"}, kInvalidSyntax},
        {{"--split"}, kInvalidSyntax},
        {{"--split", "t.txt", "in.wav", "%n.wav", "extra"}, kTooManyArguments},
        {{"--split", "t.txt", "--frobnicate", "in.wav", "%n.wav"}, kInvalidSyntax},
        {{"--split", "t.txt", "--snap", "-3", "in.wav", "%n.wav"}, kInvalidParameter},
        {{"--split", "t.txt", "-c", "nan", "in.wav", "%n.wav"}, kInvalidParameter},
    };
    // The status tells a missing or unknown word (syntax) apart from a word too many and from a
    // bad value such as a negative snap or a NaN coefficient.
    for (const auto& c : bad) {
        const auto parsed = parse_split_arguments(c.args);
        ASSERT_TRUE(parsed.error) << c.args.back();
        EXPECT_EQ(parsed.error->status, c.status) << c.args.back();
    }
    // 3723.5 s is 1 h 2 min 3.5 s: the hours are unpadded, the minutes and seconds take two digits
    // and the milliseconds three.
    EXPECT_EQ(frame_time_text(44100 * 3723 + 22050, 44100), "1:02:03.500");
}
