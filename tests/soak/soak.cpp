// trimora_soak: many cuts in a row in one process, as a batch script driving the engine
// through the command line's own host would make them, watching for what a long session
// would pile up: open files and resident memory.
//
//   trimora_soak [--cuts N] [--seed S] [--margin-kb K] [FOLDER...]
//
// The corpus is a set of files written here (canonical, 8- and 24-bit, chunks before and
// after the data, lengths past the end, unsupported and invalid ones) plus every .wav in
// the folders given. Ranges are random with a fixed seed, some refused, half of them with
// a level change. It fails when open files grew, or resident memory grew by more than the
// margin, between cut 100 (or a fifth of the run, when shorter) and the last one.
#include "cli/console_host.h"
#include "engine/cut.h"
#include "engine/failure.h"
#include "engine/wave_file.h"
#include "tests/soak/usage.h"
#include "tests/support/wave_builder.h"

#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <map>
#include <random>

using namespace trimora;
using namespace trimora::test;
namespace fs = std::filesystem;

namespace {

// Files of every layout the cutter meets, from a few frames to a megabyte.
void write_corpus(const TempDir& dir) {
    const Bytes fmt16 = fmt_body(1, 1, 8000, 2, 16);
    const Bytes info =
        chunk("LIST", {'I', 'N', 'F', 'O', 'I', 'S', 'F', 'T', 5, 0, 0, 0, 's', 'o', 'a', 'k', 0});
    write_file(dir / "stereo-44100.wav", wave16(250000, 2, 44100));
    write_file(dir / "mono-22050.wav", wave16(150000, 1, 22050));
    write_file(dir / "short-8000.wav", wave16(1000, 2, 8000));
    write_file(dir / "u8-mono.wav", riff({chunk("fmt ", fmt_body(1, 1, 11025, 1, 8)),
                                          chunk("data", Bytes(30001, 0x80))}));
    write_file(dir / "s24-mono.wav", riff({chunk("fmt ", fmt_body(1, 1, 48000, 3, 24)),
                                           chunk("data", Bytes(3 * 48000, 0x11))}));
    write_file(dir / "list-first.wav",
               riff({info, chunk("fmt ", fmt16), chunk("data", pcm16(20000, 1))}));
    write_file(dir / "chunks-after.wav",
               riff({chunk("fmt ", fmt16), chunk("data", pcm16(20000, 1)), info}));
    write_file(dir / "data-past-end.wav",
               riff({chunk("fmt ", fmt16), chunk("data", pcm16(8000, 1), 1000000)}));
    write_file(dir / "float.wav",
               riff({chunk("fmt ", fmt_body(3, 1, 8000, 4, 32)), chunk("data", Bytes(4000))}));
    write_file(dir / "text.wav", text_bytes("no wave file"));
}

// The file's length in milliseconds as the header tells it, 0 when it is refused.
std::int64_t length_ms(const std::string& path) {
    WaveFile wave;
    try {
        wave_open_read(wave, path);
        close_stream(wave.stream);
    } catch (const EngineError&) {
        return 0;
    }
    return static_cast<std::int64_t>(wave.frame_count) * 1000 / wave.sample_rate;
}

int fail(const char* why) {
    std::fprintf(stderr, "trimora_soak: %s\n", why);
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    long cuts = 1000;
    unsigned seed = 1;
    long margin_kb = 2048;
    std::vector<std::string> folders;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if ((arg == "--cuts" || arg == "--seed" || arg == "--margin-kb") && i + 1 < argc) {
            const long value = std::atol(argv[++i]);
            if (arg == "--cuts") cuts = value;
            if (arg == "--seed") seed = static_cast<unsigned>(value);
            if (arg == "--margin-kb") margin_kb = value;
        } else if (!arg.empty() && arg[0] == '-') {
            std::fprintf(stderr,
                         "usage: trimora_soak [--cuts N] [--seed S] [--margin-kb K] [FOLDER...]\n");
            return 10;
        } else {
            folders.push_back(arg);
        }
    }
    if (cuts < 1) return fail("--cuts must be at least 1");

    TempDir dir;
    write_corpus(dir);
    std::vector<std::string> files;
    for (const auto& name : dir.names())
        files.push_back(dir / name);
    for (const auto& folder : folders) {
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(folder, ec))
            if (entry.path().extension() == ".wav") files.push_back(entry.path().string());
        if (ec)
            std::fprintf(stderr, "trimora_soak: %s: %s (left out)\n", folder.c_str(),
                         ec.message().c_str());
    }
    std::FILE* quiet = std::fopen("/dev/null", "w");
    if (!quiet) return fail("cannot open /dev/null");
    cli::ConsoleHost host(quiet, /*quiet=*/true, /*assume_yes=*/true, /*interactive=*/false);
    set_engine_host(&host);

    std::vector<std::int64_t> lengths;
    for (const auto& f : files)
        lengths.push_back(length_ms(f));
    TempDir out_dir;
    const std::string output = out_dir / "out.wav";

    std::mt19937 random(seed);
    const auto pick = [&](std::int64_t low, std::int64_t high) {
        return std::uniform_int_distribution<std::int64_t>(low, high)(random);
    };
    const long baseline_cut = std::min(100L, std::max(1L, cuts / 5));
    std::map<int, long> outcomes; // 0 done, else the kind of the failure
    const Usage start = measure();
    Usage baseline = start;

    for (long n = 1; n <= cuts; ++n) {
        const std::size_t which =
            static_cast<std::size_t>(pick(0, static_cast<std::int64_t>(files.size()) - 1));
        const std::int64_t length = std::max<std::int64_t>(lengths[which], 10);
        // Mostly inside the file; now and then before it, past it or backwards.
        const std::int64_t first = pick(-length / 20, length + length / 20);
        const std::int64_t last = first + pick(-length / 20, length);
        const bool level = pick(0, 1) == 1;
        const double coefficient = static_cast<double>(pick(-3000, 3000)) / 1000.0;
        const auto offset = static_cast<std::int32_t>(pick(-1000, 1000));
        if (n % 7 == 0) fs::remove(output);

        int kind = 0;
        cut_running = true;
        try {
            cut_section(files[which], output, static_cast<std::int32_t>(first),
                        static_cast<std::int32_t>(last), level, coefficient, offset);
        } catch (const EngineError& e) {
            kind = e.kind();
        } catch (const std::exception& e) {
            std::fprintf(stderr, "cut %ld of %s: %s\n", n, files[which].c_str(), e.what());
            return fail("a cut failed outside the engine's failure path");
        }
        const bool cancelled = !cut_running;
        cut_running = false;
        ++outcomes[kind];
        std::error_code ec;
        if (kind == 0 && (cancelled || fs::file_size(output, ec) < 44 || ec)) {
            std::fprintf(stderr, "cut %ld of %s: no output from a cut that succeeded\n", n,
                         files[which].c_str());
            return fail("a cut said Done without its output");
        }
        if (!open_streams().empty()) {
            std::fprintf(stderr, "cut %ld of %s left %zu streams open\n", n, files[which].c_str(),
                         open_streams().size());
            return fail("streams left open");
        }
        if (n == baseline_cut) baseline = measure();
    }
    const Usage end = measure();
    set_engine_host(nullptr);
    std::fclose(quiet);

    std::printf("trimora_soak: %ld cuts of %zu files, seed %u: %ld done", cuts, files.size(), seed,
                outcomes[0]);
    for (const auto& [kind, count] : outcomes)
        if (kind != 0) std::printf(", %ld refused with kind %d", count, kind);
    std::printf("\n");
    print_usage("start", start);
    print_usage(("cut " + std::to_string(baseline_cut)).c_str(), baseline);
    print_usage("end", end);

    int status = 0;
    if (out_dir.names().size() > 1) {
        std::fprintf(stderr, "trimora_soak: left beside the output:");
        for (const auto& name : out_dir.names())
            std::fprintf(stderr, " %s", name.c_str());
        std::fprintf(stderr, "\n");
        status = fail("temporary files left behind");
    }
    if (end.descriptors > baseline.descriptors) status = fail("open files grew");
#if defined(__SANITIZE_ADDRESS__)
    std::printf("resident memory not judged against the %ld KB margin: AddressSanitizer keeps "
                "freed blocks aside\n",
                margin_kb);
#else
    if (end.rss_kb - baseline.rss_kb > margin_kb) status = fail("resident memory grew");
#endif
    if (status == 0) std::printf("trimora_soak: no growth of open files or memory\n");
    return status;
}
