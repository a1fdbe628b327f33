// loudness-reference FILE: the loudness of a whole wave file by libebur128 on one thread,
// one state in the modes --measure uses (integrated, range, true peak), fed in order as a
// plain program would feed it. bench-loudness.sh times trimora-cut --measure against it.
#include "engine/failure.h"
#include "engine/sample_decoder.h"
#include "engine/wave_file.h"

#include <ebur128.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

int main(int argc, char** argv) {
    using namespace trimora;
    if (argc != 2) {
        std::fprintf(stderr, "usage: loudness-reference FILE\n");
        return 2;
    }
    try {
        WaveFile wave;
        wave_open_read(wave, argv[1]);
        const WaveFormat& format = wave.format;
        ebur128_state* state =
            ebur128_init(format.channels, format.sample_rate,
                         EBUR128_MODE_I | EBUR128_MODE_LRA | EBUR128_MODE_TRUE_PEAK);
        if (!state) return 6;
        const std::uint32_t chunk = std::max<std::uint32_t>(1, (1u << 20) / wave.block_align);
        std::vector<unsigned char> bytes(static_cast<std::size_t>(chunk) * wave.block_align);
        std::vector<double> samples(static_cast<std::size_t>(chunk) * format.channels);
        while (const std::uint32_t got = read_frames(wave, bytes.data(), chunk)) {
            decode_samples(bytes.data(), got, format, samples.data());
            ebur128_add_frames_double(state, samples.data(), got);
        }
        double integrated = 0, range = 0, peak = 0;
        ebur128_loudness_global(state, &integrated);
        ebur128_loudness_range(state, &range);
        for (unsigned c = 0; c < format.channels; ++c) {
            double value = 0;
            ebur128_true_peak(state, c, &value);
            peak = std::max(peak, value);
        }
        std::printf("integrated=%.1f\nrange=%.1f\ntrue_peak=%.1f\n", integrated, range,
                    20 * std::log10(peak));
        ebur128_destroy(&state);
        close_stream(wave.stream);
    } catch (const EngineError& error) {
        return error.kind();
    }
    return 0;
}
