// The split's text sources over any bytes: a list of times or a cue sheet (the first byte
// picks which, the decimal separator and the sample rate), in any encoding. A source is
// read into marks or refused with kind 2 or 4 and a message that names its line and holds
// no NUL byte; every mark lies at a frame of 64 bits, never below 0, and every title is
// UTF-8.
#include "cli/split_sources.h"
#include "engine/failure.h"
#include "engine/safe_text.h"
#include "fuzz/fuzz_support.h"
#include "platform/core/conversions.h"

using namespace trimora;
using namespace trimora::fuzz;

namespace {
SilentHost host;
constexpr std::uint32_t kRates[] = {8000, 44100, 48000, 192000, 4294967295u, 1, 768000, 22050};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::uint8_t control = data[0];
    const bool cue = control & 1;
    SetDecimalSeparator(control & 2 ? ',' : '.');
    const std::uint32_t rate = kRates[control >> 2 & 7];
    const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
    try {
        const std::vector<SplitMark> marks =
            cue ? cli::parse_cue_sheet(text, rate) : cli::parse_times_list(text, rate);
        for (const SplitMark& mark : marks) {
            FUZZ_CHECK(mark.start >= 0, "a mark at frame %lld", static_cast<long long>(mark.start));
            FUZZ_CHECK(!mark.end || *mark.end >= 0, "an end at a negative frame");
            FUZZ_CHECK(is_valid_utf8(mark.title) && is_valid_utf8(mark.performer),
                       "a title that is no UTF-8");
            FUZZ_CHECK(mark.where.rfind("line ", 0) == 0 || mark.where.empty(), "where '%s'",
                       mark.where.c_str());
        }
    } catch (const EngineError& e) {
        const std::string message = e.what();
        FUZZ_CHECK(e.kind() == kInvalidTime || e.kind() == kInvalidParameter,
                   "refused with kind %d: %s", e.kind(), e.what());
        FUZZ_CHECK(message.rfind("line ", 0) == 0, "a refusal that names no line: %s",
                   message.c_str());
        FUZZ_CHECK(std::string(e.what()).find('\0') == std::string::npos, "a NUL in a message");
    }
    return 0;
}
