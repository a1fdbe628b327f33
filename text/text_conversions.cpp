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
