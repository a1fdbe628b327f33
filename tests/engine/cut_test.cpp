/*
 * Tests the cut of a frame range from a wave file into a new one, and the level change it can
 * apply, through cut_section, change_level_of_frames, change_sample_level and the rounding
 * helpers. run_cut raises the shared cut_running flag before each cut and reads it back
 * afterwards, so a host callback that clears it in mid-cut shows up as a cut that stopped. A
 * RecordingHost keeps the progress texts and message boxes the engine shows. Outputs are checked
 * byte for byte against frames built by the test helpers, and level changes against put_sample and
 * get_sample, which are written here apart from the engine.
 */
#include "engine/cut.h"
#include "engine/envelope.h"
#include "engine/failure.h"
#include "engine/level_change.h"
#include "engine/wave_file.h"
#include "tests/support/recording_host.h"
#include "tests/support/wave_builder.h"
#include "tests/support/wave_shapes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <random>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace trimora;
using namespace trimora::test;

namespace {

// What one run_cut saw. clipped is the count cut_section returns, and it stays 0 when the call
// throws.
struct CutResult {
    int kind = 0;         // the failure's kind, 0 when none
    bool running = false; // cut_running after the call: the cut ran to its end
    std::uint64_t clipped = 0;
};

// cut_section does nothing while cut_running is false, so the flag is raised first. It is lowered
// again after the call, so that no later cut or direct call starts running on leftover state. A
// thrown EngineError becomes its kind; other exceptions pass through.
CutResult run_cut(const std::string& in, const std::string& out, std::int32_t start_ms,
                  std::int32_t end_ms, bool change_level = false, double coefficient = 1,
                  std::int32_t offset = 0) {
    CutResult result;
    cut_running = true;
    try {
        result.clipped = cut_section(in, out, start_ms, end_ms, change_level, coefficient, offset);
    } catch (const EngineError& e) {
        result.kind = e.kind();
    }
    result.running = cut_running;
    cut_running = false;
    return result;
}

// The frames of a 16-bit test file, as the file stores them.
Bytes frames_of(std::uint32_t first, std::uint32_t count, std::uint16_t channels = 2) {
    // first is the frame's index in the whole input, so frames_of(44100, 44100) is the second
    // second of a 44100 Hz stereo file written by wave16.
    return pcm16(count, channels, first);
}

Bytes data_of(const Bytes& file) {
    // Skips the 44 bytes of a canonical header (12 for RIFF, 24 for the fmt chunk, 8 for the data
    // header), so it suits only outputs that have no other chunks.
    return Bytes(file.begin() + 44, file.end());
}

} // namespace

// Halves go toward plus infinity: 2.5 gives 3 and -2.5 gives -2, while -2.6 still gives -3. NaN
// gives 0, and a value beyond the 64-bit range gives INT64_MAX.
TEST(RoundHalfUp, HalvesGoUp) {
    const std::pair<double, std::int64_t> cases[] = {
        {2.5, 3}, {-2.5, -2}, {-2.6, -3}, {44.1, 44}, {220.5, 221}, {0.49999, 0}, {-0.5, 0}};
    for (const auto& [value, expected] : cases)
        EXPECT_EQ(round_half_up(value), expected) << value;
    EXPECT_EQ(round_half_up(NAN), 0);
    EXPECT_EQ(round_half_up(1e300), INT64_MAX);
}

TEST(RoundHalfUp, MillisecondsBecomeFramesExactly) {
    // Frames are ms * rate / 1000, rounded half up: 10 ms at 22050 Hz is 220.5, so 221, and -10 ms
    // gives -220; 3 ms at 500 Hz is 1.5, so 2. The int32 limits at 2^20 Hz give 2251799812636.672
    // and -2251799813685.248, far beyond 32 bits.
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

namespace {

// A plain format for the level tests: tag 3 for float and 1 for integer, container and valid bits
// equal, and block_align set to the bytes of one frame.
WaveFormat sample_format(SampleKind kind, std::uint16_t bits, std::uint16_t channels = 1) {
    WaveFormat format;
    format.sample_kind = kind;
    format.format_tag = kind == SampleKind::Float ? 3 : 1;
    format.container_bits = bits;
    format.valid_bits = bits;
    format.channels = channels;
    format.block_align = static_cast<std::uint16_t>(channels * bits / 8);
    return format;
}

// Samples as the file stores them, written and read here independently of the engine.
void put_sample(unsigned char* p, SampleKind kind, std::uint16_t bits, double value) {
    if (kind == SampleKind::Float) {
        if (bits == 32) {
            const auto f = static_cast<float>(value);
            std::memcpy(p, &f, 4);
        } else {
            std::memcpy(p, &value, 8);
        }
        return;
    }
    auto v = static_cast<std::int64_t>(value);
    if (bits == 8) v += 128;
    for (int b = 0; b < bits / 8; ++b)
        p[b] = static_cast<unsigned char>(static_cast<std::uint64_t>(v) >> (8 * b));
}

// The bytes are gathered little-endian, then sign-extended by flipping the sign bit and
// subtracting it: the 24-bit 0xFFFFF9 flips to 0x7FFFF9, which is 8388601, and less 8388608 that
// is -7.
double get_sample(const unsigned char* p, SampleKind kind, std::uint16_t bits) {
    if (kind == SampleKind::Float) {
        if (bits == 32) {
            float f;
            std::memcpy(&f, p, 4);
            return f;
        }
        double d;
        std::memcpy(&d, p, 8);
        return d;
    }
    std::uint64_t u = 0;
    for (int b = 0; b < bits / 8; ++b)
        u |= std::uint64_t{p[b]} << (8 * b);
    if (bits == 8) return static_cast<double>(static_cast<std::int64_t>(u) - 128);
    const std::uint64_t sign = std::uint64_t{1} << (bits - 1);
    return static_cast<double>(static_cast<std::int64_t>(u ^ sign) -
                               static_cast<std::int64_t>(sign));
}

} // namespace

TEST(LevelChange, ClampsTruncatesAndScalesTheOffsetInEveryFormat) {
    constexpr auto I = SampleKind::Integer;
    constexpr auto F = SampleKind::Float;
    struct Case {
        SampleKind kind;
        std::uint16_t bits;
        double coefficient;
        std::int32_t offset; // in 16-bit units
        double sample, expected;
        bool clamped;
    };
    // The offset is scaled from 16-bit units to the sample's width before the sum is truncated
    // toward zero and clamped. At 24 bits -10 becomes -2560, so 1000 gives -1560; at 32 bits 3
    // becomes 196608, so 100000 gives 296608. 0.5 times -3 is -1.5, which truncates to -1. -1
    // times -32768 clamps to 32767.
    const Case cases[] = {
        // 8-bit is stored with 128 added: silence (0x80) stays silence.
        {I, 8, 0.5, 0, 0, 0, false},
        {I, 8, 0.5, 0, -128, -64, false},
        {I, 8, 2, 0, 100, 127, true},
        {I, 8, 2, 0, -100, -128, true},
        {I, 8, 1, 256, 5, 6, false},  // one 8-bit step is 256 in 16-bit units
        {I, 8, 1, 255, 5, 5, false},  // 5.996 truncates
        {I, 8, 1, -255, 5, 4, false}, // 4.004 truncates
        // 16-bit: today's results inside the range; clamped, not wrapped, outside it.
        {I, 16, 0.5, 0, -3, -1, false},
        {I, 16, 0.5, 0, 3, 1, false},
        {I, 16, 1.5, -10, 1000, 1490, false},
        {I, 16, 1, 0, -32768, -32768, false},
        {I, 16, 2, 0, 20000, 32767, true},
        {I, 16, 2, 0, -20000, -32768, true},
        {I, 16, -1, 0, -32768, 32767, true},
        {I, 16, 1, 1, 32767, 32767, true},
        {I, 16, 0, 7, 1234, 7, false},
        {I, 16, 1e10, 0, 3, 32767, true},
        {I, 16, INFINITY, 0, -1, -32768, true},
        {I, 16, NAN, 0, 1, 0, false},
        // 24-bit: the whole sample, not two 16-bit halves of a frame word.
        {I, 24, 0.5, 0, 4000000, 2000000, false},
        {I, 24, 1, -10, 1000, -1560, false},
        {I, 24, 1, 1, 8388607, 8388607, true},
        {I, 24, 2, 0, -5000000, -8388608, true},
        {I, 24, -0.5, 0, -7, 3, false},
        {I, 32, 1.5, 0, 1073741824, 1610612736, false},
        {I, 32, 2, 0, 1073741824, 2147483647, true},
        {I, 32, -1, 0, -2147483648.0, 2147483647, true},
        {I, 32, 0.5, 0, -7, -3, false},
        {I, 32, 1, 3, 100000, 296608, false},
        // Float: full scale is 1, 32768 in 16-bit units; nothing is clamped.
        {F, 32, 2, 16384, 0.5, 1.5, false},
        {F, 32, 4, 0, -0.75, -3, false},
        {F, 64, -1, 0, 0.25, -0.25, false},
        {F, 64, 1, -8192, 0.125, -0.125, false},
        {F, 64, 1e300, 0, 1e10, INFINITY, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.kind == I ? "int" : "float") << c.bits << " x"
                                        << c.coefficient << " +" << c.offset << " on " << c.sample);
        // Three channels, the sample in the middle one between two that stay silent
        // unless the offset moves them: every channel of the frame is changed alike.
        const WaveFormat format = sample_format(c.kind, c.bits, 3);
        const std::size_t width = c.bits / 8;
        std::vector<unsigned char> frame(3 * width);
        put_sample(frame.data(), c.kind, c.bits, 0);
        put_sample(frame.data() + width, c.kind, c.bits, c.sample);
        put_sample(frame.data() + 2 * width, c.kind, c.bits, 0);
        std::vector<unsigned char> silence(width);
        put_sample(silence.data(), c.kind, c.bits, 0);
        // The same change applied to one silent sample on its own. The buffer is changed in place,
        // so afterwards it is what each outer channel must hold, and its count is the clamps the
        // offset causes on silence, which the frame counts twice.
        const std::uint64_t silence_clamped = change_level_of_frames(
            silence.data(), 1, sample_format(c.kind, c.bits), c.coefficient, c.offset);
        const std::uint64_t clamped =
            change_level_of_frames(frame.data(), 1, format, c.coefficient, c.offset);
        EXPECT_EQ(get_sample(frame.data() + width, c.kind, c.bits), c.expected);
        // The middle sample's clamp, if it has one, plus the two outer channels' clamps.
        EXPECT_EQ(clamped, (c.clamped ? 1u : 0u) + 2 * silence_clamped);
        EXPECT_EQ(Bytes(frame.begin(), frame.begin() + width), silence);
        EXPECT_EQ(Bytes(frame.begin() + 2 * width, frame.end()), silence);
        // The one-sample 16-bit function must agree with the frame path.
        if (c.kind == I && c.bits == 16) {
            EXPECT_EQ(
                change_sample_level(static_cast<std::int16_t>(c.sample), c.coefficient, c.offset),
                c.expected);
        }
    }
}

TEST(LevelChange, S24InFourByteSlotsKeepsTheSignInTheTopByteAndG711CodesRoundTrip) {
    // ALSA's S24_LE: the low three bytes hold the sample, the top one its sign's extension,
    // whatever stood there before.
    WaveFormat slots = sample_format(SampleKind::Integer, 32);
    slots.valid_bits = 24;
    struct Case {
        Bytes before;
        double coefficient;
        std::int32_t offset;
        Bytes after;
        std::uint64_t clamped;
    };
    // 4000000 is 0x3D0900 and halves to 0x1E8480. 0xB44B40 is negative; doubled, it passes
    // -8388608 and clamps to 0x800000, with top byte 0xFF. The stray 0x12 is ignored: the sample
    // 16 plus one 16-bit step (256 here) is 272, 0x110, and the top byte is rewritten as 0.
    const Case cases[] = {
        {{0x00, 0x09, 0x3D, 0x00}, 0.5, 0, {0x80, 0x84, 0x1E, 0x00}, 0},  // 4000000 -> 2000000
        {{0xF9, 0xFF, 0xFF, 0xFF}, -0.5, 0, {0x03, 0x00, 0x00, 0x00}, 0}, // -7 -> 3
        {{0x40, 0x4B, 0xB4, 0xFF}, 2, 0, {0x00, 0x00, 0x80, 0xFF}, 1},    // clamped
        {{0x10, 0x00, 0x00, 0x12}, 1, 1, {0x10, 0x01, 0x00, 0x00}, 0},    // a stray top byte
    };
    for (const Case& c : cases) {
        Bytes sample = c.before;
        EXPECT_EQ(change_level_of_frames(sample.data(), 1, slots, c.coefficient, c.offset),
                  c.clamped);
        EXPECT_EQ(sample, c.after);
    }

    // Unchanged, every a-law code comes back as it was, and every mu-law code but the
    // negative zero (0x7F), which comes back as the positive one.
    for (const SampleKind kind : {SampleKind::ALaw, SampleKind::MuLaw}) {
        WaveFormat g711 = sample_format(kind, 8);
        g711.format_tag = kind == SampleKind::ALaw ? 6 : 7;
        Bytes codes(256);
        for (int i = 0; i < 256; ++i)
            codes[static_cast<std::size_t>(i)] = static_cast<unsigned char>(i);
        Bytes expected = codes;
        if (kind == SampleKind::MuLaw) expected[0x7F] = 0xFF;
        // Coefficient 1 and offset 0 still take each code through the change, so this checks all
        // 256 codes; the second call works on the codes the first one left.
        EXPECT_EQ(change_level_of_frames(codes.data(), 256, g711, 1, 0), 0u);
        EXPECT_EQ(codes, expected);
        // Twice as loud: the loudest codes clamp at the 16-bit range.
        EXPECT_GT(change_level_of_frames(codes.data(), 256, g711, 2, 0), 0u);
    }
}

TEST(LevelChange, BlockPathAgreesWithADoubleComputationOnEverySample) {
    constexpr auto I = SampleKind::Integer;
    constexpr auto F = SampleKind::Float;
    const std::pair<SampleKind, std::uint16_t> formats[] = {{I, 8},  {I, 16}, {I, 24},
                                                            {I, 32}, {F, 32}, {F, 64}};
    // A fixed seed keeps the samples the same on every run. Integers are drawn whole inside the
    // full range; floats go up to twice full scale.
    std::mt19937 random(7);
    for (const auto& [kind, bits] : formats) {
        const WaveFormat format = sample_format(kind, bits, 6);
        const std::size_t width = bits / 8;
        const std::size_t frames = 1027;
        Bytes original(frames * format.block_align);
        const double full = kind == F ? 1.0 : std::ldexp(1.0, bits - 1);
        for (std::size_t i = 0; i < frames * 6; ++i) {
            const double value =
                kind == F ? std::uniform_real_distribution<double>(-2, 2)(random)
                          : std::floor(std::uniform_real_distribution<double>(-full, full)(random));
            put_sample(original.data() + i * width, kind, bits, value);
        }
        // The coefficients include a negative one and one large enough to clamp nearly every
        // integer sample; -70000 lies outside the 16-bit range.
        for (double coefficient : {0.1, 0.7071, 1.0, 1.3333333, 3.9, -2.5, 65537.25}) {
            for (std::int32_t offset : {0, -10, 12345, -70000}) {
                SCOPED_TRACE(testing::Message() << bits << " " << coefficient << " " << offset);
                Bytes changed = original;
                const std::uint64_t clamped =
                    change_level_of_frames(changed.data(), frames, format, coefficient, offset);
                std::uint64_t expected_clamped = 0;
                // For floats the reference is s * coefficient + offset / 32768, rounded to float
                // for 32 bits. For integers the sum with the offset scaled by 2^(bits - 16) (1/256
                // at 8 bits) is truncated, counted when outside [-full, full - 1], then clamped.
                for (std::size_t i = 0; i < frames * 6; ++i) {
                    const double s = get_sample(original.data() + i * width, kind, bits);
                    double expected;
                    if (kind == F) {
                        expected = s * coefficient + offset / 32768.0;
                        if (bits == 32) expected = static_cast<float>(expected);
                    } else {
                        expected =
                            std::trunc(s * coefficient + offset * std::ldexp(1.0, bits - 16));
                        if (expected < -full || expected > full - 1) ++expected_clamped;
                        expected = std::clamp(expected, -full, full - 1);
                    }
                    ASSERT_EQ(get_sample(changed.data() + i * width, kind, bits), expected)
                        << "sample " << i << " was " << s;
                }
                EXPECT_EQ(clamped, expected_clamped);
            }
        }
    }
}

// Each test gets a fresh directory, a 200000-frame 16-bit stereo input at 44100 Hz, and a host
// that records what the engine shows. TearDown requires every stream the engine opened to be
// closed again, whichever way the test ended.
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
    // 1000 to 2000 ms at 44100 Hz are frames 44100 to 88200: 44100 frames of 4 bytes, behind the
    // same 44-byte header wave16 writes for that many frames.
    const CutResult r = run_cut(input, output, 1000, 2000);
    EXPECT_EQ(r.kind, 0);
    EXPECT_TRUE(r.running);
    const Bytes out = read_file(output);
    ASSERT_EQ(out.size(), 44u + 44100 * 4);
    const Bytes canonical = wave16(44100);
    EXPECT_EQ(Bytes(out.begin(), out.begin() + 44),
              Bytes(canonical.begin(), canonical.begin() + 44));
    EXPECT_EQ(data_of(out), frames_of(44100, 44100));
    EXPECT_LE(host.statuses.size(), 3u) << "few progress texts in this time";
    EXPECT_TRUE(host.boxes.empty());
    // No temporary or extra file is left beside the output.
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
    // 4535 ms is 199993.5 frames, rounded up to 199994. 4536 ms is 200037.6, clipped to 200000, so
    // 6 frames remain. 1 to 1 ms gives frame 44 and an empty but valid output. Bytes 40 to 43 hold
    // the data size, count * 4.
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
    // An existing output that must come through each refusal unchanged.
    write_file(output, {'o', 'l', 'd'});
    struct Case {
        std::int32_t start_ms, end_ms;
        int kind;
        std::string status; // empty: none
    };
    // The status text of a range refused once the input is open.
    const std::string refused = std::string("Trimora: ") + error_text(kInvalidTime) + ".\n";
    // A start of -1 ms lies before the file; 4600 ms is frame 202860, past the 200000 frames.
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
    // Format tag 2 (ADPCM) with 4-bit samples: a known wave layout that the cut does not take.
    write_file(dir / "adpcm.wav",
               riff({chunk("fmt ", fmt_body(2, 2, 44100, 2048, 4, 32)), chunk("data", Bytes(8))}));
    write_file(dir / "text.wav", text_bytes("not a wave file at all"));
    const std::pair<std::string, int> cases[] = {
        {dir / "missing", kTerminatedDueToErrors},
        {dir / "adpcm.wav", kUnsupportedFormat},
        {dir / "text.wav", kInvalidWaveFile},
    };
    // Each failure leaves the old output as it was and adds no file.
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
    // The input itself, through a symbolic link, through a hard link, and by a path with ./ in it:
    // each names the same file and is refused before any question about replacing it.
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
    // Permissions that the replacement must keep.
    chmod(output.c_str(), 0640);
    host.answer = MessageAnswer::No;
    // 10 ms at 44100 Hz is 441 frames. A No ends the cut with no failure kind, but cut_running is
    // cleared, so running reads false.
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
    // Writing through the link must leave the link a link and put the frames in its target.
    EXPECT_TRUE(run_cut(input, dir / "link.wav", 0, 10).running);
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "link.wav"));
    EXPECT_EQ(data_of(read_file(dir / "target.wav")), frames_of(0, 441));
}

TEST(CutProgress, ShowsEachNewPercentageAtEveryHundredThousandFrames) {
    TempDir dir;
    RecordingHost host;
    // At 1000 Hz, 250000 ms reach past the file and clip to its 250000 frames. A text comes every
    // 100000 frames, at 0, 100000 and 200000, which are 0, 40 and 80 %.
    write_file(dir / "in.wav", wave16(250000, 1, 1000));
    EXPECT_TRUE(run_cut(dir / "in.wav", dir / "out.wav", 0, 250000).running);
    EXPECT_EQ(host.statuses,
              (std::vector<std::string>{"Processing 00 %", "Processing 40 %", "Processing 80 %"}));
    // 2.5 million frames: the percentage changes at every step but 0, 4, 8, ...
    write_file(dir / "in.wav", wave16(2500000, 1, 1000));
    host.statuses.clear();
    EXPECT_TRUE(run_cut(dir / "in.wav", dir / "out.wav", 0, 2500000).running);
    // 25 steps of 100000 frames, each 4 % of 2.5 million, from 0 up to 96 %.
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
        // Clearing the flag inside the 40 % text cancels the cut at frame 100000.
        host.on_status = [](const std::string& text) {
            if (text == "Processing 40 %") cut_running = false; // a second press of Go
        };
        // With level change on, coefficient 1 and offset 0 leave each sample as it was, so both
        // passes expect the same bytes.
        const CutResult r = run_cut(dir / "in.wav", dir / "out.wav", 0, 250000, level, 1, 0);
        EXPECT_EQ(r.kind, 0);
        EXPECT_FALSE(r.running);
        EXPECT_EQ(host.statuses, (std::vector<std::string>{"Processing 00 %", "Processing 40 %"}));
        const Bytes out = read_file(dir / "out.wav");
        // The frame of the 40 % text, frame 100000, is written before the cut stops, which makes
        // 100001 frames. The RIFF size adds 36 for WAVE, the fmt chunk and the data header.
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
    // Called directly rather than through run_cut, so cut_running stays false from the line above.
    cut_section(dir / "in.wav", dir / "out.wav", 0, 250000, false, 1, 0);
    EXPECT_EQ(read_file(dir / "out.wav"), before);
    EXPECT_EQ(host.statuses.size(), statuses);
    EXPECT_EQ(host.boxes.size(), boxes) << "not even asked";
}

// An output read slowly (a pipe to a slow program): the host hears from the cut at short
// intervals all the same, not only at each new percentage (1 % is 4 MB here, a second at
// this speed), so a window stays answerable and a cancel comes in good time.
TEST(CutProgress, ASlowOutputStillLetsTheHostInOften) {
    TempDir dir;
    // A 400 MB section of silence, sparse on disk.
    const std::uint32_t frames = 100000000;
    // Only the header is written; resize_file then lengthens the file with zero bytes, which the
    // file system may keep sparse.
    Bytes header;
    append_tag(header, "RIFF");
    append32(header, 36 + frames * 4u);
    append_tag(header, "WAVE");
    const Bytes format = chunk("fmt ", fmt_body(1, 2, 44100, 4, 16));
    header.insert(header.end(), format.begin(), format.end());
    append_tag(header, "data");
    append32(header, frames * 4u);
    write_file(dir / "in.wav", header);
    std::filesystem::resize_file(dir / "in.wav", header.size() + frames * 4ull);
    // A FIFO as the output: each write waits until the reader thread takes the bytes, so the cut
    // runs at the reader's pace.
    ASSERT_EQ(::mkfifo((dir / "out.wav").c_str(), 0600), 0);
    // The reader takes 64 KB every 16 ms: about 4 MB a second.
    std::atomic<bool> reading{true};
    // The reader ends when the cut closes the FIFO after the cancel, and join waits for that.
    std::thread reader([&] {
        const int fd = ::open((dir / "out.wav").c_str(), O_RDONLY);
        std::vector<char> buffer(65536);
        while (::read(fd, buffer.data(), buffer.size()) > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(16));
        ::close(fd);
        reading = false;
    });

    // Measures the longest gap between two calls from the cut, to show_status or to keep_alive.
    // Once 1.5 s have passed since the first call it clears cut_running, which cancels the cut.
    struct Host : RecordingHost {
        using Clock = std::chrono::steady_clock;
        void show_status(const std::string& text) override {
            heard(), RecordingHost::show_status(text);
        }
        void keep_alive() override { heard(); }
        void heard() {
            const auto now = Clock::now();
            // The first call only starts the clock; no gap comes before it.
            if (last != Clock::time_point{})
                longest = std::max(longest, now - last);
            else
                first = now;
            last = now;
            if (now - first > std::chrono::milliseconds(1500)) cut_running = false; // Stop
        }
        Clock::time_point first, last;
        Clock::duration longest{};
    } host;
    // 2000 s at 44100 Hz is 88.2 million frames, far more than the reader takes in 1.5 s, so the
    // cut is still running when it is cancelled.
    const CutResult r = run_cut(dir / "in.wav", dir / "out.wav", 0, 2000000);
    reader.join();
    EXPECT_EQ(r.kind, 0);
    EXPECT_FALSE(r.running) << "cancelled";
    EXPECT_LE(host.statuses.size(), 3u) << "few progress texts in this time";
    // Every 50 ms is the aim; the bound leaves room for a busy machine, and is still far
    // below the second that the progress texts alone would leave.
    EXPECT_LT(host.longest, std::chrono::milliseconds(400));
}

TEST(CutLevel, ChangesEverySampleOrCopiesByteForByte) {
    TempDir dir;
    RecordingHost host;
    for (std::uint16_t channels : {1, 2}) {
        SCOPED_TRACE(channels);
        write_file(dir / "in.wav", wave16(3000, channels, 8000));
        // Without level change the coefficient and offset play no part: 375 ms at 8000 Hz is all
        // 3000 frames, copied byte for byte.
        EXPECT_TRUE(run_cut(dir / "in.wav", dir / "plain.wav", 0, 375, false, 3.7, 99).running);
        EXPECT_EQ(data_of(read_file(dir / "plain.wav")), frames_of(0, 3000, channels));

        const CutResult loud = run_cut(dir / "in.wav", dir / "loud.wav", 0, 375, true, 1.5, -10);
        EXPECT_TRUE(loud.running);
        Bytes expected;
        std::uint64_t clipped = 0;
        for (std::uint32_t f = 0; f < 3000; ++f) {
            for (std::uint16_t c = 0; c < channels; ++c) {
                const std::int16_t s = test_sample(f, c);
                // A clamp is counted only when the truncated sum leaves the 16-bit range: -32768.5
                // truncates to -32768 and is not clamped, so the low bound is -32769.
                clipped += 1.5 * s - 10 >= 32768 || 1.5 * s - 10 <= -32769;
                append16(expected, static_cast<std::uint16_t>(change_sample_level(s, 1.5, -10)));
            }
        }
        EXPECT_GT(clipped, 0u);
        EXPECT_EQ(loud.clipped, clipped);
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
        // At 1000 Hz the 33 % text comes at frame 100000 of 300000; the input is then cut to
        // 150000 stereo frames and two bytes, half a frame.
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
    // /dev/full takes no bytes, so the write fails; afterwards the device must still be a device,
    // not a file put in its place.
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
    // Block aligns that differ from 16-bit stereo, so the frame size alone would point to the
    // wrong channel count.
    const Case cases[] = {{1, 3, 24}, {2, 2, 8}, {1, 2, 16}, {2, 4, 16}, {1, 1, 8}};
    TempDir dir;
    RecordingHost host;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.channels << "x" << c.bits);
        write_file(dir / "in.wav",
                   riff({chunk("fmt ", fmt_body(1, c.channels, 1000, c.block_align, c.bits)),
                         chunk("data", Bytes(1000u * c.block_align, 0x55))}));
        // 100 to 300 ms at 1000 Hz is 200 frames; the expected file holds only the fmt and data
        // chunks.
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
        // Bytes 12 and 13 of a fmt body hold the block align, after the tag, channels, rate and
        // byte rate.
        const std::uint32_t align = read32(c.fmt, 12) & 0xFFFF;
        Bytes frames(250000u * align);
        for (std::size_t i = 0; i < frames.size(); ++i)
            frames[i] = static_cast<unsigned char>(i * 7 + i / 251);
        write_file(dir / "in.wav",
                   riff({chunk("JUNK", Bytes(30)), chunk("fmt ", c.fmt), chunk("data", frames)}));
        // The expected output: the JUNK chunk is dropped, a float input gets a fact chunk with the
        // frame count, and the data holds frames first to first + count.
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

        // As above, the cancel at 40 % falls at frame 100000, so the fact count and the data size
        // must both say 100001.
        host.on_status = [](const std::string& text) {
            if (text == "Processing 40 %") cut_running = false;
        };
        EXPECT_FALSE(run_cut(dir / "in.wav", dir / "out.wav", 0, 250000).running);
        EXPECT_EQ(read_file(dir / "out.wav"), expected(0, 100001));
    }
}

TEST(CutFailure, APlotFailingInTheCutsPumpLeavesTheCutWhole) {
    TempDir dir;
    RecordingHost host;
    write_file(dir / "in.wav", wave16(250000, 2, 1000));
    write_file(dir / "text.wav", text_bytes("not a wave file at all"));
    write_file(dir / "short.wav", wave16(100, 2, 1000));
    int plots = 0;
    // The plots run only on the 40 % text, once, inside the cut's callback.
    host.on_status = [&](const std::string& text) {
        if (text != "Processing 40 %") return;
        // Graph pressed during the cut, on a file that is no wave file and on one whose
        // range passes its end: each plot fails on its own.
        EnvelopeSink sink;
        EXPECT_THROW(envelope_pass(sink, dir / "text.wav", 0, 1000, 100), EngineError);
        EXPECT_EQ(envelope_pass(sink, dir / "short.wav", 0, 1000, 100).status, -1);
        ++plots;
    };
    const CutResult r = run_cut(dir / "in.wav", dir / "out.wav", 0, 250000);
    EXPECT_EQ(plots, 1);
    EXPECT_EQ(r.kind, 0);
    EXPECT_TRUE(r.running);
    // The cut goes on to its end and copies the whole input unchanged, and the streams the plots
    // opened are closed.
    EXPECT_EQ(read_file(dir / "out.wav"), wave16(250000, 2, 1000));
    EXPECT_TRUE(open_streams().empty());
}
