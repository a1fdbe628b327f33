#pragma once
// What the main window does with typed text, as plain functions of text. The window's
// edit-control operations (EnsureWavExtension, ConvertTimeField, ReformatNumber) read the
// field, call the ...Text function here and write the result back.
//
// Main header of trimora_text, shared by the window and the command line. Not here: the
// edit fields themselves (ui/main/edit_conversions.h), Qt, or any file.
#include <cstdint>
#include <optional>
#include <string>

namespace trimora {

std::int32_t ParseIntOrZero(const std::string& text);
double ParseRealOrZero(const std::string& text);

// The text before the path's last separator ('/' here, '\\' and '/' on Windows), or the
// empty text; the first character is never taken as the separator.
std::string DirectoryOf(const std::string& path);

// The output name with ".wav" appended unless it already ends in ".wav" in any case.
std::string EnsureWavExtensionText(const std::string& text);
// A time typed as ms, minutes:seconds or hours:minutes:seconds, rendered as milliseconds.
// A text without a colon comes back unchanged. Throws EConvertError for a seconds part
// that is not a number.
std::string ConvertTimeText(const std::string& text);
// A time as the command line and its lists take it, strictly: whole milliseconds as digits
// (12500), or M:SS / H:MM:SS (1:30, 1:02:03.5) with digits in every part and at most one
// decimal separator (the locale's) with digits after it in the seconds. The value must
// come to whole milliseconds and fit 64 bits. Nothing for any other text: no sign, no
// blanks, no hexadecimal, no empty part. The window's fields keep ConvertTimeText.
std::optional<std::int64_t> StrictTimeMs(const std::string& text);
// A time in ms as h:mm:ss.mmm ("0:01:02.345"), as the graph labels its time axis; below
// zero with a leading minus.
std::string ClockText(std::int64_t ms);
// A number field re-rendered ("1.50" gives "1.5"); "1" for anything that is no number.
std::string ReformatNumberText(const std::string& text);

} // namespace trimora
