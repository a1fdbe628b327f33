#include "text/text_conversions.h"

#include "platform/core/conversions.h"
#include "platform/core/executable_path.h"

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace trimora {

std::int32_t ParseIntOrZero(const std::string& text) {
    std::int32_t value = 0;
    return TryStrToInt(text, value) ? value : 0;
}

double ParseRealOrZero(const std::string& text) {
    double value = 0.0;
    return TryStrToFloat(text, value) ? value : 0.0;
}

std::string DirectoryOf(const std::string& path) {
    // The first character is never taken as the separator, so a name directly under the
    // root ("/take1.wav") gives the empty text, as does a bare file name.
    for (std::size_t k = path.size(); k > 1; --k) {
        if (IsPathSeparator(path[k - 1])) return path.substr(0, k - 1);
    }
    return {};
}

std::string EnsureWavExtensionText(const std::string& text) {
    // A name that ends in a separator names a folder: no ending makes it a file in there.
    if (!text.empty() && text.back() == '/') return text;
    // Compare case-insensitively but keep the user's spelling: "Take1.WAV" stays as typed.
    const std::size_t tail_length = text.size() < 4 ? text.size() : 4;
    std::string tail = text.substr(text.size() - tail_length);
    for (char& c : tail)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return tail == ".wav" ? text : text + ".wav";
}

std::string ConvertTimeText(const std::string& text) {
    const std::size_t first_colon = text.find(':');
    if (first_colon == std::string::npos) return text; // plain milliseconds

    const std::string first = text.substr(0, first_colon);
    std::string rest = text.substr(first_colon + 1);
    std::string third;
    const std::size_t second_colon = rest.find(':');
    if (second_colon != std::string::npos) {
        third = rest.substr(second_colon + 1); // further colons stay here and fail below
        rest.resize(second_colon);
    }

    // An empty third part ("1:2:") is read as minutes:seconds.
    std::int32_t hours = 0;
    std::int32_t minutes = 0;
    double seconds = 0.0;
    if (!third.empty()) {
        hours = ParseIntOrZero(first);
        minutes = ParseIntOrZero(rest);
        seconds = StrToFloat(third);
    } else {
        minutes = ParseIntOrZero(first);
        seconds = StrToFloat(rest);
    }

    // Hours and minutes may each be anywhere in the 32-bit range, so their sum in
    // seconds needs 64 bits; it stays exact as a double.
    const std::int64_t whole = std::int64_t{hours} * 3600 + std::int64_t{minutes} * 60;
    const double milliseconds = (static_cast<double>(whole) + seconds) * 1000.0;
    return FloatToStr(milliseconds);
}

namespace {

// value * factor + add, or false when it would not fit 64 bits.
bool grow(std::int64_t& value, std::int64_t factor, std::int64_t add) {
    return !__builtin_mul_overflow(value, factor, &value) &&
           !__builtin_add_overflow(value, add, &value);
}

// The digits of text[from, to) as a number; false for an empty run, another character or
// an overflow.
bool digits_value(const std::string& text, std::size_t from, std::size_t to, std::int64_t& value) {
    value = 0;
    if (from >= to) return false;
    for (std::size_t i = from; i < to; ++i) {
        const char c = text[i];
        if (c < '0' || c > '9' || !grow(value, 10, c - '0')) return false;
    }
    return true;
}

} // namespace

std::optional<std::int64_t> StrictTimeMs(const std::string& text) {
    const std::size_t first_colon = text.find(':');
    std::int64_t ms = 0;
    if (first_colon == std::string::npos) {
        if (!digits_value(text, 0, text.size(), ms)) return std::nullopt;
        return ms;
    }
    // Every part before the seconds: hours and minutes, or minutes.
    std::int64_t whole = 0;
    std::size_t from = 0;
    std::size_t colons = 0;
    for (std::size_t colon = first_colon; colon != std::string::npos;
         colon = text.find(':', from)) {
        if (++colons > 2) return std::nullopt;
        std::int64_t part = 0;
        if (!digits_value(text, from, colon, part) || !grow(whole, 60, 0) || !grow(whole, 1, part))
            return std::nullopt;
        from = colon + 1;
    }
    // The seconds, with their fraction after the decimal separator.
    const std::size_t separator = text.find(DecimalSeparator(), from);
    const std::size_t seconds_end = separator == std::string::npos ? text.size() : separator;
    std::int64_t seconds = 0;
    if (!digits_value(text, from, seconds_end, seconds) || !grow(whole, 60, seconds) ||
        !grow(whole, 1000, 0))
        return std::nullopt;
    ms = whole;
    if (separator != std::string::npos) {
        const std::size_t fraction = separator + 1;
        if (fraction >= text.size()) return std::nullopt;
        for (std::size_t i = fraction; i < text.size(); ++i) {
            const char c = text[i];
            if (c < '0' || c > '9') return std::nullopt;
            // Past the milliseconds only zeros: the time must be whole milliseconds.
            if (i - fraction >= 3) {
                if (c != '0') return std::nullopt;
            } else {
                static constexpr std::int64_t kPlace[] = {100, 10, 1};
                if (!grow(ms, 1, (c - '0') * kPlace[i - fraction])) return std::nullopt;
            }
        }
    }
    return ms;
}

std::string ReformatNumberText(const std::string& text) {
    double value = 0.0;
    return TryStrToFloat(text, value) ? FloatToStr(value) : "1";
}

std::string ClockText(std::int64_t ms) {
    const bool negative = ms < 0;
    const std::uint64_t value = negative ? std::uint64_t{0} - static_cast<std::uint64_t>(ms)
                                         : static_cast<std::uint64_t>(ms);
    char text[40];
    std::snprintf(text, sizeof text, "%s%llu:%02llu:%02llu.%03llu", negative ? "-" : "",
                  static_cast<unsigned long long>(value / 3600000),
                  static_cast<unsigned long long>(value / 60000 % 60),
                  static_cast<unsigned long long>(value / 1000 % 60),
                  static_cast<unsigned long long>(value % 1000));
    return text;
}

} // namespace trimora
