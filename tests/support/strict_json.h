/*
 * A single cursor, at_, walks the text while value picks by the first character a container,
 * string, literal or number. Each helper moves at_ past what it accepted and returns false at the
 * first mismatch, and nothing is built from the text.
 */
#pragma once
// A strict JSON reader that only answers whether a text is one JSON value and nothing
// else (RFC 8259): valid UTF-8, no raw control characters in strings, escapes that are
// JSON's own, \u surrogates only in pairs. For the tests and the fuzz target of --info.
#include "engine/safe_text.h"

#include <cctype>
#include <string_view>

namespace trimora::test {

class StrictJson {
  public:
    static bool valid(std::string_view text) {
        if (!is_valid_utf8(text)) return false;
        StrictJson reader(text);
        // UTF-8 is checked on the whole text first, so string() can pass any byte from 0x80 up.
        // After one value only blanks may follow: "1 2" stops at the 2 and fails.
        return reader.value(0) && (reader.blanks(), reader.at_ == text.size());
    }

  private:
    explicit StrictJson(std::string_view text) : text_(text) {}

    bool more() const { return at_ < text_.size(); }
    char peek() const { return more() ? text_[at_] : '\0'; }
    void blanks() {
        while (more() && (peek() == ' ' || peek() == '\t' || peek() == '\n' || peek() == '\r'))
            ++at_;
    }
    bool take(char c) {
        blanks();
        if (peek() != c) return false;
        ++at_;
        return true;
    }
    bool word(std::string_view w) {
        if (text_.substr(at_, w.size()) != w) return false;
        at_ += w.size();
        return true;
    }
    bool digits() {
        const std::size_t from = at_;
        while (std::isdigit(static_cast<unsigned char>(peek())))
            ++at_;
        return at_ > from;
    }
    bool number() {
        if (peek() == '-') ++at_;
        // A leading 0 takes no more digits, so in "01" the 1 is left over and fails the end check.
        if (peek() == '0') {
            ++at_;
        } else if (!digits()) {
            return false;
        }
        // A point needs a digit after it, so "1." is refused.
        if (peek() == '.' && (++at_, !digits())) return false;
        if (peek() == 'e' || peek() == 'E') {
            ++at_;
            if (peek() == '+' || peek() == '-') ++at_;
            if (!digits()) return false;
        }
        return true;
    }
    // Each call consumes four characters and gives -1 at the first one that is not hex.
    int hex4() {
        int value = 0;
        for (int i = 0; i < 4; ++i, ++at_) {
            const char c = peek();
            if (!std::isxdigit(static_cast<unsigned char>(c))) return -1;
            value = value * 16 + (std::isdigit(static_cast<unsigned char>(c))
                                      ? c - '0'
                                      : std::tolower(static_cast<unsigned char>(c)) - 'a' + 10);
        }
        return value;
    }
    bool string() {
        if (!take('"')) return false;
        while (more()) {
            const auto c = static_cast<unsigned char>(text_[at_++]);
            if (c == '"') return true;
            if (c < 0x20) return false;
            if (c != '\\') continue;
            const char e = peek();
            ++at_;
            if (e == 'u') {
                const int unit = hex4();
                if (unit < 0 || (unit >= 0xDC00 && unit <= 0xDFFF)) return false;
                if (unit >= 0xD800 && unit <= 0xDBFF) {
                    if (!word("\\u")) return false;
                    const int low = hex4();
                    if (low < 0xDC00 || low > 0xDFFF) return false;
                }
            } else if (std::string_view("\"\\/bfnrt").find(e) == std::string_view::npos) {
                return false;
            }
        }
        return false;
    }
    bool value(int depth) {
        // Nesting deeper than 64 levels is refused, which bounds the recursion.
        if (depth > 64) return false;
        blanks();
        const char c = peek();
        if (c == '{' || c == '[') {
            const char close = c == '{' ? '}' : ']';
            ++at_;
            // An empty container closes at once; "[1,]" fails because ] cannot start a value.
            if (take(close)) return true;
            do {
                if (c == '{' && !(string() && take(':'))) return false;
                if (!value(depth + 1)) return false;
            } while (take(','));
            return take(close);
        }
        if (c == '"') return string();
        if (c == 't') return word("true");
        if (c == 'f') return word("false");
        if (c == 'n') return word("null");
        // Anything else must be a number, so empty text fails here: peek gives '\0' and no digit
        // follows.
        return number();
    }

    std::string_view text_;
    std::size_t at_ = 0;
};

} // namespace trimora::test
