// The one sample decoder and the passes that read values through it: the envelope, the
// silence finder and the zero-crossing snap give the same answers on one signal stored
// in every format, the answers a reference of exact values gives.
#include "engine/cut.h"
#include "engine/envelope.h"
#include "engine/failure.h"
#include "engine/sample_decoder.h"
#include "engine/split.h"
#include "tests/support/recording_host.h"
#include "tests/support/wave_builder.h"
#include "tests/support/wave_shapes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

using namespace trimora;
using namespace trimora::test;

namespace {

constexpr std::uint32_t kFrames = 4000;
constexpr std::uint32_t kRate = 1000; // a frame a millisecond

// The signal in 128ths of full scale, which every format holds exactly: a triangle in
// both channels (the right one half as high and upside down), with two silences.
std::int32_t step(std::uint32_t frame, std::uint32_t channel) {
    if ((frame >= 1000 && frame < 1500) || (frame >= 2500 && frame < 3000)) return 0;
    const auto k = static_cast<std::int32_t>(frame * 3 % 200) - 100;
    return channel == 0 ? k : -k / 2;
}

struct Format {
    const char* name;
    std::uint16_t tag;
    std::uint16_t bits;
    std::uint16_t container_bytes;
};

void put(Bytes& data, const Format& format, std::int32_t k) {
    const double value = k / 128.0;
    if (format.tag == 3 && format.bits == 32) {
        const auto f = static_cast<float>(value);
        const auto* b = reinterpret_cast<const unsigned char*>(&f);
        data.insert(data.end(), b, b + 4);
    } else if (format.tag == 3) {
        const auto* b = reinterpret_cast<const unsigned char*>(&value);
        data.insert(data.end(), b, b + 8);
    } else if (format.container_bytes == 1) {
        data.push_back(static_cast<unsigned char>(k + 128));
    } else {
        // Integers at the top of the sample's bits; the slot's other bytes carry its sign.
        const std::int64_t v = static_cast<std::int64_t>(k) << (format.bits - 8);
        for (int b = 0; b < format.container_bytes; ++b)
            data.push_back(static_cast<unsigned char>(v >> (8 * b)));
    }
}

Bytes wave_of(const Format& format) {
    Bytes data;
    for (std::uint32_t f = 0; f < kFrames; ++f)
        for (std::uint32_t c = 0; c < 2; ++c)
            put(data, format, step(f, c));
    const auto align = static_cast<std::uint16_t>(2 * format.container_bytes);
    const Bytes fmt = fmt_body(format.tag, 2, kRate, align, format.bits);
    return riff({chunk("fmt ", fmt), chunk("data", data)});
}

struct EnvelopePairs : EnvelopeSink {
    void add_pair(double, std::int32_t minimum, std::int32_t maximum) override {
        pairs.emplace_back(minimum, maximum);
    }
    std::vector<std::pair<std::int32_t, std::int32_t>> pairs;
};

} // namespace

TEST(SampleDecoder, EnvelopeSilencesAndSnapAgreeWithTheReferenceInEveryFormat) {
    std::vector<double> reference;
    for (std::uint32_t f = 0; f < kFrames; ++f)
        for (std::uint32_t c = 0; c < 2; ++c)
            reference.push_back(step(f, c) / 128.0);

    // The envelope: a frame's value is its channels' mean in 16-bit units; 40 points of
    // 100 frames each.
    std::vector<std::pair<std::int32_t, std::int32_t>> pairs(40);
    std::int32_t peak = 0;
    for (std::uint32_t f = 0; f < kFrames; ++f) {
        const auto v = static_cast<std::int32_t>(
            std::trunc((reference[2 * f] + reference[2 * f + 1]) * 32768.0 / 2));
        auto& [minimum, maximum] = pairs[f / 100];
        minimum = std::min(minimum, v);
        maximum = std::max(maximum, v);
        peak = std::max(peak, std::abs(v));
    }
    SilenceFinder finder(2, -60, 200);
    finder.add(reference.data(), kFrames);
    ASSERT_EQ(finder.cuts(), (std::vector<std::int64_t>{1250, 2750}));
    const std::int64_t targets[] = {510, 2020, 3333};
    std::vector<std::int64_t> snapped;
    for (const std::int64_t t : targets)
        snapped.push_back(*nearest_crossing(reference.data() + 2 * (t - 40), 2, t - 40, 81, t));

    const Format formats[] = {
        {"u8", 1, 8, 1},   {"s16", 1, 16, 2}, {"s24", 1, 24, 3},
        {"s32", 1, 32, 4}, {"f32", 3, 32, 4}, {"f64", 3, 64, 8},
    };
    RecordingHost host;
    TempDir dir;
    for (const Format& format : formats) {
        SCOPED_TRACE(format.name);
        const std::string path = dir / (std::string(format.name) + ".wav");
        write_file(path, wave_of(format));

        EnvelopePairs sink;
        const EnvelopeResult result = envelope_pass(sink, path, 0, kFrames, 40);
        EXPECT_EQ(sink.pairs, pairs);
        ASSERT_TRUE(result.coefficient);
        EXPECT_EQ(*result.coefficient, 30000.0 / peak);

        cut_running = true;
        WaveFile input;
        wave_open_read(input, path);
        const std::vector<SplitMark> marks = find_silence_marks(input, -60, 200);
        ASSERT_EQ(marks.size(), 3u);
        EXPECT_EQ(marks[1].start, 1250);
        EXPECT_EQ(marks[2].start, 2750);

        std::vector<SplitPiece> pieces(2);
        pieces[0].start = targets[0];
        pieces[0].end = pieces[1].start = targets[1];
        pieces[1].end = targets[2];
        snap_pieces(input, pieces, 40);
        close_stream(input.stream);
        EXPECT_EQ(pieces[0].start, snapped[0]);
        EXPECT_EQ(pieces[1].start, snapped[1]);
        EXPECT_EQ(pieces[1].end, snapped[2]);
    }
    cut_running = false;
}
