// Texts from files on their way to a terminal or a JSON reader.
#include "engine/safe_text.h"

#include <gtest/gtest.h>

namespace trimora {
namespace {

// Valid text passes through unchanged. Otherwise each byte of an ill-formed sequence becomes its
// own EF BF BD replacement character, so a surrogate gives three and the four-byte code past
// U+10FFFF gives four.
TEST(SafeText, IllFormedUtf8BecomesReplacementCharacters) {
    const struct {
        std::string text;
        std::string valid;
    } cases[] = {
        {"Caf\xC3\xA9 \xF0\x9F\x8E\xB5", "Caf\xC3\xA9 \xF0\x9F\x8E\xB5"},
        {"Caf\xE9", "Caf\xEF\xBF\xBD"},                                           // Latin-1
        {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},                 // a surrogate
        {"\xE0\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},                 // overlong
        {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},                                 // overlong '/'
        {"\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"}, // past U+10FFFF
        {"ab\xE2\x82", "ab\xEF\xBF\xBD\xEF\xBF\xBD"},                             // cut short
    };
    for (const auto& c : cases) {
        EXPECT_EQ(valid_utf8(c.text), c.valid) << c.text;
        // Whatever the input, the repaired text must pass is_valid_utf8.
        EXPECT_TRUE(is_valid_utf8(valid_utf8(c.text)));
        // is_valid_utf8 must be true exactly when valid_utf8 leaves the text unchanged.
        EXPECT_EQ(is_valid_utf8(c.text), c.text == c.valid) << c.text;
    }
}

TEST(SafeText, ControlCharactersAreShownNotObeyed) {
    // Each escape byte and each bell shows as a lowercase \x escape, so the sequences are printed,
    // not run.
    EXPECT_EQ(shown_text("\x1b]0;title\x07\x1b[2J"), "\\x1b]0;title\\x07\\x1b[2J");
    EXPECT_EQ(shown_text("a\tb\nc\x7f"), "a\\x09b\\x0ac\\x7f");
    // C1 controls are escaped byte by byte both as UTF-8 (C2 9B) and as a lone raw byte. The
    // no-break space C2 A0 is printable and stays.
    EXPECT_EQ(shown_text("CSI \xC2\x9B, raw \x9B, \xC2\xA0 stays"),
              "CSI \\xc2\\x9b, raw \\x9b, \xC2\xA0 stays");
    // The explicit length keeps the trailing NUL, which shows as \x00.
    EXPECT_EQ(shown_text(std::string("nul\0", 4)), "nul\\x00");
    // shown_lines keeps line feeds but escapes every other control byte.
    EXPECT_EQ(shown_lines("two\nlines \x1b[1m"), "two\nlines \\x1b[1m");
}

} // namespace
} // namespace trimora
