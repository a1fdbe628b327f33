// The loudness measurement: slices on two threads, merged, against one libebur128 state
// fed the same range in one go (the exact true-peak shortcut included); its cancel and
// progress; the gain for a target; bext's loudness fields.
#include "engine/cut.h"
#include "engine/failure.h"
#include "engine/loudness.h"
#include "engine/metadata.h"
#include "engine/sample_decoder.h"
#include "engine/true_peak_filter.h"
#include "engine/wave_file.h"
#include "tests/support/recording_host.h"
#include "tests/support/wave_builder.h"
#include "tests/support/wave_shapes.h"

#include <gtest/gtest.h>

#include <ebur128.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

using namespace trimora;
using namespace trimora::test;

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

struct Shape {
    const char* name;
    std::uint16_t channels;
    std::uint32_t rate;
    std::uint16_t bits;
    bool is_float;
    std::uint32_t mask = 0; // extensible with this mask when not 0
};

// A programme of a few levels: noise whose level jumps every 0.7 s between -45 and -8 dBFS,
// with a quarter-rate sine burst at 45 degrees (whose true peak lies between its samples)
// now and then, and a second of silence.
std::vector<double> programme(const Shape& shape, double seconds, unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> uniform(-1.0, 1.0);
    std::uniform_real_distribution<double> level_db(-45.0, -8.0);
    const auto frames = static_cast<std::size_t>(seconds * shape.rate);
    std::vector<double> samples(frames * shape.channels);
    const auto segment = static_cast<std::size_t>(0.7 * shape.rate);
    double level = 0;
    bool burst = false;
    for (std::size_t f = 0; f < frames; ++f) {
        if (f % segment == 0) {
            level = std::pow(10.0, level_db(random) / 20.0);
            burst = f / segment % 5 == 3;
        }
        const bool silent = f >= 2 * static_cast<std::size_t>(shape.rate) &&
                            f < 3 * static_cast<std::size_t>(shape.rate);
        for (std::uint16_t c = 0; c < shape.channels; ++c) {
            double x = burst ? 0.9 * std::sin(M_PI / 2 * static_cast<double>(f) + M_PI / 4 + c)
                             : level * uniform(random) * (1.0 + 0.2 * c);
            samples[f * shape.channels + c] = silent ? 0.0 : x;
        }
    }
    return samples;
}

Bytes encode(const std::vector<double>& samples, const Shape& shape) {
    Bytes bytes;
    for (const double x : samples) {
        if (shape.is_float) {
            const float value = static_cast<float>(x);
            std::uint32_t word;
            std::memcpy(&word, &value, 4);
            append32(bytes, word);
            continue;
        }
        const double scale = std::ldexp(1.0, shape.bits - 1);
        const auto value =
            static_cast<std::int64_t>(std::clamp(std::round(x * scale), -scale, scale - 1));
        for (int b = 0; b < shape.bits / 8; ++b)
            bytes.push_back(
                static_cast<unsigned char>(static_cast<std::uint64_t>(value) >> (8 * b)));
    }
    return bytes;
}

std::filesystem::path write_programme(const TempDir& dir, const Shape& shape, double seconds) {
    const auto align = static_cast<std::uint16_t>(shape.channels * shape.bits / 8);
    const Bytes fmt = shape.mask ? extensible_body(shape.channels, shape.rate, shape.bits,
                                                   shape.bits, shape.is_float ? 3 : 1, shape.mask)
                                 : fmt_body(shape.is_float ? 3 : 1, shape.channels, shape.rate,
                                            align, shape.bits);
    const auto path = dir.path() / (std::string(shape.name) + ".wav");
    write_file(path, riff({chunk("fmt ", fmt),
                           chunk("data", encode(programme(shape, seconds, shape.rate), shape))}));
    return path;
}

// One state per range, each fed its range in 100 ms steps with the library's own
// windows read after each, merged by the library.
Loudness reference(const std::filesystem::path& path, const WaveFile& wave,
                   const std::vector<std::pair<std::int64_t, std::int64_t>>& ranges) {
    const WaveFormat& format = wave.format;
    Loudness result{-kInf, 0, -kInf, -kInf, -kInf, -kInf, false};
    std::vector<ebur128_state*> states;
    double true_peak = 0;
    double sample_peak = 0;
    for (const auto& [first, count] : ranges) {
        ebur128_state* state =
            ebur128_init(format.channels, format.sample_rate,
                         EBUR128_MODE_I | EBUR128_MODE_LRA | EBUR128_MODE_TRUE_PEAK);
        states.push_back(state);
        if (format.channels > 2 && format.channels != 6) {
            for (unsigned c = 0; c < format.channels; ++c)
                ebur128_set_channel(state, c, EBUR128_LEFT);
        }
        std::vector<unsigned char> bytes(static_cast<std::size_t>(count) * format.block_align);
        std::FILE* in = std::fopen(path.c_str(), "rb");
        std::fseek(in, static_cast<long>(wave.data_start + first * format.block_align), SEEK_SET);
        EXPECT_EQ(std::fread(bytes.data(), 1, bytes.size(), in), bytes.size());
        std::fclose(in);
        std::vector<double> samples(static_cast<std::size_t>(count) * format.channels);
        decode_samples(bytes.data(), static_cast<std::size_t>(count), format, samples.data());

        const std::int64_t step = (format.sample_rate + 5) / 10;
        for (std::int64_t at = 0, steps = 0; at < count; at += step) {
            const std::int64_t n = std::min(step, count - at);
            ebur128_add_frames_double(state, samples.data() + at * format.channels,
                                      static_cast<std::size_t>(n));
            if (n < step) break;
            ++steps;
            double lufs = -kInf;
            if (steps >= 4 && ebur128_loudness_momentary(state, &lufs) == 0)
                result.momentary_max = std::max(result.momentary_max, lufs);
            if (steps >= 30 && ebur128_loudness_shortterm(state, &lufs) == 0)
                result.short_term_max = std::max(result.short_term_max, lufs);
        }
        for (unsigned c = 0; c < format.channels; ++c) {
            double value = 0;
            ebur128_true_peak(state, c, &value);
            true_peak = std::max(true_peak, value);
            ebur128_sample_peak(state, c, &value);
            sample_peak = std::max(sample_peak, value);
        }
    }
    ebur128_loudness_global_multiple(states.data(), states.size(), &result.integrated);
    ebur128_loudness_range_multiple(states.data(), states.size(), &result.range);
    result.true_peak = true_peak > 0 ? 20 * std::log10(true_peak) : -kInf;
    result.sample_peak = sample_peak > 0 ? 20 * std::log10(sample_peak) : -kInf;
    for (ebur128_state* state : states)
        ebur128_destroy(&state);
    return result;
}

void expect_near_db(double got, double want, const std::string& what) {
    if (std::isinf(want)) {
        EXPECT_EQ(got, want) << what;
    } else {
        EXPECT_NEAR(got, want, 0.05) << what;
    }
}

void expect_same(const Loudness& got, const Loudness& want, const std::string& what) {
    expect_near_db(got.integrated, want.integrated, what + " integrated");
    expect_near_db(got.range, want.range, what + " range");
    expect_near_db(got.true_peak, want.true_peak, what + " true peak");
    expect_near_db(got.sample_peak, want.sample_peak, what + " sample peak");
    expect_near_db(got.momentary_max, want.momentary_max, what + " momentary max");
    expect_near_db(got.short_term_max, want.short_term_max, what + " short-term max");
}

struct OpenWave {
    explicit OpenWave(const std::filesystem::path& path) { wave_open_read(wave, path.string()); }
    ~OpenWave() { close_stream(wave.stream); }
    WaveFile wave;
};

// A measurement runs while cut_running is set, as a cut does.
class Measure : public ::testing::Test {
  protected:
    void SetUp() override { cut_running = true; }
    void TearDown() override { cut_running = false; }
    RecordingHost host;
};

} // namespace

// Slices of four seconds (the least there is) on two threads, with and without the
// true-peak shortcut, against one state: the same figures for every layout the reader
// takes, at rates with a whole number of frames in 100 ms and without, and with the
// oversampling at four times, twice and not at all.
TEST_F(Measure, SlicesOnTwoThreadsMeasureAsOneStateDoes) {
    TempDir dir;
    const Shape shapes[] = {
        {"mono16", 1, 44100, 16, false},
        {"stereo24", 2, 48000, 24, false},
        {"surround_float", 6, 48000, 32, true, 0x3F},
        {"quad32", 4, 48000, 32, false},
        {"odd_rate", 1, 11025, 16, false},
        {"stereo96", 2, 96000, 24, false},
        {"stereo192", 2, 192000, 16, false},
    };
    for (const Shape& shape : shapes) {
        const auto path = write_programme(dir, shape, 12.0);
        OpenWave input(path);
        const auto frames = static_cast<std::int64_t>(input.wave.frame_count);
        // The whole file, and a range that starts between steps and ends inside one.
        const std::pair<std::int64_t, std::int64_t> ranges[] = {
            {0, frames}, {shape.rate * 13 / 10 + 7, frames - shape.rate * 20 / 10 - 7}};
        for (const auto& [first, count] : ranges) {
            const Loudness want = reference(path, input.wave, {{first, count}});
            for (const bool skip : {true, false}) {
                MeasureSettings settings;
                settings.slice_frames = 4 * shape.rate;
                settings.skip_quiet_peaks = skip;
                LoudnessMeter meter;
                const auto got = meter.add(input.wave, first, count, settings);
                ASSERT_TRUE(got);
                const std::string what = std::string(shape.name) + " from " +
                                         std::to_string(first) + (skip ? " skipping" : "");
                expect_same(*got, want, what);
                EXPECT_EQ(got->equal_weights, shape.channels == 4) << what;
                expect_same(meter.total(), want, what + " total");
            }
        }
    }
}

// The shortcut's rebuilt oversampling must be this library's, at every rate it
// oversamples (else every block is oversampled by the library again: exact, but slow),
// and give its peak of a quarter-rate sine whose true peak lies between its samples.
TEST(TruePeakFilter, IsTheLibrarysOwnOversampling) {
    for (const std::uint32_t rate : {44100u, 48000u, 88200u, 96000u, 176400u, 192000u}) {
        const auto filter = TruePeakFilter::matching_library(rate);
        ASSERT_TRUE(filter) << rate;
        std::vector<float> line(filter->history() + 4000);
        std::vector<double> tone(4000);
        for (std::size_t i = 0; i < tone.size(); ++i) {
            tone[i] = 0.5 * std::sin(M_PI / 2 * static_cast<double>(i) + M_PI / 4);
            line[filter->history() + i] = static_cast<float>(tone[i]);
        }
        ebur128_state* state = ebur128_init(1, rate, EBUR128_MODE_TRUE_PEAK);
        ebur128_add_frames_double(state, tone.data(), tone.size());
        double want = 0;
        ebur128_prev_true_peak(state, 0, &want);
        ebur128_destroy(&state);
        EXPECT_NEAR(std::max<double>(filter->peak(line.data(), tone.size()), 0.5 * M_SQRT1_2), want,
                    1e-6)
            << rate;
        EXPECT_GE(filter->gain(), 1.0f) << rate;
    }
}

TEST_F(Measure, SilenceAndRangesWithoutAWholeBlockHaveNoLoudness) {
    TempDir dir;
    const auto path = dir.path() / "silence.wav";
    write_file(path, riff({chunk("fmt ", fmt_body(1, 2, 48000, 4, 16)),
                           chunk("data", Bytes(48000 * 4 * 5, 0))}));
    OpenWave input(path);
    for (const std::int64_t count : {std::int64_t{0}, std::int64_t{100}, std::int64_t{240000}}) {
        const auto got = LoudnessMeter().add(input.wave, 0, count);
        ASSERT_TRUE(got);
        EXPECT_EQ(got->integrated, -kInf);
        EXPECT_EQ(got->range, 0.0);
        EXPECT_EQ(got->true_peak, -kInf);
        EXPECT_EQ(got->momentary_max, -kInf);
        EXPECT_EQ(got->short_term_max, -kInf);
    }
}

// Pieces measured one by one merge into one loudness, as an album's gain needs.
TEST_F(Measure, PiecesMergeIntoTheWhole) {
    TempDir dir;
    const Shape shape{"album", 2, 48000, 16, false};
    const auto path = write_programme(dir, shape, 12.0);
    OpenWave input(path);
    const auto frames = static_cast<std::int64_t>(input.wave.frame_count);
    LoudnessMeter album(frames);
    ASSERT_TRUE(album.add(input.wave, 0, 240000));
    ASSERT_TRUE(album.add(input.wave, 240000, frames - 240000));
    expect_same(album.total(),
                reference(path, input.wave, {{0, 240000}, {240000, frames - 240000}}), "album");
    // One progress over both pieces.
    EXPECT_EQ(host.statuses.front(), "Measuring 00 %");
    EXPECT_EQ(host.statuses.back(), "Measuring 100 %");
}

TEST_F(Measure, ACancelInTheProgressTextStopsIt) {
    TempDir dir;
    const auto path = write_programme(dir, {"cancel", 2, 48000, 16, false}, 12.0);
    OpenWave input(path);
    // The window's Stop arrives in the events run by a status text.
    int stopped_at = -1;
    host.on_status = [&](const std::string& text) {
        const int percent = std::stoi(text.substr(10));
        if (percent >= 40 && stopped_at < 0) {
            stopped_at = percent;
            cut_running = false;
        }
    };
    MeasureSettings settings;
    settings.slice_frames = 4 * 48000;
    EXPECT_FALSE(LoudnessMeter().add(input.wave, 0, 12 * 48000, settings));
    ASSERT_FALSE(host.statuses.empty());
    EXPECT_EQ(host.statuses.front(), "Measuring 00 %");
    EXPECT_EQ(std::stoi(host.statuses.back().substr(10)), stopped_at);
}

// 8 Hz the library refuses; from 16 Hz it takes rates whose K-weighting is no filter (at
// 3000 Hz it gives infinite loudness, at 17 Hz thousands of LUFS): refused too, by the
// meter, quietly where asked. 4000 Hz is measured.
TEST_F(Measure, RatesTheKWeightingIsNotDefinedAtAreRefused) {
    TempDir dir;
    for (const std::uint32_t rate : {8u, 17u, 3000u, 3999u, 4000u}) {
        const auto path = dir.path() / ("rate" + std::to_string(rate) + ".wav");
        write_file(path, riff({chunk("fmt ", fmt_body(1, 1, rate, 2, 16)),
                               chunk("data", pcm16(10 * rate, 1))}));
        OpenWave input(path);
        for (const bool quiet : {false, true}) {
            MeasureSettings settings;
            settings.quiet = quiet;
            host.boxes.clear();
            try {
                const auto got = LoudnessMeter().add(input.wave, 0, 10 * rate, settings);
                EXPECT_EQ(rate, 4000u) << "measured at " << rate << " Hz";
                ASSERT_TRUE(got);
                EXPECT_TRUE(std::isfinite(got->integrated) && got->integrated < 3.0);
            } catch (const EngineError& error) {
                EXPECT_LT(rate, 4000u) << error.what();
                EXPECT_EQ(error.kind(), kUnsupportedFormat) << rate;
                EXPECT_EQ(host.boxes.empty(), quiet) << rate;
            }
        }
    }
}

// A float sample that is no number would stay in the K-weighting's filters (every later
// block NaN: "no signal") or make the peak infinite (and -L's gain zero): it is measured
// as silence, and said.
TEST_F(Measure, FloatSamplesThatAreNoNumberAreMeasuredAsSilence) {
    TempDir dir;
    const auto write = [&](const char* name, float first, float second) {
        Bytes data;
        for (std::uint32_t i = 0; i < 48000 * 5; ++i) {
            float value = static_cast<float>(0.3 * std::sin(2 * M_PI * 1000 * i / 48000.0));
            if (i == 1000) value = first;
            if (i == 100000) value = second;
            std::uint32_t word;
            std::memcpy(&word, &value, 4);
            append32(data, word);
        }
        const auto path = dir.path() / name;
        write_file(path, riff({chunk("fmt ", fmt_body(3, 1, 48000, 4, 32)), chunk("data", data)}));
        return path;
    };
    OpenWave broken(write("broken.wav", std::numeric_limits<float>::quiet_NaN(),
                          -std::numeric_limits<float>::infinity()));
    OpenWave zeros(write("zeros.wav", 0.0f, 0.0f));
    const auto want = LoudnessMeter().add(zeros.wave, 0, 48000 * 5);
    ASSERT_TRUE(want);
    EXPECT_TRUE(host.errors.empty());
    const auto got = LoudnessMeter().add(broken.wave, 0, 48000 * 5);
    ASSERT_TRUE(got);
    expect_same(*got, *want, "NaN and -inf");
    EXPECT_NEAR(got->integrated, -13.5, 0.1);
    ASSERT_EQ(host.errors.size(), 1u);
    EXPECT_NE(host.errors[0].find("2 samples are no number"), std::string::npos) << host.errors[0];
}

TEST(LoudnessGain, BringsTheRangeToTheTargetUnderTheCeiling) {
    struct Case {
        double integrated, true_peak, sample_peak;
        LoudnessTarget target;
        bool integer;
        double gain_db;
        bool limited;
    };
    const Case cases[] = {
        {-20.0, -8.0, -8.5, {-16.0, -1.0}, true, 4.0, false},   // room under the ceiling
        {-20.0, -3.0, -3.5, {-16.0, -1.0}, true, 2.0, true},    // the true peak limits
        {-10.0, -0.5, -0.6, {-23.0, -1.0}, true, -13.0, false}, // quieter: never limited
        // A ceiling above full scale: integer samples would clip, float ones do not.
        {-20.0, -3.0, -3.0, {-14.0, 0.0}, true, 3.0 - 0.000265, true},
        {-20.0, -3.0, -3.0, {-14.0, 0.0}, false, 3.0, true},
    };
    for (const Case& c : cases) {
        const Loudness measured{c.integrated, 5.0, c.true_peak, c.sample_peak, -9.0, -12.0};
        const LoudnessGain gain = loudness_gain(measured, c.target, c.integer);
        EXPECT_NEAR(gain.gain_db, c.gain_db, 1e-6) << c.integrated << " " << c.true_peak;
        EXPECT_EQ(gain.limited, c.limited) << c.integrated << " " << c.true_peak;
        EXPECT_NEAR(gain.coefficient, std::pow(10.0, c.gain_db / 20), 1e-9);
        EXPECT_NEAR(gain.integrated, c.integrated + c.gain_db, 1e-9);
        EXPECT_NEAR(gain.true_peak, c.true_peak + c.gain_db, 1e-9);
        EXPECT_FALSE(gain.silent);
    }
    const Loudness silence{-kInf, 0, -kInf, -kInf, -kInf, -kInf};
    const LoudnessGain none = loudness_gain(silence, {-16, -1}, true);
    EXPECT_TRUE(none.silent);
    EXPECT_EQ(none.coefficient, 1.0);
}

TEST(BextLoudness, FieldsAreWrittenWhereVersionTwoHasThem) {
    using metadata::Bytes;
    const auto body_of = [](std::uint16_t version, std::size_t size) {
        Bytes body(size, 0);
        body[metadata::kBextVersion] = static_cast<unsigned char>(version);
        return body;
    };
    const metadata::LoudnessFields fields =
        bext_loudness_fields({-16.004, 7.25, -1.0, -1.2, -9.5, -12.126, false});
    EXPECT_EQ(fields, (metadata::LoudnessFields{
                          static_cast<std::uint16_t>(-1600), 725, static_cast<std::uint16_t>(-100),
                          static_cast<std::uint16_t>(-950), static_cast<std::uint16_t>(-1213)}));
    EXPECT_EQ(metadata::loudness_field(-kInf), metadata::kLoudnessNotKnown);
    EXPECT_EQ(metadata::loudness_field(400.0), metadata::kLoudnessNotKnown);

    struct Case {
        Bytes body;
        bool written;
    };
    Bytes v1_in_use = body_of(1, 602);
    v1_in_use[metadata::kBextLoudness + 3] = 0x41; // someone's own use of the reserved bytes
    Bytes v0_with_umid = body_of(0, 602);
    v0_with_umid[metadata::kBextVersion + 10] = 1;
    const Case cases[] = {
        {body_of(2, 602), true}, {body_of(1, 602), true},
        {body_of(0, 602), true}, {v1_in_use, false},
        {v0_with_umid, false},   {body_of(1, 400), false}, // too short for the fields
    };
    for (const Case& c : cases) {
        Bytes body = c.body;
        EXPECT_EQ(metadata::set_bext_loudness(body, fields), c.written);
        if (!c.written) {
            EXPECT_EQ(body, c.body);
            continue;
        }
        const auto info = metadata::parse_bext(body);
        ASSERT_TRUE(info);
        EXPECT_EQ(info->version, 2);
        ASSERT_TRUE(info->loudness);
        EXPECT_EQ(*info->loudness, fields);
    }
    // Not known in every field: no loudness to show.
    Bytes unknown = body_of(2, 602);
    metadata::set_bext_loudness(
        unknown, metadata::LoudnessFields{metadata::kLoudnessNotKnown, metadata::kLoudnessNotKnown,
                                          metadata::kLoudnessNotKnown, metadata::kLoudnessNotKnown,
                                          metadata::kLoudnessNotKnown});
    EXPECT_FALSE(metadata::parse_bext(unknown)->loudness);
}
