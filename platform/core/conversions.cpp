#include "platform/core/conversions.h"

#include "platform/core/exception.h"

#include <array>
#include <atomic>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <exception>
#include <locale>
#include <string>
#include <system_error>

namespace trimora {

namespace {

// Read and written from whichever thread formats a number; the program sets it once at
// start, so relaxed ordering is all it needs.
std::atomic<char> g_decimal_separator{'.'};

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

int HexDigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Hexadecimal forms: at most eight digits, read as the bit pattern of a 32-bit value, so
// FFFFFFFF is -1.
bool ParseHexDigits(const std::string& text, std::size_t pos, std::int32_t& value) {
    const std::size_t count = text.size() - pos;
    if (count == 0 || count > 8) return false;
    std::uint32_t bits = 0;
    for (; pos < text.size(); ++pos) {
        const int digit = HexDigitValue(text[pos]);
        if (digit < 0) return false;
        bits = (bits << 4) | static_cast<std::uint32_t>(digit);
    }
    value = static_cast<std::int32_t>(bits);
    return true;
}

bool ParseDecimalDigits(const std::string& text, std::size_t pos, std::int32_t& value) {
    bool negative = false;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
        negative = text[pos] == '-';
        ++pos;
    }
    if (pos == text.size()) return false;
    // 2^31 is the largest magnitude (of a negative value); stop accumulating beyond it
    // so that a long run of digits cannot overflow the accumulator.
    constexpr std::int64_t kLimit = std::int64_t{1} << 31;
    std::int64_t magnitude = 0;
    for (; pos < text.size(); ++pos) {
        if (!IsDigit(text[pos])) return false;
        magnitude = magnitude * 10 + (text[pos] - '0');
        if (magnitude > kLimit) return false;
    }
    if (!negative && magnitude == kLimit) return false;
    value = static_cast<std::int32_t>(negative ? -magnitude : magnitude);
    return true;
}

// Checks the real syntax and rewrites the number in the form std::from_chars reads: no
// spaces, no '+', '.' as the separator. from_chars never looks at the C locale, so the
// result depends on DecimalSeparator() alone.
struct RealParts {
    std::string normalized;
    // Power of ten of the leading significant digit, ignoring the written exponent's
    // own overflow; only used to tell an overflow from an underflow.
    std::int64_t magnitude = 0;
    bool all_zero = true;
};

bool NormalizeReal(const std::string& text, char separator, RealParts& parts) {
    std::size_t pos = 0;
    const std::size_t size = text.size();
    while (pos < size && text[pos] == ' ')
        ++pos;

    std::string& out = parts.normalized;
    if (pos < size && (text[pos] == '+' || text[pos] == '-')) {
        if (text[pos] == '-') out += '-';
        ++pos;
    }

    bool seen_separator = false;
    bool seen_digit = false;
    std::int64_t integer_digits = 0;         // significant digits before the separator
    std::int64_t leading_fraction_zeros = 0; // zeros after the separator before a nonzero
    for (; pos < size; ++pos) {
        const char c = text[pos];
        if (IsDigit(c)) {
            seen_digit = true;
            out += c;
            if (c != '0') {
                if (parts.all_zero && seen_separator) parts.magnitude = -leading_fraction_zeros - 1;
                parts.all_zero = false;
            } else if (parts.all_zero && seen_separator) {
                ++leading_fraction_zeros;
            }
            if (!seen_separator && !parts.all_zero) ++integer_digits;
        } else if (c == separator && !seen_separator) {
            seen_separator = true;
            out += '.';
        } else {
            break;
        }
    }
    if (!seen_digit) return false;
    if (integer_digits > 0) parts.magnitude = integer_digits - 1;

    if (pos < size && (text[pos] == 'e' || text[pos] == 'E')) {
        ++pos;
        out += 'e';
        bool negative_exponent = false;
        if (pos < size && (text[pos] == '+' || text[pos] == '-')) {
            negative_exponent = text[pos] == '-';
            if (negative_exponent) out += '-';
            ++pos;
        }
        const std::size_t exponent_start = pos;
        std::int64_t exponent = 0;
        for (; pos < size && IsDigit(text[pos]); ++pos) {
            out += text[pos];
            if (exponent < 1'000'000'000) exponent = exponent * 10 + (text[pos] - '0');
        }
        if (pos == exponent_start) return false;
        parts.magnitude += negative_exponent ? -exponent : exponent;
    }

    while (pos < size && text[pos] == ' ')
        ++pos;
    return pos == size;
}

[[noreturn]] void ThrowNotInteger(const std::string& text) {
    throw EConvertError("'" + text + "' is not a valid integer value");
}

[[noreturn]] void ThrowNotFloat(const std::string& text) {
    throw EConvertError("'" + text + "' is not a valid floating point value");
}

} // namespace

char DecimalSeparator() {
    return g_decimal_separator.load(std::memory_order_relaxed);
}

void SetDecimalSeparator(char separator) {
    g_decimal_separator.store(separator, std::memory_order_relaxed);
}

char DecimalSeparatorFromSystemLocale() {
    // A std::locale object reads the environment's locale names without touching the
    // process's C locale, which the rest of the program relies on staying "C".
    try {
        const std::locale user_locale("");
        const char separator = std::use_facet<std::numpunct<char>>(user_locale).decimal_point();
        // A separator that our own syntax would misread (a digit, a sign, the exponent
        // letter, a space, a non-ASCII byte) is no use to us.
        const bool usable = separator > ' ' && separator < 0x7f && !IsDigit(separator) &&
                            separator != '+' && separator != '-' && separator != 'e' &&
                            separator != 'E';
        return usable ? separator : '.';
    } catch (const std::exception&) {
        return '.';
    }
}

bool TryStrToInt(const std::string& text, std::int32_t& value) {
    std::size_t pos = 0;
    while (pos < text.size() && text[pos] == ' ')
        ++pos;
    if (pos < text.size() && text[pos] == '$') return ParseHexDigits(text, pos + 1, value);
    if (pos < text.size() && (text[pos] == 'x' || text[pos] == 'X'))
        return ParseHexDigits(text, pos + 1, value);
    if (pos + 1 < text.size() && text[pos] == '0' && (text[pos + 1] == 'x' || text[pos + 1] == 'X'))
        return ParseHexDigits(text, pos + 2, value);
    return ParseDecimalDigits(text, pos, value);
}

std::int32_t StrToInt(const std::string& text) {
    std::int32_t value = 0;
    if (!TryStrToInt(text, value)) ThrowNotInteger(text);
    return value;
}

bool TryStrToFloat(const std::string& text, double& value) {
    RealParts parts;
    if (!NormalizeReal(text, DecimalSeparator(), parts)) return false;

    const char* first = parts.normalized.data();
    const char* last = first + parts.normalized.size();
    double result = 0.0;
    const auto [end, error] = std::from_chars(first, last, result, std::chars_format::general);
    if (error == std::errc::result_out_of_range && !parts.all_zero && parts.magnitude < 0) {
        // Too small for a double: it reads as zero, as the hardware would round it.
        value = parts.normalized.front() == '-' ? -0.0 : 0.0;
        return true;
    }
    if (error != std::errc() || end != last || !std::isfinite(result)) return false;
    value = result;
    return true;
}

double StrToFloat(const std::string& text) {
    double value = 0.0;
    if (!TryStrToFloat(text, value)) ThrowNotFloat(text);
    return value;
}

std::string FloatToStr(double value) {
    if (std::isnan(value)) return "NAN";
    if (std::isinf(value)) return value < 0 ? "-INF" : "INF";
    if (value == 0.0) return "0"; // also -0.0, which is not a negative value

    // Round to 15 significant digits first: whether the text is fixed or scientific
    // depends on the rounded value (999999999999999.9 is shown as 1E15).
    std::array<char, 64> buffer{};
    const auto [end, error] = std::to_chars(buffer.data(), buffer.data() + buffer.size(),
                                            std::fabs(value), std::chars_format::scientific, 14);
    if (error != std::errc()) return "NAN";           // cannot happen with this buffer size
    const std::string scientific(buffer.data(), end); // d.ddddddddddddddde[+-]xx

    const std::size_t exponent_mark = scientific.find('e');
    std::string digits = scientific.substr(0, 1) + scientific.substr(2, exponent_mark - 2);
    int exponent = 0;
    const char* exponent_text = scientific.data() + exponent_mark + 1;
    if (*exponent_text == '+') ++exponent_text;
    std::from_chars(exponent_text, scientific.data() + scientific.size(), exponent);
    while (digits.size() > 1 && digits.back() == '0')
        digits.pop_back();

    const char separator = DecimalSeparator();
    std::string text = value < 0 ? "-" : "";
    if (exponent >= -4 && exponent < 15) {
        if (exponent < 0) {
            text += '0';
            text += separator;
            text.append(static_cast<std::size_t>(-exponent - 1), '0');
            text += digits;
        } else {
            const auto integer_length = static_cast<std::size_t>(exponent) + 1;
            if (digits.size() <= integer_length) {
                text += digits;
                text.append(integer_length - digits.size(), '0');
            } else {
                text += digits.substr(0, integer_length);
                text += separator;
                text += digits.substr(integer_length);
            }
        }
    } else {
        text += digits[0];
        if (digits.size() > 1) {
            text += separator;
            text += digits.substr(1);
        }
        text += 'E';
        text += std::to_string(exponent);
    }
    return text;
}

} // namespace trimora
