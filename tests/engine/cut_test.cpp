#include "engine/cut.h"
#include "engine/failure.h"
#include "engine/level_change.h"
#include "engine/wave_file.h"
#include "tests/support/recording_host.h"
#include "tests/support/wave_builder.h"
#include "tests/support/wave_shapes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <sys/stat.h>

using namespace trimora;
using namespace trimora::test;

namespace {

struct CutResult {
    int kind = 0;         // the failure's kind, 0 when none
    bool running = false; // cut_running after the call: the cut ran to its end
};

CutResult run_cut(const std::string& in, const std::string& out, std::int32_t start_ms,
                  std::int32_t end_ms, bool change_level = false, double coefficient = 1,
                  std::int32_t offset = 0) {
    CutResult result;
    cut_running = true;
    try {
        cut_section(in, out, start_ms, end_ms, change_level, coefficient, offset);
    } catch (const EngineError& e) {
        result.kind = e.kind();
    }
    result.running = cut_running;
    cut_running = false;
    return result;
}

// The frames of a 16-bit test file, as the file stores them.
Bytes frames_of(std::uint32_t first, std::uint32_t count, std::uint16_t channels = 2) {
    return pcm16(count, channels, first);
}

Bytes data_of(const Bytes& file) {
    return Bytes(file.begin() + 44, file.end());
}

} // namespace

TEST(RoundHalfUp, HalvesGoUp) {
    const std::pair<double, std::int64_t> cases[] = {
        {2.5, 3}, {-2.5, -2}, {-2.6, -3}, {44.1, 44}, {220.5, 221}, {0.49999, 0}, {-0.5, 0}};
    for (const auto& [value, expected] : cases)
        EXPECT_EQ(round_half_up(value), expected) << value;
    EXPECT_EQ(round_half_up(NAN), 0);
    EXPECT_EQ(round_half_up(1e300), INT64_MAX);
}

TEST(RoundHalfUp, MillisecondsBecomeFramesExactly) {
    const std::tuple<std::int64_t, std::uint32_t, std::int64_t> cases[] = {
        {1000, 44100, 44100},
        {2000, 44100, 88200},
        {1, 44100, 44},
        {10, 22050, 221},
        {-10, 22050, -220},
        {-1, 44100, -44},
        {2147483647, 1048576, 2251799812637},
        {-2147483648LL, 1048576, -2251799813685},
        {1, 500, 1},
        {3, 500, 2}};
    for (const auto& [ms, rate, frame] : cases) {
        EXPECT_EQ(ms_to_frame(ms, rate), frame) << ms << " ms at " << rate;
        // The floating-point rounding of the same product agrees.
        EXPECT_EQ(round_half_up(static_cast<double>(ms) * rate * 0.001), frame);
    }
}

TEST(LevelChange, WrapsTruncatesAndAddsTheOffset) {
    struct Case {
        double coefficient;
        std::int32_t offset;
        std::int16_t sample, expected;
    };
    const Case cases[] = {
        {2, 0, 20000, -25536},
        {0.5, 0, -3, -1},
        {0.5, 0, 3, 1},
        {1.5, -10, 1000, 1490},
        {1, 0, -32768, -32768},
        {-1, 0, -32768, -32768},
        {0, 7, 1234, 7},
        {1e10, 0, 3, static_cast<std::int16_t>(30000000000LL & 0xFFFF)},
        {1e300, 0, 1, 0} /* a multiple of 2^16 */,
        {INFINITY, 0, 1, 0},
        {NAN, 0, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.coefficient << " " << c.offset << " " << c.sample);
        EXPECT_EQ(change_sample_level(c.sample, c.coefficient, c.offset), c.expected);
        // Every frame layout gives the same per-sample result.
        for (std::uint32_t align : {1u, 2u, 3u, 4u}) {
            unsigned char frame[4] = {
                static_cast<unsigned char>(c.sample), static_cast<unsigned char>(c.sample >> 8),
                static_cast<unsigned char>(c.sample), static_cast<unsigned char>(c.sample >> 8)};
            alignas(4) unsigned char bytes[4];
            std::memcpy(bytes, frame, 4);
            change_level_of_frames(bytes, 1, align, c.coefficient, c.offset);
            const std::uint32_t word = change_frame_level(
                frame[0] | (align > 1 ? frame[1] << 8 : 0) | (align > 2 ? frame[2] << 16 : 0) |
                    (align > 3 ? frame[3] << 24 : 0),
                c.coefficient, c.offset);
            for (std::uint32_t b = 0; b < align; ++b)
                EXPECT_EQ(bytes[b], static_cast<unsigned char>(word >> (8 * b)))
                    << "align " << align;
        }
    }
}

TEST(LevelChange, BlockPathAgreesWithTheSampleFormula) {
    std::mt19937 random(7);
    std::vector<std::int16_t> samples(4099);
    for (auto& s : samples)
        s = static_cast<std::int16_t>(random());
    for (double coefficient : {0.1, 0.7071, 1.0, 1.3333333, 3.9, -2.5, 65537.25, 1e6}) {
        for (std::int32_t offset : {0, -10, 12345, -70000}) {
            std::vector<std::int16_t> changed = samples;
            change_level_of_frames(reinterpret_cast<unsigned char*>(changed.data()),
                                   static_cast<std::uint32_t>(changed.size() / 2), 4, coefficient,
                                   offset);
            for (std::size_t i = 0; i + 1 < samples.size(); ++i) {
                const double value = static_cast<double>(samples[i]) * coefficient + offset;
                const auto expected = static_cast<std::int16_t>(
                    static_cast<std::int64_t>(std::trunc(value)) & 0xFFFF);
                ASSERT_EQ(changed[i], expected)
                    << coefficient << " " << offset << " " << samples[i];
            }
        }
    }
}

class CutTest : public testing::Test {
  protected:
    void SetUp() override { write_file(input, wave16(200000, 2, 44100)); }
    void TearDown() override { EXPECT_TRUE(open_streams().empty()); }

    TempDir dir;
    RecordingHost host;
    std::string input = dir / "in.wav";
    std::string output = dir / "out.wav";
};

TEST_F(CutTest, CopiesTheFramesOfTheRangeUnderACanonicalHeader) {
    const CutResult r = run_cut(input, output, 1000, 2000);
    EXPECT_EQ(r.kind, 0);
    EXPECT_TRUE(r.running);
    const Bytes out = read_file(output);
    ASSERT_EQ(out.size(), 44u + 44100 * 4);
    const Bytes canonical = wave16(44100);
    EXPECT_EQ(Bytes(out.begin(), out.begin() + 44),
              Bytes(canonical.begin(), canonical.begin() + 44));
    EXPECT_EQ(data_of(out), frames_of(44100, 44100));
    EXPECT_EQ(host.statuses, std::vector<std::string>{"Processing 00 %"});
    EXPECT_TRUE(host.boxes.empty());
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"in.wav", "out.wav"}));
}

TEST_F(CutTest, RangeEndsAreClippedToTheInput) {
    struct Case {
        std::int32_t start_ms, end_ms;
        std::uint32_t first, count;
    };
    // 200000 frames are 4535.147 ms: an end of 4535 rounds below the end, 4536 past it.
    const Case cases[] = {{0, 4536, 0, 200000},          {0, 1000000, 0, 200000},
                          {3000, 100000, 132300, 67700}, {1, 1, 44, 0},
                          {4535, 4536, 199994, 6},       {4535, 4535, 199994, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.start_ms << ".." << c.end_ms);
        const CutResult r = run_cut(input, output, c.start_ms, c.end_ms);
        EXPECT_EQ(r.kind, 0);
        EXPECT_TRUE(r.running);
        const Bytes out = read_file(output);
        EXPECT_EQ(read32(out, 40), c.count * 4);
        EXPECT_EQ(data_of(out), frames_of(c.first, c.count));
    }
}

TEST_F(CutTest, RefusedRangesLeaveTheOutputAsItWas) {
    write_file(output, {'o', 'l', 'd'});
    struct Case {
        std::int32_t start_ms, end_ms;
        int kind;
        std::string status; // empty: none
    };
    const std::string refused = std::string("Trimora: ") + error_text(kInvalidTime) + ".\n";
    const Case cases[] = {
        {2000, 1000, kInvalidTime, ""}, // end before start: refused before opening
        {-1, 1000, kInvalidTime, refused},
        {4600, 5000, kInvalidTime, refused},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.start_ms << ".." << c.end_ms);
        host.statuses.clear();
        host.boxes.clear();
        const CutResult r = run_cut(input, output, c.start_ms, c.end_ms);
        EXPECT_EQ(r.kind, c.kind);
        EXPECT_EQ(read_file(output), (Bytes{'o', 'l', 'd'}));
        EXPECT_EQ(dir.names(), (std::vector<std::string>{"in.wav", "out.wav"}));
        ASSERT_FALSE(host.boxes.empty());
        EXPECT_EQ(host.boxes.back().caption, "Error");
        if (!c.status.empty()) {
            EXPECT_EQ(host.statuses, std::vector<std::string>{c.status});
        } else {
            EXPECT_EQ(host.boxes.back().text, "End must be greater than Start");
            EXPECT_EQ(host.boxes.size(), 1u) << "refused before the overwrite question";
        }
    }
}

TEST_F(CutTest, BadInputsFailWithTheirKindAndTouchNothing) {
    write_file(output, {'o', 'l', 'd'});
    write_file(dir / "adpcm.wav",
               riff({chunk("fmt ", fmt_body(2, 2, 44100, 2048, 4, 32)), chunk("data", Bytes(8))}));
    write_file(dir / "text.wav", text_bytes("not a wave file at all"));
    const std::pair<std::string, int> cases[] = {
        {dir / "missing", kTerminatedDueToErrors},
        {dir / "adpcm.wav", kUnsupportedFormat},
        {dir / "text.wav", kInvalidWaveFile},
    };
    for (const auto& [path, kind] : cases) {
        SCOPED_TRACE(path);
        EXPECT_EQ(run_cut(path, output, 0, 1000).kind, kind);
        EXPECT_EQ(read_file(output), (Bytes{'o', 'l', 'd'}));
    }
    EXPECT_EQ(dir.names(),
              (std::vector<std::string>{"adpcm.wav", "in.wav", "out.wav", "text.wav"}));
    EXPECT_FALSE(std::filesystem::exists(dir / "new.wav"));
    EXPECT_EQ(run_cut(dir / "missing", dir / "new.wav", 0, 1000).kind, kTerminatedDueToErrors);
    EXPECT_FALSE(std::filesystem::exists(dir / "new.wav")) << "no empty file is left behind";
}

TEST_F(CutTest, TheInputIsNeverItsOwnOutput) {
    std::filesystem::create_symlink(input, dir / "link.wav");
    std::filesystem::create_hard_link(input, dir / "hard.wav");
    const Bytes before = read_file(input);
    for (const std::string& out :
         {input, dir / "link.wav", dir / "hard.wav", dir.path().string() + "/./in.wav"}) {
        SCOPED_TRACE(out);
        host.boxes.clear();
        EXPECT_EQ(run_cut(input, out, 0, 1000).kind, kInvalidParameter);
        ASSERT_EQ(host.boxes.size(), 1u) << "refused before the overwrite question";
        EXPECT_EQ(host.boxes[0].caption, "Error");
    }
    // The input named without its extension is found as in.wav, and refused as well.
    EXPECT_EQ(run_cut(dir / "in", input, 0, 1000).kind, kInvalidParameter);
    EXPECT_EQ(read_file(input), before);
}

TEST_F(CutTest, AsksBeforeReplacingAndKeepsTheFileOnNo) {
    write_file(output, {'o', 'l', 'd'});
    chmod(output.c_str(), 0640);
    host.answer = MessageAnswer::No;
    CutResult r = run_cut(input, output, 0, 10);
    EXPECT_EQ(r.kind, 0);
    EXPECT_FALSE(r.running);
    ASSERT_EQ(host.boxes.size(), 1u);
    EXPECT_EQ(host.boxes[0].text, output + " already exists\nReplace it ?");
    EXPECT_EQ(host.boxes[0].caption, "Warning");
    EXPECT_EQ(host.boxes[0].buttons, MessageButtons::YesNo);
    EXPECT_EQ(read_file(output), (Bytes{'o', 'l', 'd'}));

    host.answer = MessageAnswer::Yes;
    r = run_cut(input, output, 0, 10);
    EXPECT_TRUE(r.running);
    EXPECT_EQ(data_of(read_file(output)), frames_of(0, 441));
    EXPECT_EQ(std::filesystem::status(output).permissions() & std::filesystem::perms::all,
              std::filesystem::perms(0640))
        << "the replaced file keeps its permissions";
}

TEST_F(CutTest, ReplacesTheTargetOfALinkNotTheLink) {
    write_file(dir / "target.wav", {'o', 'l', 'd'});
    std::filesystem::create_symlink(dir / "target.wav", dir / "link.wav");
    EXPECT_TRUE(run_cut(input, dir / "link.wav", 0, 10).running);
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "link.wav"));
    EXPECT_EQ(data_of(read_file(dir / "target.wav")), frames_of(0, 441));
}

TEST(CutProgress, ShowsEachNewPercentageAtEveryHundredThousandFrames) {
    TempDir dir;
    RecordingHost host;
    write_file(dir / "in.wav", wave16(250000, 1, 1000));
    EXPECT_TRUE(run_cut(dir / "in.wav", dir / "out.wav", 0, 250000).running);
    EXPECT_EQ(host.statuses,
              (std::vector<std::string>{"Processing 00 %", "Processing 40 %", "Processing 80 %"}));
    // 2.5 million frames: the percentage changes at every step but 0, 4, 8, ...
    write_file(dir / "in.wav", wave16(2500000, 1, 1000));
    host.statuses.clear();
    EXPECT_TRUE(run_cut(dir / "in.wav", dir / "out.wav", 0, 2500000).running);
    EXPECT_EQ(host.statuses.size(), 25u);
    EXPECT_EQ(host.statuses[1], "Processing 04 %");
    EXPECT_EQ(host.statuses.back(), "Processing 96 %");
}

TEST(CutCancel, StopsAfterTheFrameOfTheProgressTextAndKeepsAValidFile) {
    TempDir dir;
    RecordingHost host;
    write_file(dir / "in.wav", wave16(250000, 2, 1000));
    for (bool level : {false, true}) {
        SCOPED_TRACE(level);
        host.statuses.clear();
        host.on_status = [](const std::string& text) {
            if (text == "Processing 40 %") cut_running = false; // a second press of Go
        };
        const CutResult r = run_cut(dir / "in.wav", dir / "out.wav", 0, 250000, level, 1, 0);
        EXPECT_EQ(r.kind, 0);
        EXPECT_FALSE(r.running);
        EXPECT_EQ(host.statuses, (std::vector<std::string>{"Processing 00 %", "Processing 40 %"}));
        const Bytes out = read_file(dir / "out.wav");
        EXPECT_EQ(read32(out, 40), 100001u * 4) << "the header says what the file holds";
        EXPECT_EQ(read32(out, 4), 100001u * 4 + 36);
        EXPECT_EQ(data_of(out), frames_of(0, 100001));
    }
    // Cancelled before the cut began (during Normalise's analysis): nothing changes.
    host.on_status = nullptr;
    const Bytes before = read_file(dir / "out.wav");
    const std::size_t statuses = host.statuses.size();
    const std::size_t boxes = host.boxes.size();
    cut_running = false;
    cut_section(dir / "in.wav", dir / "out.wav", 0, 250000, false, 1, 0);
    EXPECT_EQ(read_file(dir / "out.wav"), before);
    EXPECT_EQ(host.statuses.size(), statuses);
    EXPECT_EQ(host.boxes.size(), boxes) << "not even asked";
}

TEST(CutLevel, ChangesEverySampleOrCopiesByteForByte) {
    TempDir dir;
    RecordingHost host;
    for (std::uint16_t channels : {1, 2}) {
        SCOPED_TRACE(channels);
        write_file(dir / "in.wav", wave16(3000, channels, 8000));
        EXPECT_TRUE(run_cut(dir / "in.wav", dir / "plain.wav", 0, 375, false, 3.7, 99).running);
        EXPECT_EQ(data_of(read_file(dir / "plain.wav")), frames_of(0, 3000, channels));

        EXPECT_TRUE(run_cut(dir / "in.wav", dir / "loud.wav", 0, 375, true, 1.5, -10).running);
        Bytes expected;
        for (std::uint32_t f = 0; f < 3000; ++f)
            for (std::uint16_t c = 0; c < channels; ++c)
                append16(expected, static_cast<std::uint16_t>(
                                       change_sample_level(test_sample(f, c), 1.5, -10)));
        EXPECT_EQ(data_of(read_file(dir / "loud.wav")), expected);
    }
}

TEST(CutFailure, AReadFailureMidwayKeepsTheFramesCopiedWithATrueHeader) {
    TempDir dir;
    RecordingHost host;
    const std::string input = dir / "in.wav";
    write_file(input, wave16(300000, 2, 1000));
    // The input shrinks under the cut (another program truncates it) at the second step.
    host.on_status = [&](const std::string& text) {
        if (text == "Processing 33 %") std::filesystem::resize_file(input, 44 + 150000 * 4 + 2);
    };
    const CutResult r = run_cut(input, dir / "out.wav", 0, 300000);
    EXPECT_EQ(r.kind, kReadError);
    const Bytes out = read_file(dir / "out.wav");
    // The half frame at the end is read with its missing bytes zero, then the read fails;
    // the output keeps the whole frames.
    EXPECT_EQ(read32(out, 40), 150001u * 4);
    Bytes expected = frames_of(0, 150000);
    expected.insert(expected.end(),
                    {static_cast<unsigned char>(test_sample(150000, 0)),
                     static_cast<unsigned char>(test_sample(150000, 0) >> 8), 0, 0});
    EXPECT_EQ(data_of(out), expected);
    EXPECT_EQ(host.statuses.back(), "Trimora: Read Error.\n");
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"in.wav", "out.wav"}));
}

TEST(CutFailure, AWriteFailureIsReportedNotHidden) {
    if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full here";
    TempDir dir;
    RecordingHost host;
    write_file(dir / "in.wav", wave16(1000, 2, 1000));
    EXPECT_EQ(run_cut(dir / "in.wav", "/dev/full", 0, 1000).kind, kWriteError);
    EXPECT_EQ(host.statuses.back(), "Trimora: Write Error.\n");
    EXPECT_TRUE(std::filesystem::is_character_file("/dev/full"));
}

TEST(CutHeader, AnnouncesTheInputsOwnChannelCount) {
    // Other readers take the channel count at its word: 24-bit mono must stay mono and
    // 8-bit stereo stereo, whatever the frame size suggests.
    struct Case {
        std::uint16_t channels, block_align, bits;
    };
    const Case cases[] = {{1, 3, 24}, {2, 2, 8}, {1, 2, 16}, {2, 4, 16}, {1, 1, 8}};
    TempDir dir;
    RecordingHost host;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.channels << "x" << c.bits);
        write_file(dir / "in.wav",
                   riff({chunk("fmt ", fmt_body(1, c.channels, 1000, c.block_align, c.bits)),
                         chunk("data", Bytes(1000u * c.block_align, 0x55))}));
        ASSERT_TRUE(run_cut(dir / "in.wav", dir / "out.wav", 100, 300).running);
        const Bytes out = read_file(dir / "out.wav");
        const Bytes expected =
            riff({chunk("fmt ", fmt_body(1, c.channels, 1000, c.block_align, c.bits)),
                  chunk("data", Bytes(200u * c.block_align, 0x55), -1, false)});
        EXPECT_EQ(out, expected);
    }
}

TEST(CutFormats, KeepsTheInputsFormatAndAnnouncesExactlyTheFramesWritten) {
    // Frames of any width travel whole: each byte differs, so a frame cut in the wrong
    // place or a byte lost shows.
    struct Case {
        const char* name;
        Bytes fmt;
        bool fact;
    };
    const Case cases[] = {
        {"24-bit, three channels", fmt_body(1, 3, 1000, 9, 24), false},
        {"extensible float stereo", extensible_body(2, 1000, 32, 32, 3, 3), true},
        {"64-bit float, six channels", fmt_body(3, 6, 1000, 48, 64), true},
    };
    TempDir dir;
    RecordingHost host;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::uint32_t align = read32(c.fmt, 12) & 0xFFFF;
        Bytes frames(250000u * align);
        for (std::size_t i = 0; i < frames.size(); ++i)
            frames[i] = static_cast<unsigned char>(i * 7 + i / 251);
        write_file(dir / "in.wav",
                   riff({chunk("JUNK", Bytes(30)), chunk("fmt ", c.fmt), chunk("data", frames)}));
        const auto expected = [&](std::uint32_t first, std::uint32_t count) {
            std::vector<Bytes> chunks = {chunk("fmt ", c.fmt)};
            if (c.fact) {
                Bytes body;
                append32(body, count);
                chunks.push_back(chunk("fact", body));
            }
            chunks.push_back(chunk("data", Bytes(frames.begin() + first * align,
                                                 frames.begin() + (first + count) * align)));
            return riff(chunks);
        };
        host.on_status = nullptr;
        ASSERT_TRUE(run_cut(dir / "in.wav", dir / "out.wav", 100, 300).running);
        EXPECT_EQ(read_file(dir / "out.wav"), expected(100, 200));

        host.on_status = [](const std::string& text) {
            if (text == "Processing 40 %") cut_running = false;
        };
        EXPECT_FALSE(run_cut(dir / "in.wav", dir / "out.wav", 0, 250000).running);
        EXPECT_EQ(read_file(dir / "out.wav"), expected(0, 100001));
    }
}
