/*
 * Validates UTF-8 one sequence at a time and rebuilds text from it, either with U+FFFD for each
 * byte that starts no well-formed sequence or with such bytes and control characters written as
 * \xHH escapes; utf8_sequence is the single decoder the other functions loop over.
 */
#include "engine/safe_text.h"

#include <cstdio>
#include <optional>

namespace trimora {

namespace {

bool is_control(char32_t c) {
    // Tested on code points, so a two-byte C1 character such as U+0085 counts, while a lone byte
    // 0x85 is already no UTF-8.
    return c < 0x20 || (c >= 0x7F && c <= 0x9F);
}

void append_escaped(std::string& out, std::string_view bytes) {
    for (const char c : bytes) {
        char escape[8];
        // Each byte gets its own four-character escape, e.g. U+0085 becomes \xc2\x85; the buffer
        // holds the four characters and the terminator.
        std::snprintf(escape, sizeof escape, "\\x%02x", static_cast<unsigned char>(c));
        out += escape;
    }
}

} // namespace

// at must be below text.size(), since the lead byte is read without a check.
std::size_t utf8_sequence(std::string_view text, std::size_t at, char32_t& code_point) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    if (lead < 0x80) {
        code_point = lead;
        return 1;
    }
    std::size_t length = 0;
    char32_t value = 0;
    // Lead bytes 0xC0, 0xC1 and those above 0xF4 are left out: they could only start overlong
    // forms or code points past U+10FFFF.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        value = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        value = lead & 0x0Fu;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        value = lead & 0x07u;
    } else {
        return 0;
    }
    if (length > text.size() - at) return 0;
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80) return 0;
        // Each continuation byte adds six bits; e.g. C3 A9 gives 3 << 6 | 0x29 = 0xE9.
        value = value << 6 | (byte(at + i) & 0x3Fu);
    }
    // Overlong forms, surrogates and code points past the last one are no characters.
    static constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
    // Indexed by length; e.g. E0 80 80 decodes to 0, below 0x800, so it is refused.
    if (value < kSmallest[length] || (value >= 0xD800 && value <= 0xDFFF) || value > 0x10FFFF)
        return 0;
    code_point = value;
    return length;
}

bool is_valid_utf8(std::string_view text) {
    char32_t c = 0;
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t length = utf8_sequence(text, i, c);
        if (length == 0) return false;
        i += length;
    }
    return true;
}

namespace {

// The text rebuilt by visit(out, bytes, code_point) for every well-formed sequence and
// visit(out, byte, nothing) for every byte that is part of none.
template <class Visit> std::string each_sequence(std::string_view text, Visit visit) {
    std::string out;
    out.reserve(text.size());
    char32_t c = 0;
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t length = utf8_sequence(text, i, c);
        // A bad byte advances by one, so each byte of a broken sequence is judged and replaced on
        // its own, and the next byte may still start a good sequence.
        const std::size_t taken = length ? length : 1;
        visit(out, text.substr(i, taken), length ? std::optional<char32_t>(c) : std::nullopt);
        i += taken;
    }
    return out;
}

} // namespace

std::string valid_utf8(std::string_view text) {
    return each_sequence(text,
                         [](std::string& out, std::string_view bytes, std::optional<char32_t> c) {
                             out += c ? bytes : std::string_view("\xEF\xBF\xBD");
                         });
}

std::string shown_text(std::string_view text) {
    return each_sequence(text,
                         [](std::string& out, std::string_view bytes, std::optional<char32_t> c) {
                             if (!c || is_control(*c))
                                 append_escaped(out, bytes);
                             else
                                 out += bytes;
                         });
}

std::string shown_lines(std::string_view text) {
    std::string out;
    for (std::size_t from = 0;;) {
        const std::size_t end = text.find('\n', from);
        // npos as the length takes the rest of the text; the break itself is kept out of
        // shown_text, which would escape it.
        out += shown_text(text.substr(from, end == std::string_view::npos ? end : end - from));
        if (end == std::string_view::npos) break;
        out += '\n';
        from = end + 1;
    }
    return out;
}

} // namespace trimora
