// --info over any bytes taken as a wave file: whatever its chunks hold, the JSON form
// parses strictly (valid UTF-8 throughout) and the text form carries no control byte but
// the line feed: no file can steer the terminal or break a script reading the JSON.
#include "cli/info.h"
#include "engine/failure.h"
#include "engine/safe_text.h"
#include "fuzz/fuzz_support.h"
#include "tests/support/strict_json.h"

using namespace trimora;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const fuzz::FileTarget target;
    fuzz::write_bytes(target.input, data, size);
    WaveFile wave;
    try {
        wave_open_read(wave, target.input);
    } catch (const EngineError&) {
        return 0; // what a refusal must be is the header fuzzer's concern
    }
    const cli::InfoDetails details = metadata::take_details(wave.format.chunks);
    report_failure(kCloseAllSilently);
    // The path is the user's, but hostile bytes in it must be shown safely too.
    const std::string path =
        std::string(reinterpret_cast<const char*>(data), size < 24 ? size : 24);
    const std::string json = cli::info_json(path, wave.format, details);
    FUZZ_CHECK(test::StrictJson::valid(json), "the JSON does not parse:\n%s", json.c_str());
    const std::string text = cli::info_text(path, wave.format, details);
    FUZZ_CHECK(is_valid_utf8(text), "the text is no UTF-8");
    char32_t c = 0;
    for (std::size_t i = 0; i < text.size(); i += utf8_sequence(text, i, c)) {
        utf8_sequence(text, i, c);
        FUZZ_CHECK(c == '\n' || (c >= 0x20 && (c < 0x7F || c > 0x9F)),
                   "control character U+%04X in the text", static_cast<unsigned>(c));
    }
    return 0;
}
