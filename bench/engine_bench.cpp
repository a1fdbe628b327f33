// Benchmarks of the engine's hot paths.
#include "engine/cut.h"
#include "engine/level_change.h"
#include "engine/wave_file.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

namespace fs = std::filesystem;
using namespace trimora;

namespace {

constexpr std::uint32_t kRate = 44100;
constexpr std::uint32_t kStereo16Align = 4;

// The folder of the benchmark files, removed with everything in it when the run ends.
struct WorkDir {
    fs::path path = fs::temp_directory_path() / ("trimora-bench-" + std::to_string(getpid()));
    WorkDir() { fs::create_directories(path); }
    ~WorkDir() {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
};
const WorkDir work;

const fs::path& work_dir() {
    return work.path;
}

std::vector<unsigned char> noise(std::size_t bytes) {
    std::vector<unsigned char> data(bytes);
    std::mt19937_64 random(42);
    for (std::size_t i = 0; i + 8 <= bytes; i += 8) {
        const std::uint64_t word = random();
        std::memcpy(data.data() + i, &word, 8);
    }
    return data;
}

void put_le32(std::ofstream& out, std::uint32_t value) {
    const unsigned char bytes[4] = {
        static_cast<unsigned char>(value), static_cast<unsigned char>(value >> 8),
        static_cast<unsigned char>(value >> 16), static_cast<unsigned char>(value >> 24)};
    out.write(reinterpret_cast<const char*>(bytes), 4);
}

// 64 MiB of 16-bit stereo noise behind a canonical header, made once.
const std::string& big_wave() {
    static const std::string path = [] {
        constexpr std::uint32_t kFrames = (64u << 20) / kStereo16Align;
        const std::string p = (work_dir() / "big.wav").string();
        std::ofstream out(p, std::ios::binary);
        const std::uint32_t data_bytes = kFrames * kStereo16Align;
        out.write("RIFF", 4);
        put_le32(out, data_bytes + 36);
        out.write("WAVEfmt ", 8);
        put_le32(out, 16);
        put_le32(out, 1u | 2u << 16); // PCM, two channels
        put_le32(out, kRate);
        put_le32(out, kRate * kStereo16Align);
        put_le32(out, kStereo16Align | 16u << 16);
        out.write("data", 4);
        put_le32(out, data_bytes);
        const auto data = noise(std::size_t{kFrames} * kStereo16Align);
        out.write(reinterpret_cast<const char*>(data.data()),
                  static_cast<std::streamsize>(data.size()));
        return p;
    }();
    return path;
}

// fmt, then `count` small chunks that must each be stepped over, then a short data chunk.
const std::string& chunky_wave(std::uint32_t count) {
    static const std::string path = [count] {
        const std::string p = (work_dir() / "chunky.wav").string();
        std::ofstream out(p, std::ios::binary);
        out.write("RIFF", 4);
        put_le32(out, 0);
        out.write("WAVEfmt ", 8);
        put_le32(out, 16);
        put_le32(out, 1u | 2u << 16);
        put_le32(out, kRate);
        put_le32(out, kRate * kStereo16Align);
        put_le32(out, kStereo16Align | 16u << 16);
        const char body[7] = {};
        for (std::uint32_t i = 0; i < count; ++i) {
            out.write("junk", 4);
            put_le32(out, sizeof body); // odd: every step also skips a pad byte
            out.write(body, sizeof body);
            out.put(0);
        }
        out.write("data", 4);
        put_le32(out, 400);
        out.write(std::string(400, '\0').data(), 400);
        return p;
    }();
    return path;
}

// The level change kernel on 100000 stereo frames of each sample format: arg 0 is the
// container bits, arg 1 is 1 for float.
void BM_change_level_of_frames(benchmark::State& state) {
    constexpr std::uint32_t kFrames = 100000;
    WaveFormat format;
    format.container_bits = static_cast<std::uint16_t>(state.range(0));
    format.sample_kind = state.range(1) != 0 ? SampleKind::Float : SampleKind::Integer;
    format.channels = 2;
    format.block_align = static_cast<std::uint16_t>(2 * format.container_bits / 8);
    auto frames = noise(std::size_t{kFrames} * format.block_align);
    if (format.is_float()) {
        // Noise bytes make NaNs and huge values; real float audio lies within +-1.
        std::mt19937 random(1);
        for (std::size_t at = 0; at < frames.size(); at += format.container_bits / 8) {
            const double value = std::uniform_real_distribution<double>(-1, 1)(random);
            if (format.container_bits == 32) {
                const auto f = static_cast<float>(value);
                std::memcpy(frames.data() + at, &f, 4);
            } else {
                std::memcpy(frames.data() + at, &value, 8);
            }
        }
    }
    const auto original = frames;
    for (auto _ : state) {
        // The same input every round: changed samples would drift to the clamp limits.
        state.PauseTiming();
        frames = original;
        state.ResumeTiming();
        benchmark::DoNotOptimize(change_level_of_frames(frames.data(), kFrames, format, 0.8, 3));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(frames.size()));
}
BENCHMARK(BM_change_level_of_frames)
    ->ArgNames({"bits", "float"})
    ->Args({8, 0})
    ->Args({16, 0})
    ->Args({24, 0})
    ->Args({32, 0})
    ->Args({32, 1})
    ->Args({64, 1});

// 64 MiB of stereo noise of 24-bit integer or 32-bit float samples behind a plain fmt
// chunk, made once per format. Float noise lies within +-1, as recordings do.
const std::string& format_wave(std::uint32_t bits, bool is_float) {
    static std::string paths[2];
    std::string& path = paths[is_float ? 1 : 0];
    if (!path.empty()) return path;
    const std::uint32_t align = 2 * bits / 8;
    const std::uint32_t frames = (64u << 20) / align;
    path = (work_dir() / (is_float ? "big-f32.wav" : "big-s24.wav")).string();
    std::ofstream out(path, std::ios::binary);
    out.write("RIFF", 4);
    put_le32(out, 36 + frames * align);
    out.write("WAVEfmt ", 8);
    put_le32(out, 16);
    put_le32(out, (is_float ? 3u : 1u) | 2u << 16);
    put_le32(out, kRate);
    put_le32(out, kRate * align);
    put_le32(out, align | bits << 16);
    out.write("data", 4);
    put_le32(out, frames * align);
    auto data = noise(std::size_t{frames} * align);
    if (is_float) {
        std::mt19937 random(3);
        for (std::size_t at = 0; at < data.size(); at += 4) {
            const auto f =
                static_cast<float>(std::uniform_real_distribution<double>(-1, 1)(random));
            std::memcpy(data.data() + at, &f, 4);
        }
    }
    out.write(reinterpret_cast<const char*>(data.data()),
              static_cast<std::streamsize>(data.size()));
    return path;
}

// The whole 64 MiB file, copied as is (level_change 0) or with the level changed (1), for
// 16-bit (format 0), 24-bit (1) and float (2) samples.
void BM_cut_section(benchmark::State& state) {
    const std::int64_t kind = state.range(0);
    const std::string& input = kind == 0 ? big_wave() : format_wave(kind == 1 ? 24 : 32, kind == 2);
    const std::string output = (work_dir() / "cut.wav").string();
    const bool change_level = state.range(1) != 0;
    for (auto _ : state) {
        cut_running = true;
        cut_section(input, output, 0, 1 << 30, change_level, 0.8, 3);
        state.PauseTiming();
        // With no host installed an existing output is declined, so each cut needs it gone.
        fs::remove(output);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() *
                            static_cast<std::int64_t>(fs::file_size(input) - 44));
}
BENCHMARK(BM_cut_section)
    ->ArgNames({"format", "level_change"})
    ->ArgsProduct({{0, 1, 2}, {0, 1}})
    ->Unit(benchmark::kMillisecond);

void BM_read_wave_header(benchmark::State& state) {
    const auto count = static_cast<std::uint32_t>(state.range(0));
    WaveFile wave;
    wave.stream = std::fopen(chunky_wave(count).c_str(), "rb");
    if (wave.stream == nullptr) {
        state.SkipWithError("the chunky file did not open");
        return;
    }
    for (auto _ : state) {
        std::rewind(wave.stream);
        read_wave_header(wave);
        benchmark::DoNotOptimize(wave.frame_count);
    }
    std::fclose(wave.stream);
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_read_wave_header)->Arg(10000);

} // namespace

BENCHMARK_MAIN();
