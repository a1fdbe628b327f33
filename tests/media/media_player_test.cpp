// The real player on SDL's headless drivers: "dummy" pulls samples at about real time,
// "disk" writes exactly what it was fed to a file, as fast as it can. The player starts
// SDL's audio on the first Play and stops it on Close, so each test picks its driver
// through the environment before it plays anything.
#include "platform/media/media_player.h"
#include "tests/support/wave_builder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

using namespace trimora;
using namespace trimora::test;

namespace {

void use_dummy_driver() {
    ::setenv("SDL_AUDIODRIVER", "dummy", 1);
}

void use_disk_driver(const std::string& output) {
    ::setenv("SDL_AUDIODRIVER", "disk", 1);
    ::setenv("SDL_DISKAUDIOFILE", output.c_str(), 1);
    ::setenv("SDL_DISKAUDIODELAY", "0", 1);
}

// Polls until `done` holds; the limit is far beyond what any machine needs.
bool wait_for(const std::function<bool()>& done) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done()) {
        if (std::chrono::steady_clock::now() > limit) return false;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

// The disk driver writes each buffer the device takes from the player to its file,
// playing or not (silence when not). Waits until it has taken four more buffers of
// `buffer_bytes` than when called, so that a player that kept feeding frames would have
// moved by now.
bool wait_for_device_buffers(const std::string& output, std::uintmax_t buffer_bytes) {
    const auto size = [&] {
        std::error_code error;
        const std::uintmax_t bytes = std::filesystem::file_size(output, error);
        return error ? std::uintmax_t{0} : bytes;
    };
    const std::uintmax_t from = size();
    return wait_for([&] { return size() >= from + 4 * buffer_bytes; });
}

// A 16-bit file of the test signal at `rate`, with metadata around the data when asked.
Bytes wave16_at(std::uint32_t frames, std::uint16_t channels, std::uint32_t rate,
                bool with_metadata = false) {
    const Bytes fmt =
        chunk("fmt ", fmt_body(1, channels, rate, static_cast<std::uint16_t>(2 * channels), 16));
    const Bytes data = chunk("data", pcm16(frames, channels));
    if (!with_metadata) return riff({fmt, data});
    Bytes info = text_bytes("INFO");
    const Bytes comment = chunk("ICMT", text_bytes("odd!!"));
    info.insert(info.end(), comment.begin(), comment.end());
    return riff(
        {chunk("LIST", info), fmt, chunk("note", Bytes(3, 0x55)), data, chunk("LIST", info)});
}

// The fmt body of an extensible file: the plain fields, then the valid bits, the
// channel mask and the sub-format's GUID.
Bytes extensible_fmt(std::uint16_t sub_format, std::uint16_t channels, std::uint32_t rate,
                     std::uint16_t bits) {
    const auto align = static_cast<std::uint16_t>(channels * bits / 8);
    Bytes body = fmt_body(0xFFFE, channels, rate, align, bits);
    append16(body, 22);
    append16(body, bits);
    append32(body, channels == 1 ? 0x4 : 0x3);
    append16(body, sub_format);
    const unsigned char guid_tail[] = {0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71};
    body.insert(body.end(), std::begin(guid_tail), std::end(guid_tail));
    return body;
}

// What the disk driver wrote: the device's silence while the player was stopped, the
// frames played, then silence again. Returns the bytes from the first sound on; the
// silence before it is whole buffers, so it ends on a frame boundary.
Bytes from_first_sound(const Bytes& raw, std::size_t frame_bytes) {
    std::size_t at = 0;
    while (at + frame_bytes <= raw.size() &&
           std::all_of(raw.begin() + static_cast<std::ptrdiff_t>(at),
                       raw.begin() + static_cast<std::ptrdiff_t>(at + frame_bytes),
                       [](unsigned char b) { return b == 0; }))
        at += frame_bytes;
    return Bytes(raw.begin() + static_cast<std::ptrdiff_t>(at), raw.end());
}

// Checks that `raw` is silence, `expected`, then silence.
void expect_played(const Bytes& raw, const Bytes& expected, std::size_t frame_bytes) {
    if (expected.empty()) {
        EXPECT_TRUE(std::all_of(raw.begin(), raw.end(), [](unsigned char b) { return b == 0; }));
        return;
    }
    ASSERT_TRUE(std::any_of(expected.begin(),
                            expected.begin() + static_cast<std::ptrdiff_t>(frame_bytes),
                            [](unsigned char b) { return b != 0; }))
        << "the first frame played must not be silence, or the test cannot find it";
    const Bytes played = from_first_sound(raw, frame_bytes);
    ASSERT_GE(played.size(), expected.size()) << "fewer bytes played than expected";
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), played.begin()))
        << "the bytes played differ from the file's";
    EXPECT_TRUE(std::all_of(played.begin() + static_cast<std::ptrdiff_t>(expected.size()),
                            played.end(), [](unsigned char b) { return b == 0; }))
        << "something other than silence after the end";
}

Bytes floats_as_bytes(const std::vector<float>& values) {
    Bytes bytes(values.size() * sizeof(float));
    std::memcpy(bytes.data(), values.data(), bytes.size());
    return bytes;
}

class MediaPlayerTest : public ::testing::Test {
  protected:
    void SetUp() override { use_dummy_driver(); }

    std::string file(const std::string& name, const Bytes& bytes) {
        const std::string path = dir_ / name;
        write_file(path, bytes);
        return path;
    }

    void open(MediaPlayer& player, const std::string& path) {
        player.FileName = path;
        player.Open();
    }

    // Plays `path` from `start_ms` on the disk driver to the end and returns the bytes
    // the device received.
    Bytes play_on_disk(const std::string& path, std::int32_t start_ms) {
        const std::string output = dir_ / "played.raw";
        use_disk_driver(output);
        MediaPlayer player;
        open(player, path);
        player.SetPosition(start_ms);
        player.Play();
        EXPECT_TRUE(wait_for([&] { return !player.IsPlaying(); }));
        EXPECT_EQ(player.Position(), player.Length()) << "playback ends at the end";
        player.Close();
        return read_file(output);
    }

    TempDir dir_;
};

TEST_F(MediaPlayerTest, OpenReportsLengthInWholeMillisecondsAndStandsAtZero) {
    struct Case {
        std::uint32_t frames;
        std::uint16_t channels;
        std::uint32_t rate;
        std::int32_t length;
    } cases[] = {
        {88200, 2, 44100, 2000}, {88210, 2, 44100, 2000}, // a fraction of a millisecond is cut off
        {7999, 1, 8000, 999},    {1, 2, 44100, 0},
        {0, 2, 44100, 0},        {48000 * 3 + 47, 1, 48000, 3000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.frames) + " frames at " + std::to_string(c.rate));
        MediaPlayer player;
        open(player, file("in.wav", wave16_at(c.frames, c.channels, c.rate)));
        EXPECT_TRUE(player.IsOpen());
        EXPECT_FALSE(player.IsPlaying());
        EXPECT_EQ(player.Error(), 0);
        EXPECT_EQ(player.Length(), c.length);
        EXPECT_EQ(player.Position(), 0);
    }
}

TEST_F(MediaPlayerTest, OpensTheWaveFormatsLibsndfileReads) {
    struct Case {
        const char* name;
        Bytes file;
        std::int32_t length;
    } cases[] = {
        {"8-bit mono",
         riff({chunk("fmt ", fmt_body(1, 1, 8000, 1, 8)), chunk("data", Bytes(4000, 0x80))}), 500},
        {"24-bit stereo",
         riff({chunk("fmt ", fmt_body(1, 2, 8000, 6, 24)), chunk("data", Bytes(6 * 2000))}), 250},
        {"32-bit integer mono",
         riff({chunk("fmt ", fmt_body(1, 1, 8000, 4, 32)), chunk("data", Bytes(4 * 800))}), 100},
        {"float stereo",
         riff({chunk("fmt ", fmt_body(3, 2, 8000, 8, 32)), chunk("data", Bytes(8 * 4000))}), 500},
        {"extensible 24-bit",
         riff({chunk("fmt ", extensible_fmt(1, 2, 8000, 24)), chunk("data", Bytes(6 * 8000))}),
         1000},
        {"extensible float",
         riff({chunk("fmt ", extensible_fmt(3, 1, 8000, 32)), chunk("data", Bytes(4 * 4000))}),
         500},
        {"16-bit with metadata chunks", wave16_at(8000, 2, 8000, true), 1000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MediaPlayer player;
        ASSERT_NO_THROW(open(player, file("in.wav", c.file)));
        EXPECT_TRUE(player.IsOpen());
        EXPECT_EQ(player.Length(), c.length);
    }
}

TEST_F(MediaPlayerTest, AnUnfinishedRecordingPlaysItsFramesWhereTheProgramFoundThem) {
    // A recording whose header was never finished: RIFF length and data size 0.
    Bytes bytes = wave16_at(16000, 2, 8000);
    std::fill(bytes.begin() + 4, bytes.begin() + 8, 0);
    std::fill(bytes.begin() + 40, bytes.begin() + 44, 0);
    const std::string path = file("unfinished.wav", bytes);
    MediaPlayer as_it_stands;
    open(as_it_stands, path);
    EXPECT_EQ(as_it_stands.Length(), 0) << "libsndfile's own view of such a file";

    MediaPlayer player;
    player.DataOffset = 44;
    player.DataSize = 16000 * 4;
    open(player, path);
    EXPECT_EQ(player.Length(), 2000);
    // It plays the file's own frames to the end.
    const std::string output = dir_ / "played.raw";
    use_disk_driver(output);
    player.SetPosition(1000);
    player.Play();
    EXPECT_TRUE(wait_for([&] { return !player.IsPlaying(); }));
    EXPECT_EQ(player.Position(), 2000);
    player.Close();
    const Bytes played = read_file(output);
    const Bytes expected(bytes.begin() + 44 + 8000 * 4, bytes.end());
    ASSERT_GE(played.size(), expected.size());
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), played.begin()));
}

TEST_F(MediaPlayerTest, FailedOpenThrowsAReadableTextAndLeavesNothingOpen) {
    const std::string good = file("good.wav", wave16_at(8000, 2, 8000));
    const std::string text =
        file("notes.wav", text_bytes("These are no sounds, just some words.\n"));
    const std::string header_only =
        file("header.wav", Bytes{'R', 'I', 'F', 'F', 4, 0, 0, 0, 'W', 'A', 'V', 'E'});
    const std::string missing = dir_ / "missing.wav";
    struct Case {
        const char* name;
        std::string path;
        const char* driver;
    } cases[] = {
        {"missing file", missing, "dummy"},
        {"not a wave file", text, "dummy"},
        {"a RIFF header and nothing else", header_only, "dummy"},
        {"empty name", "", "dummy"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        use_dummy_driver();
        MediaPlayer player;
        open(player, good);
        player.Play();
        ASSERT_TRUE(player.IsOpen());

        ::setenv("SDL_AUDIODRIVER", c.driver, 1);
        player.FileName = c.path;
        try {
            player.Open();
            ADD_FAILURE() << "Open succeeded";
        } catch (const EMCIDeviceError& e) {
            const std::string message = e.Message();
            EXPECT_FALSE(message.empty());
            if (!c.path.empty()) {
                EXPECT_NE(message.find(c.path), std::string::npos) << message;
            }
        }
        EXPECT_NE(player.Error(), 0);
        EXPECT_FALSE(player.IsOpen()) << "the earlier file is closed too";
        EXPECT_EQ(player.Position(), 0);
        EXPECT_THROW(player.Play(), EMCIDeviceError);
    }
    use_dummy_driver();
}

// A machine without a sound output: everything but the sound itself works, and Play says
// why there is none, naming the file.
TEST_F(MediaPlayerTest, WithoutASoundOutputTheFileStillOpensAndOnlyPlayFails) {
    const std::string path = file("in.wav", wave16_at(8000 * 3, 2, 8000));
    ::setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    MediaPlayer player;
    open(player, path);
    EXPECT_TRUE(player.IsOpen());
    EXPECT_EQ(player.Length(), 3000);
    player.SetPosition(1250);
    EXPECT_EQ(player.Position(), 1250);
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            player.Play();
            ADD_FAILURE() << "Play succeeded without a sound output";
        } catch (const EMCIDeviceError& e) {
            EXPECT_EQ(e.Message().rfind("Cannot play " + path + ": ", 0), 0u) << e.Message();
            EXPECT_GT(e.Message().size(), ("Cannot play " + path + ": ").size()) << "a reason";
        }
        EXPECT_NE(player.Error(), 0);
        EXPECT_TRUE(player.IsOpen()) << "the file stays open";
        EXPECT_FALSE(player.IsPlaying());
        EXPECT_EQ(player.Position(), 1250);
    }
    player.Rewind();
    EXPECT_EQ(player.Position(), 0);
    EXPECT_EQ(player.Error(), 0);

    // A sound output that comes back is used at the next Play.
    use_dummy_driver();
    player.Play();
    EXPECT_TRUE(player.IsPlaying());
}

// The loop is exact: the device receives the section from the position to End, then
// Start to End again and again, with no frame past End. Measured on the disk driver,
// which writes exactly what was fed; the figure printed is the worst overshoot.
TEST_F(MediaPlayerTest, LoopReturnsToStartExactlyAtEnd) {
    const std::uint32_t rate = 8000;
    const std::string path = file("in.wav", wave16_at(rate * 5, 1, rate));
    const std::string output = dir_ / "played.raw";
    use_disk_driver(output);
    const std::int32_t start_ms = 500;
    const std::int32_t end_ms = 1500;
    const std::uint32_t start = 4000;
    const std::uint32_t end = 12000;
    const int loops = 5;
    {
        MediaPlayer player;
        open(player, path);
        player.SetLoop(start_ms, end_ms);
        player.SetPosition(1000);
        player.Play();
        const std::uintmax_t enough = 2u * ((end - 8000) + (loops + 1) * (end - start));
        ASSERT_TRUE(wait_for([&] {
            std::error_code ec;
            const auto size = std::filesystem::file_size(output, ec);
            return !ec && size > enough + 2u * 8192u;
        }));
        EXPECT_TRUE(player.IsPlaying()) << "a loop does not stop by itself";
        const std::int32_t at = player.Position();
        EXPECT_GE(at, start_ms);
        EXPECT_LE(at, end_ms);
        player.Close();
    }
    // Follow the frames played: each is either the next frame of the file or Start.
    const Bytes played = from_first_sound(read_file(output), 2);
    std::uint32_t expected = 8000;
    int jumps = 0;
    std::int64_t worst_overshoot = -1;
    for (std::size_t at = 0; at + 2 <= played.size() && jumps < loops; at += 2) {
        const auto sample = static_cast<std::int16_t>(played[at] | (played[at + 1] << 8));
        if (sample == test_sample(expected, 0)) {
            ++expected;
            continue;
        }
        ASSERT_EQ(sample, test_sample(start, 0)) << "frame " << at / 2 << " is neither";
        worst_overshoot = std::max<std::int64_t>(worst_overshoot, std::int64_t{expected} - end);
        expected = start + 1;
        ++jumps;
    }
    ASSERT_EQ(jumps, loops);
    std::printf("loop overshoot past End over %d loops: %.1f ms at most\n", loops,
                static_cast<double>(worst_overshoot) * 1000.0 / rate);
    EXPECT_EQ(worst_overshoot, 0) << "frames played past End before the jump";
}

TEST_F(MediaPlayerTest, RatesNoSoundCardPlaysAreRefusedAndTheRestStopAtOnce) {
    // A buffer sized in frames rather than time held Stop and Close for minutes at 1 Hz.
    // A rate that cannot be played still opens, for the length and a cut.
    struct Case {
        std::uint32_t rate;
        bool plays;
    } cases[] = {{1, false}, {999, false}, {1000, true}, {768000, true}, {768001, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.rate) + " Hz");
        MediaPlayer player;
        player.FileName = file("in.wav", wave16_at(c.rate * 2, 1, c.rate));
        player.Open();
        EXPECT_EQ(player.Length(), 2000);
        if (!c.plays) {
            try {
                player.Play();
                ADD_FAILURE() << "Play succeeded";
            } catch (const EMCIDeviceError& e) {
                EXPECT_EQ(e.Message(), "Cannot play " + player.FileName + ": its sample rate of " +
                                           std::to_string(c.rate) +
                                           " Hz is outside what can be played (1000 to 768000 Hz)");
            }
            EXPECT_TRUE(player.IsOpen());
            EXPECT_FALSE(player.IsPlaying());
            continue;
        }
        player.Play();
        EXPECT_TRUE(wait_for([&] { return player.Position() > 0; }));
        player.Stop();
        player.Close();
        EXPECT_FALSE(player.IsOpen());
    }
}

TEST_F(MediaPlayerTest, CommandsWithNothingOpenSayNoDeviceIsOpen) {
    const std::string path = file("in.wav", wave16_at(800, 1, 8000));
    const std::pair<const char*, std::function<void(MediaPlayer&)>> commands[] = {
        {"Play", [](MediaPlayer& p) { p.Play(); }},
        {"Pause", [](MediaPlayer& p) { p.Pause(); }},
        {"Stop", [](MediaPlayer& p) { p.Stop(); }},
        {"Rewind", [](MediaPlayer& p) { p.Rewind(); }},
        {"SetPosition", [](MediaPlayer& p) { p.SetPosition(0); }},
        {"Length", [](MediaPlayer& p) { (void)p.Length(); }},
    };
    for (bool was_open : {false, true}) {
        MediaPlayer player;
        if (was_open) {
            open(player, path);
            player.Play();
            player.Close();
        }
        for (const auto& [name, command] : commands) {
            SCOPED_TRACE(std::string(name) + (was_open ? " after Close" : " on a new player"));
            try {
                command(player);
                ADD_FAILURE() << "no error";
            } catch (const EMCIDeviceError& e) {
                EXPECT_EQ(e.Message(), "No MCI device open");
            }
            EXPECT_NE(player.Error(), 0);
            EXPECT_EQ(player.Position(), 0);
            EXPECT_FALSE(player.IsPlaying());
            EXPECT_NO_THROW(player.Close());
            EXPECT_FALSE(player.IsOpen());
        }
    }
}

TEST_F(MediaPlayerTest, SetPositionMovesThereAndLeavesThePlayerStopped) {
    const std::string device = dir_ / "device.raw";
    use_disk_driver(device);
    MediaPlayer player;
    open(player, file("in.wav", wave16_at(44100 * 3 + 17, 2, 44100)));
    const std::int32_t length = player.Length();
    ASSERT_EQ(length, 3000);
    const std::pair<std::int32_t, std::int32_t> moves[] = {
        {1, 1},  {12, 12}, {1234, 1234}, {2999, 2999}, {length, length}, {length + 5, length},
        {-7, 0}, {0, 0},
    };
    for (const auto& [to, expected] : moves) {
        SCOPED_TRACE("to " + std::to_string(to));
        player.Play();
        player.SetPosition(to);
        EXPECT_FALSE(player.IsPlaying());
        EXPECT_EQ(player.Error(), 0);
        EXPECT_EQ(player.Position(), expected);
        // The device asks for several buffers meanwhile: a stopped player does not move.
        ASSERT_TRUE(wait_for_device_buffers(device, 2048 * 4));
        EXPECT_EQ(player.Position(), expected);
    }

    player.SetPosition(2000);
    player.Play();
    player.Rewind();
    EXPECT_FALSE(player.IsPlaying());
    EXPECT_EQ(player.Position(), 0);
}

TEST_F(MediaPlayerTest, PauseAndStopKeepThePositionAndPlayGoesOnFromThere) {
    const std::string device = dir_ / "device.raw";
    use_disk_driver(device);
    // Paced as a sound card would be, so that playing does not race through the file.
    ::unsetenv("SDL_DISKAUDIODELAY");
    MediaPlayer player;
    open(player, file("in.wav", wave16_at(8000 * 30, 1, 8000)));
    player.SetPosition(1000);
    for (const bool pause : {true, false}) {
        SCOPED_TRACE(pause ? "Pause" : "Stop");
        const std::int32_t before = player.Position();
        player.Play();
        EXPECT_TRUE(player.IsPlaying());
        ASSERT_TRUE(wait_for([&] { return player.Position() > before; }));
        pause ? player.Pause() : player.Stop();
        EXPECT_FALSE(player.IsPlaying());
        EXPECT_EQ(player.Error(), 0);
        const std::int32_t held = player.Position();
        ASSERT_TRUE(wait_for_device_buffers(device, 256 * 2));
        EXPECT_EQ(player.Position(), held);
    }
}

TEST_F(MediaPlayerTest, PlaybackStopsByItselfAtTheEnd) {
    MediaPlayer player;
    open(player, file("in.wav", wave16_at(2400, 2, 8000)));
    player.Play();
    ASSERT_TRUE(wait_for([&] { return !player.IsPlaying(); }));
    EXPECT_EQ(player.Position(), player.Length());
    EXPECT_EQ(player.Position(), 300);
    EXPECT_TRUE(player.IsOpen());
}

TEST_F(MediaPlayerTest, PlayingSendsExactlyTheFilesSamplesFromThePosition) {
    struct Case {
        const char* name;
        Bytes file;
        std::int32_t start_ms;
        std::uint32_t frames;
        std::uint16_t channels;
        std::uint32_t first_frame; // the frame playback starts from
    } cases[] = {
        {"stereo from the start", wave16_at(20000, 2, 8000), 0, 20000, 2, 0},
        {"stereo from a position", wave16_at(20000, 2, 8000), 250, 20000, 2, 2000},
        {"mono from a position", wave16_at(9001, 1, 8000), 1000, 9001, 1, 8000},
        {"at the very end it starts over", wave16_at(20003, 2, 8000), 2500, 20003, 2, 0},
        {"metadata chunks are not played", wave16_at(12000, 2, 8000, true), 125, 12000, 2, 1000},
        {"no frames at all", wave16_at(0, 2, 8000), 0, 0, 2, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes played = play_on_disk(file("in.wav", c.file), c.start_ms);
        expect_played(played, pcm16(c.frames - c.first_frame, c.channels, c.first_frame),
                      2u * c.channels);
    }
}

TEST_F(MediaPlayerTest, HighResolutionFilesPlayAsFloatWithoutLoss) {
    // 24-bit samples and floats reach the device untouched, not cut to 16 bits.
    const std::uint32_t frames = 3000;
    Bytes pcm24;
    std::vector<float> from_pcm24;
    std::vector<float> floats;
    for (std::uint32_t f = 0; f < frames; ++f)
        for (std::uint32_t c = 0; c < 2; ++c) {
            const std::int32_t s =
                static_cast<std::int32_t>((f * 7919u + c * 104729u + 1u) << 8) >> 8;
            for (int i = 0; i < 3; ++i)
                pcm24.push_back(static_cast<unsigned char>(s >> (8 * i)));
            from_pcm24.push_back(static_cast<float>(s) / 8388608.0f);
            floats.push_back(static_cast<float>(static_cast<int>((f + c * 31) % 200) - 100) /
                             128.0f);
        }
    const Bytes float_file =
        riff({chunk("fmt ", fmt_body(3, 2, 8000, 8, 32)), chunk("data", floats_as_bytes(floats))});
    const Bytes pcm24_file =
        riff({chunk("fmt ", extensible_fmt(1, 2, 8000, 24)), chunk("data", pcm24)});

    struct Case {
        const char* name;
        Bytes file;
        std::vector<float> expected;
    } cases[] = {{"float", float_file, floats}, {"24-bit extensible", pcm24_file, from_pcm24}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes played = play_on_disk(file("in.wav", c.file), 250);
        const std::vector<float> tail(c.expected.begin() + 2 * 2000, c.expected.end());
        expect_played(played, floats_as_bytes(tail), 2 * sizeof(float));
    }
}

TEST_F(MediaPlayerTest, ClosingOrReopeningDuringPlaybackIsSafe) {
    const std::string first = file("first.wav", wave16_at(8000 * 20, 2, 8000));
    const std::string second = file("second.wav", wave16_at(44100 * 5, 1, 44100));
    for (const char* driver : {"dummy", "disk"}) {
        if (std::string(driver) == "disk") use_disk_driver(dir_ / "played.raw");
        for (int round = 0; round < 4; ++round) {
            SCOPED_TRACE(std::string(driver) + " round " + std::to_string(round));
            auto player = std::make_unique<MediaPlayer>();
            open(*player, first);
            player->Play();
            ASSERT_TRUE(wait_for([&] { return player->Position() > 0; }));
            switch (round) {
            case 0:
                player->Close();
                break;
            case 1: // Open closes the file that is playing first
                open(*player, second);
                EXPECT_FALSE(player->IsPlaying());
                EXPECT_EQ(player->Position(), 0);
                EXPECT_EQ(player->Length(), 5000);
                player->Play();
                player->Close();
                break;
            case 2: // a seek while the device is pulling
                for (int i = 0; i < 50; ++i) {
                    player->SetPosition(i * 10);
                    player->Play();
                }
                player->Close();
                break;
            default: // destroyed while playing
                break;
            }
            EXPECT_TRUE(round >= 3 || !player->IsOpen());
            player.reset();
        }
    }
}

} // namespace
