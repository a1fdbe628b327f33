// The text conversions over any text. Input: the first byte picks the decimal separator
// (',' picks the comma, anything else the point); the rest is the text.
// A conversion that succeeds renders back to a text that converts to the same value, and
// the forms that throw throw only the conversion error their fallible twin reports.
#include "fuzz/fuzz_support.h"
#include "platform/core/conversions.h"
#include "platform/core/exception.h"
#include "text/text_conversions.h"

#include <cmath>
#include <cstring>

using namespace trimora;

namespace {

// A rendered number reads back as the number it was rendered from, and renders the same
// again: FloatToStr keeps fifteen digits, which any double carries exactly.
void check_renders_back(const std::string& text) {
    double value = 0;
    FUZZ_CHECK(TryStrToFloat(text, value), "'%s' does not read back", text.c_str());
    const std::string again = FloatToStr(value);
    FUZZ_CHECK(again == text, "'%s' reads back as '%s'", text.c_str(), again.c_str());
}

// What an exception's what() shows of a message: up to its first zero byte.
std::string message(const std::string& text) {
    return text.c_str();
}

void check_text(const std::string& text) {
    std::int32_t integer = 0;
    const bool is_integer = TryStrToInt(text, integer);
    try {
        const std::int32_t thrown = StrToInt(text);
        FUZZ_CHECK(is_integer && thrown == integer, "StrToInt and TryStrToInt disagree");
    } catch (const EConvertError& e) {
        FUZZ_CHECK(!is_integer, "StrToInt threw on an integer");
        FUZZ_CHECK(e.what() == message("'" + text + "' is not a valid integer value"), "message %s",
                   e.what());
    }
    FUZZ_CHECK(ParseIntOrZero(text) == (is_integer ? integer : 0), "ParseIntOrZero");
    if (is_integer) {
        // An integer renders without separator or exponent, and reads back exactly.
        const std::string rendered = FloatToStr(integer);
        FUZZ_CHECK(StrToInt(rendered) == integer, "%d renders as '%s'", integer, rendered.c_str());
    }

    double real = 0;
    const bool is_real = TryStrToFloat(text, real);
    try {
        const double thrown = StrToFloat(text);
        FUZZ_CHECK(is_real && std::memcmp(&thrown, &real, sizeof real) == 0,
                   "StrToFloat and TryStrToFloat disagree");
    } catch (const EConvertError& e) {
        FUZZ_CHECK(!is_real, "StrToFloat threw on a number");
        FUZZ_CHECK(e.what() == message("'" + text + "' is not a valid floating point value"),
                   "message %s", e.what());
    }
    if (is_real) {
        FUZZ_CHECK(std::isfinite(real), "'%s' read as a non-finite value", text.c_str());
        const std::string rendered = FloatToStr(real);
        check_renders_back(rendered);
        double back = 0;
        TryStrToFloat(rendered, back);
        FUZZ_CHECK(back == real || std::fabs(back - real) <= std::fabs(real) * 1e-14,
                   "'%s' is %.17g but renders as '%s'", text.c_str(), real, rendered.c_str());
        FUZZ_CHECK(ReformatNumberText(text) == rendered, "ReformatNumberText");
    } else {
        FUZZ_CHECK(ReformatNumberText(text) == "1", "ReformatNumberText of no number");
    }
    check_renders_back(ReformatNumberText(text));

    // A time: without a colon the text itself; with one, a rendered number of
    // milliseconds, or infinity when the parts overflow a double.
    try {
        const std::string ms = ConvertTimeText(text);
        if (text.find(':') == std::string::npos) {
            FUZZ_CHECK(ms == text, "'%s' changed without a colon", text.c_str());
        } else if (ms != "INF" && ms != "-INF") {
            check_renders_back(ms);
        }
    } catch (const EConvertError&) {
        FUZZ_CHECK(text.find(':') != std::string::npos, "'%s' threw without a colon", text.c_str());
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    SetDecimalSeparator(data[0] == ',' ? ',' : '.');
    check_text(std::string(reinterpret_cast<const char*>(data) + 1, size - 1));
    return 0;
}
