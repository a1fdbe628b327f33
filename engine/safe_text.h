#pragma once
// Texts that come from files (chunk fields, labels, titles, lists) on their way to a
// terminal or a JSON reader: a file must not be able to move the cursor, clear the screen
// or set the terminal's title, nor make the JSON output unreadable.
#include <cstddef>
#include <string>
#include <string_view>

namespace trimora {

// The length of the well-formed UTF-8 sequence at text[at] and its code point, or 0 for
// a byte that starts none (a stray continuation byte, an overlong form, a surrogate, a
// code point past U+10FFFF, a sequence cut short).
std::size_t utf8_sequence(std::string_view text, std::size_t at, char32_t& code_point);
bool is_valid_utf8(std::string_view text);

// The text with every byte that is no part of a well-formed sequence replaced by U+FFFD.
std::string valid_utf8(std::string_view text);

// The text as a terminal may show it: control characters (C0, DEL, the C1 range U+0080
// to U+009F) and bytes that are no UTF-8 written as \xHH, one escape a byte.
std::string shown_text(std::string_view text);
// The same for a message of several lines: its line breaks stay.
std::string shown_lines(std::string_view text);

} // namespace trimora
