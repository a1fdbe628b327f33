/*
 * Tests the envelope code. frame_value turns one stored frame into a channel mean in 16-bit units,
 * and coefficient_text and offset_text format the suggestions. envelope_pass reads a millisecond
 * range of a wave file into min/max pairs for an EnvelopeSink and returns a status, an optional
 * coefficient and an optional offset. RecordingSink records every sink call and runs a test hook
 * inside pump, so a test can end the plot, run a cut or report a failure part way through. Each
 * fixture test writes its wave to a temporary path, and TearDown requires every stream to be
 * closed afterwards.
 */
#include "engine/cut.h"
#include "engine/envelope.h"
#include "engine/failure.h"
#include "tests/support/recording_host.h"
#include "tests/support/wave_builder.h"
#include "tests/support/wave_shapes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>

using namespace trimora;
using namespace trimora::test;

namespace {

// One add_pair call as the sink received it. At 1000 frames a second, x is both a millisecond and
// the index of the frame just after the point's last frame.
struct Pair {
    double x;
    std::int32_t minimum, maximum;
};

// Counts started, pump and ended calls and keeps the pairs in arrival order. plot_done returns
// done, so a hook that sets done makes the pass see a newer plot.
class RecordingSink : public EnvelopeSink {
  public:
    bool plot_done() override { return done; }
    void started(double start_ms, double end_ms) override {
        ++starts;
        ends_shown = {start_ms, end_ms};
    }
    // The hook gets the count that includes this call, so a value of 2 means the second pump.
    void pump() override {
        ++pumps;
        if (on_pump) on_pump(pumps);
    }
    void add_pair(double x, std::int32_t minimum, std::int32_t maximum) override {
        pairs.push_back({x, minimum, maximum});
    }
    void ended() override { ++ends; }

    bool done = false;
    int starts = 0, pumps = 0, ends = 0;
    std::pair<double, double> ends_shown;
    std::vector<Pair> pairs;
    std::function<void(int)> on_pump;
};

// A 16-bit file whose every frame holds the given samples.
Bytes constant_wave(std::uint32_t frames, std::vector<std::int16_t> samples,
                    std::uint32_t rate = 1000) {
    // Samples are written interleaved, one per channel in every frame, with the channel count
    // taken from samples.size(). For example, 4000 frames of {6000, 6000} give 16000 data bytes
    // and a block align of 4.
    Bytes data;
    for (std::uint32_t f = 0; f < frames; ++f)
        for (std::int16_t s : samples)
            append16(data, static_cast<std::uint16_t>(s));
    const auto channels = static_cast<std::uint16_t>(samples.size());
    return riff(
        {chunk("fmt ", fmt_body(1, channels, rate, static_cast<std::uint16_t>(2 * channels), 16)),
         chunk("data", data)});
}

// Mono frames whose value is their own index: each point's maximum tells which frames it
// read.
Bytes ramp_wave(std::uint32_t frames) {
    Bytes data;
    for (std::uint32_t f = 0; f < frames; ++f)
        append16(data, static_cast<std::uint16_t>(f % 16000));
    return riff({chunk("fmt ", fmt_body(1, 1, 1000, 2, 16)), chunk("data", data)});
}

class EnvelopeTest : public testing::Test {
  protected:
    // Runs after every test, including passes that throw, fail or are superseded, so each of those
    // paths must close its streams.
    void TearDown() override { EXPECT_TRUE(open_streams().empty()); }
    TempDir dir;
    RecordingHost host;
    RecordingSink sink;
    std::string path = dir / "in.wav";
};

} // namespace

TEST(EnvelopeValue, IsTheTruncatedMeanOverTheChannelsInSixteenBitUnits) {
    constexpr auto I = SampleKind::Integer;
    constexpr auto F = SampleKind::Float;
    struct Case {
        SampleKind kind;
        std::uint16_t bits;
        std::vector<double> samples; // one frame, as stored (8-bit: the byte)
        std::int32_t value;
    };
    // The expected values follow from the cases. 8-bit bytes are unsigned about 128, so 255 gives
    // 127 * 256 = 32512. 24-bit 4000000 / 256 gives 15625, and -255 truncates toward zero to 0.
    // Floats are scaled by 32768 and clamped, so 2.0 gives 32767 and -0.0001 gives -3.2768, which
    // becomes -3. NaN gives 0. {6,6,6,6,6,0} sums to 30 over 6 channels, giving 5.
    const Case cases[] = {
        {I, 16, {-3, 0}, -1},
        {I, 16, {3, 0}, 1},
        {I, 16, {-32768, -32768}, -32768},
        {I, 16, {32767, 32767}, 32767},
        {I, 16, {20000}, 20000}, // mono: the sample itself, not half of it
        {I, 16, {6, 6, 6, 6, 6, 0}, 5},
        {I, 8, {255}, 32512},
        {I, 8, {128, 128}, 0},
        {I, 8, {0}, -32768},
        {I, 24, {4000000}, 15625},
        {I, 24, {8388607, 8388607}, 32767},
        {I, 24, {-8388608}, -32768},
        {I, 24, {-255}, 0},
        {I, 32, {65536.0 * 100 + 65535}, 100},
        {F, 32, {0.5}, 16384},
        {F, 32, {2.0, 2.0}, 32767},
        {F, 32, {-1.5}, -32768},
        {F, 64, {0.25, -0.25}, 0},
        {F, 64, {-0.0001}, -3},
        {F, 32, {NAN}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.kind == I ? "int" : "float") << c.bits << " x"
                                        << c.samples.size() << " " << c.samples[0]);
        WaveFormat format;
        format.sample_kind = c.kind;
        format.container_bits = c.bits;
        format.channels = static_cast<std::uint16_t>(c.samples.size());
        Bytes frame;
        for (double sample : c.samples) {
            // Float samples are stored as the native bytes of a float or a double, and integers
            // are stored little-endian in bits / 8 bytes.
            if (c.kind == F && c.bits == 32) {
                const auto f = static_cast<float>(sample);
                const auto* b = reinterpret_cast<const unsigned char*>(&f);
                frame.insert(frame.end(), b, b + 4);
            } else if (c.kind == F) {
                const auto* b = reinterpret_cast<const unsigned char*>(&sample);
                frame.insert(frame.end(), b, b + 8);
            } else {
                const auto v = static_cast<std::int64_t>(sample);
                for (int b = 0; b < c.bits / 8; ++b)
                    frame.push_back(static_cast<unsigned char>(v >> (8 * b)));
            }
        }
        // Only one frame is passed, so the function reads exactly format.channels samples of
        // container_bits each.
        EXPECT_EQ(frame_value(frame.data(), format), c.value);
    }
}

// The cases show at most fifteen significant digits, no trailing zeros, and negative zero printed
// as 0.
TEST(EnvelopeText, RendersTheSuggestionAsTheFieldsShowIt) {
    EXPECT_EQ(coefficient_text(30000.0 / 32768), "0.91552734375");
    EXPECT_EQ(coefficient_text(30000.0 / 12000), "2.5");
    EXPECT_EQ(coefficient_text(30000.0 / 7), "4285.71428571429");
    EXPECT_EQ(offset_text(-12.5), "-12.5");
    EXPECT_EQ(offset_text(-0.0), "0");
}

TEST_F(EnvelopeTest, PointsReadAtMostTheLimitAndSitAfterTheirLastFrame) {
    struct Case {
        std::uint32_t frames;
        std::int32_t start_ms, end_ms, points;
        std::int64_t stride, read; // frames between point starts, frames read per point
    };
    const Case cases[] = {
        {3000, 500, 2500, 200, 10, 10},         // points x 10 frames: consecutive, no seek
        {2000000, 0, 2000000, 2000, 1000, 500}, // half of every 1000 is passed over
        {1000, 100, 150, 200, 1, 1},            // fewer frames than points: one point a frame
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.points);
        write_file(path, ramp_wave(c.frames));
        sink.pairs.clear();
        const EnvelopeResult r = envelope_pass(sink, path, c.start_ms, c.end_ms, c.points);
        EXPECT_EQ(r.status, 1);
        // A range shorter than the point count gives one point per frame. In the third case that
        // is min(200, 50) = 50 points.
        const auto points = std::min<std::size_t>(c.points, c.end_ms - c.start_ms);
        ASSERT_EQ(sink.pairs.size(), points);
        // started receives the range exactly as requested, whatever the number of points.
        EXPECT_EQ(sink.ends_shown, (std::pair<double, double>(c.start_ms, c.end_ms)));
        for (std::size_t i = 0; i < points; ++i) {
            // Point i starts at start + stride * i; its last frame read is read - 1 frames
            // later, and the point sits just after it.
            const std::int64_t first = c.start_ms + c.stride * static_cast<std::int64_t>(i);
            const std::int64_t after = first + c.read;
            ASSERT_DOUBLE_EQ(sink.pairs[i].x, static_cast<double>(after)) << i;
            // Because the ramp value is the frame index, the maximum names the last frame read. In
            // the second case, point 0 reads frames 0 to 499, so x is 500 and the maximum is 499.
            ASSERT_EQ(sink.pairs[i].maximum, (after - 1) % 16000) << i;
            ASSERT_EQ(sink.pairs[i].minimum, 0);
        }
    }
    // Each of the three passes calls ended exactly once.
    EXPECT_EQ(sink.ends, 3);
}

TEST_F(EnvelopeTest, SuggestsACoefficientForThePeakAndAnOffsetForQuietCentres) {
    struct Case {
        std::vector<std::int16_t> samples;
        std::optional<double> coefficient, offset;
    };
    // The coefficients are 30000 divided by the peak: 30000 / 20000 = 1.5 and 30000 / 6000 = 5.
    // The offset is suggested for the 0 and 6000 levels but not for 12000 or 20000.
    const Case cases[] = {
        {{0, 0}, std::nullopt, 0.0},  // silence: nothing to scale, centred
        {{20000}, 1.5, std::nullopt}, // mono counts whole; centres at 10000 do not count
        {{6000, 6000}, 5.0, -3000.0},
        {{12000, 12000}, 2.5, std::nullopt},
        {{-32768, -32768}, 30000.0 / 32768, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.samples[0]);
        write_file(path, constant_wave(4000, c.samples));
        // 4000 frames over 2000 points gives two frames per point, all of them read.
        const EnvelopeResult r = envelope_pass(sink, path, 0, 4000, 2000);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.coefficient, c.coefficient);
        EXPECT_EQ(r.offset, c.offset);
    }
    // Each pass makes 20 pumps for its 2000 points, and there are five cases.
    EXPECT_EQ(sink.pumps, 5 * 20) << "once every hundred points";
}

TEST_F(EnvelopeTest, WiderAndFloatSamplesSuggestWhatTheirSixteenBitConversionDoes) {
    // A slow wave off centre, the second channel at half its level, stored as 16-bit, as
    // 24-bit with noise in the low byte, and as 32 and 64-bit float.
    constexpr std::uint32_t kFrames = 8000;
    Bytes s16, s24, f32, f64;
    for (std::uint32_t f = 0; f < kFrames; ++f) {
        const double wave = 9000 * std::sin(f * 0.0157) + 300;
        for (double level : {wave, wave / 2}) {
            const auto s = static_cast<std::int16_t>(level);
            append16(s16, static_cast<std::uint16_t>(s));
            // The 16-bit sample fills the top two bytes, and the noise in the low byte stays below
            // one 16-bit step.
            const std::int32_t wide = s * 256 + static_cast<std::int32_t>(f * 37 % 256);
            for (int b = 0; b < 3; ++b)
                s24.push_back(static_cast<unsigned char>(wide >> (8 * b)));
            // Dividing by 32768 makes the float and double values scale back to s under the float
            // conversion.
            const float single = static_cast<float>(s / 32768.0);
            const double twice = s / 32768.0;
            const auto* b4 = reinterpret_cast<const unsigned char*>(&single);
            const auto* b8 = reinterpret_cast<const unsigned char*>(&twice);
            f32.insert(f32.end(), b4, b4 + 4);
            f64.insert(f64.end(), b8, b8 + 8);
        }
    }
    write_file(path, riff({chunk("fmt ", fmt_body(1, 2, 1000, 4, 16)), chunk("data", s16)}));
    // The 16-bit pass is the reference, and each wider file must match it within a relative 1e-4
    // on the coefficient and 1.0 on the offset.
    const EnvelopeResult reference = envelope_pass(sink, path, 0, 8000, 2000);
    ASSERT_TRUE(reference.coefficient && reference.offset);
    const std::pair<const char*, Bytes> files[] = {
        {"24-bit", riff({chunk("fmt ", extensible_body(2, 1000, 24, 24)), chunk("data", s24)})},
        {"float", riff({chunk("fmt ", fmt_body(3, 2, 1000, 8, 32)), chunk("data", f32)})},
        {"double", riff({chunk("fmt ", fmt_body(3, 2, 1000, 16, 64)), chunk("data", f64)})},
    };
    for (const auto& [name, bytes] : files) {
        SCOPED_TRACE(name);
        write_file(path, bytes);
        const EnvelopeResult r = envelope_pass(sink, path, 0, 8000, 2000);
        ASSERT_TRUE(r.coefficient && r.offset);
        EXPECT_NEAR(*r.coefficient, *reference.coefficient, *reference.coefficient * 1e-4);
        EXPECT_NEAR(*r.offset, *reference.offset, 1.0);
    }
}

TEST_F(EnvelopeTest, ARangePastTheEndStopsWithTheReadErrorAndKeepsThePointsSoFar) {
    write_file(path, constant_wave(1000, {100, 100}));
    // At 20 frames a point, 50 points cover the 1000 frames before the read fails. The pass still
    // calls ended, returns -1 and suggests nothing.
    const EnvelopeResult r = envelope_pass(sink, path, 0, 2000, 100);
    EXPECT_EQ(r.status, -1);
    EXPECT_FALSE(r.coefficient);
    EXPECT_EQ(sink.pairs.size(), 50u);
    EXPECT_EQ(sink.ends, 1);
    EXPECT_EQ(host.statuses, std::vector<std::string>{"Ondalux: Read Error.\n"});
}

TEST_F(EnvelopeTest, FailuresBeforeTheRangeLeaveTheChartAlone) {
    // The file has not been written yet, so zero points must fail before any open is attempted and
    // show no box.
    EXPECT_EQ(envelope_pass(sink, path, 0, 10, 0).status, -1) << "no points: not even opened";
    EXPECT_TRUE(host.boxes.empty());
    write_file(path, text_bytes("no wave"));
    // An unreadable file throws after showing the box, and the sink is never started or ended.
    EXPECT_THROW(envelope_pass(sink, path, 0, 10, 10), EngineError);
    EXPECT_EQ(host.boxes.at(0).text, "Ondalux: Invalid Wave-File.\n");
    EXPECT_EQ(sink.starts, 0);
    EXPECT_EQ(sink.ends, 0);
}

TEST_F(EnvelopeTest, ASupersededPassAddsNothingMoreAndSuggestsNothing) {
    write_file(path, constant_wave(4000, {6000, 6000}));
    sink.on_pump = [&](int pump) {
        // The counts in this and later tests fit one pump before each block of 100 points, the
        // first before any point. The second pump therefore comes after 100 pairs.
        if (pump == 2) sink.done = true; // a newer plot took over in the second pump
    };
    const EnvelopeResult r = envelope_pass(sink, path, 0, 4000, 2000);
    EXPECT_EQ(r.status, 1);
    // Being superseded is not a failure: the status stays 1, but both suggestions are withheld.
    EXPECT_TRUE(r.superseded);
    EXPECT_EQ(sink.pairs.size(), 100u);
    EXPECT_FALSE(r.coefficient);
    EXPECT_FALSE(r.offset);
    EXPECT_EQ(sink.ends, 1);
}

TEST_F(EnvelopeTest, ACutRunInThePumpLeavesThePassItsStream) {
    write_file(path, constant_wave(4000, {6000, 6000}));
    write_file(dir / "other.wav", constant_wave(4000, {100, 100}));
    sink.on_pump = [&](int pump) {
        if (pump != 3) return;
        // Go pressed while the plot runs: a whole cut, then one that fails.
        cut_running = true;
        cut_section(dir / "other.wav", dir / "cut.wav", 0, 1000, false, 1, 0);
        cut_running = true;
        EXPECT_THROW(cut_section(dir / "missing.wav", dir / "cut2.wav", 0, 1000, false, 1, 0),
                     EngineError);
        cut_running = false;
    };
    const EnvelopeResult r = envelope_pass(sink, path, 0, 4000, 2000);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(sink.pairs.size(), 2000u);
    EXPECT_EQ(r.coefficient, 5.0);
    EXPECT_EQ(sink.ends, 1);
    // The finished cut holds a 44-byte header plus 1000 frames of 4 bytes each.
    EXPECT_EQ(read_file(dir / "cut.wav").size(), 44u + 1000 * 4);
}

TEST_F(EnvelopeTest, AFailureReportedInThePumpOutsideAnyOperationEndsThePass) {
    write_file(path, constant_wave(4000, {6000, 6000}));
    sink.on_pump = [&](int pump) {
        // Two hundred pairs exist by the third pump, and the reported failure makes the pass
        // return -1 after calling ended.
        if (pump == 3) report_failure(kCloseAllSilently);
    };
    const EnvelopeResult r = envelope_pass(sink, path, 0, 4000, 2000);
    EXPECT_EQ(r.status, -1);
    EXPECT_EQ(sink.pairs.size(), 200u);
    EXPECT_EQ(sink.ends, 1);
    EXPECT_FALSE(r.coefficient);
}

// A range of fewer frames than points: the suggestion comes from the range alone, not from
// the loud frames after it.
TEST_F(EnvelopeTest, AShortRangeSuggestsFromItsOwnFramesOnly) {
    Bytes data;
    for (int f = 0; f < 1000; ++f)
        append16(data, static_cast<std::uint16_t>(f < 500 ? 100 : 20000));
    write_file(path, riff({chunk("fmt ", fmt_body(1, 1, 1000, 2, 16)), chunk("data", data)}));
    // Frames 400 to 499 all hold 100, so one point per frame gives 30000 / 100 = 300. The frames
    // of 20000 from 500 onward are never read.
    const EnvelopeResult r = envelope_pass(sink, path, 400, 500, 2000);
    EXPECT_EQ(r.coefficient, 300.0);
    ASSERT_EQ(sink.pairs.size(), 100u);
    EXPECT_DOUBLE_EQ(sink.pairs.back().x, 500.0);
}

TEST_F(EnvelopeTest, RangesOutsideTheFileReadNothingOutsideIt) {
    write_file(path, constant_wave(1000, {8000, 8000}));
    // Half of this range lies before the file: those points stay empty.
    EnvelopeResult r = envelope_pass(sink, path, -1000, 1000, 100);
    EXPECT_EQ(r.status, 1);
    ASSERT_EQ(sink.pairs.size(), 100u);
    EXPECT_EQ(sink.pairs[0].maximum, 0);
    EXPECT_EQ(sink.pairs[99].maximum, 8000);
    // A range that ends before it starts reads nothing at all.
    sink.pairs.clear();
    // A reversed range still sends all 100 points, each empty, and sets no status message.
    r = envelope_pass(sink, path, 800, 200, 100);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(sink.pairs.size(), 100u);
    for (const Pair& p : sink.pairs)
        EXPECT_EQ(p.maximum, 0);
    EXPECT_TRUE(host.statuses.empty());
}
