/*
 * Checks how text turns into numbers and back: StrToInt, StrToFloat, their Try forms, and
 * FloatToStr. The conversion tests run from case tables, where each text is given to the Try form
 * and to the throwing form, and the two must agree. SeparatorGuard sets the decimal separator for
 * a single test. Other tests make sure the C locale and the system locale never change the result.
 */
#include "platform/core/conversions.h"
#include "platform/core/exception.h"
#include "tests/support/separator_guard.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace trimora {
namespace {

using test::SeparatorGuard;

// Every test that changes the separator puts the previous one back, so that the order in
// which tests run cannot matter.
struct IntCase {
    std::string text;
    // The expected value when the text is accepted.
    std::optional<std::int32_t> value; // nullopt: not an integer
};

// Accepted forms are leading spaces, one optional sign and decimal digits that fit in 32 bits. Hex
// uses $, x, X, 0x or 0X with at most eight digits, leading zeros included, and is read as a
// 32-bit pattern. So $80000000 gives the minimum and 0XFFFFFFFF gives -1. A sign before hex,
// trailing spaces and tabs are all rejected.
TEST(StrToInt, AcceptsDecimalAndHexFormsAndRejectsEverythingElse) {
    const std::vector<IntCase> cases = {
        {"0", 0},
        {"42", 42},
        {"   42", 42},
        {"+7", 7},
        {"-15", -15},
        {"007", 7},
        {"-0", 0},
        {"2147483647", 2147483647},
        {"-2147483648", std::numeric_limits<std::int32_t>::min()},
        {"$10", 16},
        {"x10", 16},
        {"X1f", 31},
        {"0x10", 16},
        {"0XFFFFFFFF", -1},
        {"$7FFFFFFF", 2147483647},
        {"$80000000", std::numeric_limits<std::int32_t>::min()},
        {"$00000001", 1},
        {"  $ff", 255},
        // Rejected.
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"-", std::nullopt},
        {"+", std::nullopt},
        {"12abc", std::nullopt},
        {"42 ", std::nullopt},
        {"4 2", std::nullopt},
        {"\t42", std::nullopt},
        {"1.0", std::nullopt},
        {"1,000", std::nullopt},
        {"2147483648", std::nullopt},
        {"-2147483649", std::nullopt},
        {"3000000000", std::nullopt},
        {"99999999999999999999999", std::nullopt},
        {"$", std::nullopt},
        {"x", std::nullopt},
        {"0x", std::nullopt},
        {"$123456789", std::nullopt}, // nine hex digits
        {"0x000000001", std::nullopt},
        {"$FG", std::nullopt},
        {"-$10", std::nullopt},
        {"-0x10", std::nullopt},
        {"$ 10", std::nullopt},
    };
    for (const IntCase& c : cases) {
        SCOPED_TRACE("text: \"" + c.text + "\"");
        // The preset 12345 differs from every expected value, so a success that does not write
        // value is caught.
        std::int32_t value = 12345;
        const bool ok = TryStrToInt(c.text, value);
        // A wrong verdict stops the whole test, and the scoped trace names the text.
        ASSERT_EQ(ok, c.value.has_value());
        if (c.value) {
            EXPECT_EQ(value, *c.value);
            EXPECT_EQ(StrToInt(c.text), *c.value);
        } else {
            EXPECT_THROW(StrToInt(c.text), EConvertError);
        }
    }
}

TEST(StrToInt, FailureCarriesTheTextInTheMessage) {
    try {
        StrToInt("12abc");
        FAIL() << "no exception";
    } catch (const EConvertError& e) {
        EXPECT_EQ(e.Message(), "'12abc' is not a valid integer value");
    }
}

// One case of StrToFloat's table: a text and the exact double it must read as.
struct FloatCase {
    std::string text;
    std::optional<double> value; // nullopt: not a number
};

// Unlike integers, floats allow trailing spaces. At least one digit is needed around the optional
// point, and an exponent needs digits after it. Infinity, NaN and hex floats are rejected.
// Underflow reads as zero, while overflow to infinity is an error.
TEST(StrToFloat, AcceptsTheRealSyntaxAndRejectsEverythingElse) {
    const std::vector<FloatCase> cases = {
        {"0", 0.0},
        {"1.5", 1.5},
        {"  1.5  ", 1.5},
        {"-2.25", -2.25},
        {"+3", 3.0},
        {".5", 0.5},
        {"-.5e-1", -0.05},
        {"5.", 5.0},
        {"007.50", 7.5},
        {"1e3", 1000.0},
        {"1E-5", 1e-5},
        {"1.5e+2", 150.0},
        {"-4285.71428571429", -4285.71428571429},
        {"1.7976931348623157e308", std::numeric_limits<double>::max()},
        {"4.9e-324", std::numeric_limits<double>::denorm_min()},
        {"1e-400", 0.0}, // too small for a double: zero, not an error
        {"0.000000000000000000000000000000000000000000000000000000001e-300", 0.0},
        // Rejected.
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"-", std::nullopt},
        {"+", std::nullopt},
        {".", std::nullopt},
        {"-.", std::nullopt},
        {"e5", std::nullopt},
        {"1e", std::nullopt},
        {"1e+", std::nullopt},
        {"1.2.3", std::nullopt},
        {"1,5", std::nullopt},
        {"1,000.5", std::nullopt},
        {"1 000", std::nullopt},
        {"--1", std::nullopt},
        {"\t1", std::nullopt},
        {"1.5x", std::nullopt},
        {"inf", std::nullopt},
        {"-INF", std::nullopt},
        {"infinity", std::nullopt},
        {"nan", std::nullopt},
        {"0x1p3", std::nullopt},
        {"1e400", std::nullopt}, // overflows to infinity
        {"-1e400", std::nullopt},
        {"100000000000000000000000000000000000e300", std::nullopt},
    };
    for (const FloatCase& c : cases) {
        SCOPED_TRACE("text: \"" + c.text + "\"");
        double value = 12345.0;
        const bool ok = TryStrToFloat(c.text, value);
        ASSERT_EQ(ok, c.value.has_value());
        if (c.value) {
            // The comparison is exact, so parsing must give the same double as the compiler's
            // literal, e.g. for "-4285.71428571429".
            EXPECT_EQ(value, *c.value);
            EXPECT_EQ(StrToFloat(c.text), *c.value);
        } else {
            EXPECT_THROW(StrToFloat(c.text), EConvertError);
        }
    }
}

TEST(StrToFloat, FailureCarriesTheTextInTheMessage) {
    try {
        StrToFloat("3:4");
        FAIL() << "no exception";
    } catch (const EConvertError& e) {
        EXPECT_EQ(e.Message(), "'3:4' is not a valid floating point value");
    }
}

// The locale is restored before any skip or expectation runs, so a failing check cannot leave the
// comma locale active for later tests.
TEST(Conversions, IgnoreTheCLocale) {
    // A library that switches the C locale to one with a comma must not change how we
    // read or write numbers. Only checkable where such a locale is installed.
    const std::string saved = std::setlocale(LC_NUMERIC, nullptr);
    bool switched = false;
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "German_Germany"}) {
        if (std::setlocale(LC_NUMERIC, name) != nullptr) {
            switched = true;
            break;
        }
    }
    double parsed = 0.0;
    const bool ok = TryStrToFloat("1.5", parsed);
    const std::string rendered = FloatToStr(2.25);
    std::setlocale(LC_NUMERIC, saved.c_str());
    if (!switched) GTEST_SKIP() << "no locale with a comma separator installed";
    EXPECT_TRUE(ok);
    EXPECT_EQ(parsed, 1.5);
    EXPECT_EQ(rendered, "2.25");
}

struct RenderCase {
    double value;
    std::string text;
};

// Output uses 15 significant digits with trailing zeros dropped. Exponents -4 through 14 print in
// fixed notation and the rest print as E notation with no '+' and no padded exponent. Trace:
// 999999999999999.9 rounds to 1.00000000000000 times 10^15, so it leaves fixed notation and prints
// "1E15". 0.000099999999999999999 rounds up to 0.0001 and stays fixed.
TEST(FloatToStr, RendersFifteenSignificantDigitsInFixedOrScientificNotation) {
    const std::vector<RenderCase> cases = {
        {0.0, "0"},
        {-0.0, "0"},
        {2.0, "2"},
        {1.5, "1.5"},
        {-2.5, "-2.5"},
        {1e3, "1000"},
        {3723500.0, "3723500"},
        {0.1, "0.1"},
        {1.0 / 3.0, "0.333333333333333"},
        {30000.0 / 7.0, "4285.71428571429"},
        {-30000.0 / 7.0, "-4285.71428571429"},
        {0.5, "0.5"},
        {0.0001, "0.0001"},
        {0.00012345, "0.00012345"},
        {-0.0001, "-0.0001"},
        {0.00001, "1E-5"},
        {-0.00001, "-1E-5"},
        {0.000015, "1.5E-5"},
        {999999999999999.0, "999999999999999"},
        {1e15, "1E15"},
        {999999999999999.9, "1E15"}, // rounding to 15 digits reaches 10^15
        {0.000099999999999999999, "0.0001"},
        {123456789012345678.0, "1.23456789012346E17"},
        {-1.5e20, "-1.5E20"},
        {1e100, "1E100"},
        {std::numeric_limits<double>::max(), "1.79769313486232E308"},
        {std::numeric_limits<double>::denorm_min(), "4.94065645841247E-324"},
        {std::numeric_limits<double>::infinity(), "INF"},
        {-std::numeric_limits<double>::infinity(), "-INF"},
        {std::numeric_limits<double>::quiet_NaN(), "NAN"},
    };
    for (const RenderCase& c : cases) {
        SCOPED_TRACE("expected: " + c.text);
        EXPECT_EQ(FloatToStr(c.value), c.text);
    }
}

// The cases hold at most 15 significant digits, already in the form FloatToStr prints, so text and
// value must both come back identical.
TEST(Conversions, RenderedTextReadsBackAsTheSameValue) {
    // Texts of at most 15 significant digits survive reading, rendering and reading again.
    for (const char* text : {"0.1", "-2.75", "3723500", "4285.71428571429", "1.23456789012345E-7",
                             "9.87654321E200", "0.0005", "123456789012345"}) {
        SCOPED_TRACE(text);
        const double value = StrToFloat(text);
        const std::string rendered = FloatToStr(value);
        EXPECT_EQ(rendered, text);
        EXPECT_EQ(StrToFloat(rendered), value);
    }
}

// Once the separator is ',', reading requires the comma and rejects the point, and rendering
// prints the comma. "1E-5" and "1000" have no fraction, so they are unchanged. The last check
// compares parsed values rather than texts.
TEST(Conversions, CommaSeparatorIsUsedForReadingAndRendering) {
    const SeparatorGuard guard(',');
    EXPECT_EQ(StrToFloat("1,5"), 1.5);
    EXPECT_EQ(StrToFloat(" -0,25e2 "), -25.0);
    EXPECT_EQ(StrToFloat(",5"), 0.5);
    double value = 0.0;
    EXPECT_FALSE(TryStrToFloat("1.5", value));
    EXPECT_FALSE(TryStrToFloat("1,5,0", value));
    EXPECT_FALSE(TryStrToFloat(",", value));

    EXPECT_EQ(FloatToStr(1.5), "1,5");
    EXPECT_EQ(FloatToStr(-0.0001), "-0,0001");
    EXPECT_EQ(FloatToStr(1.5e20), "1,5E20");
    EXPECT_EQ(FloatToStr(1e-5), "1E-5");
    EXPECT_EQ(FloatToStr(1000.0), "1000");
    EXPECT_EQ(StrToFloat(FloatToStr(30000.0 / 7.0)), StrToFloat("4285,71428571429"));

    // Integers do not involve the separator.
    EXPECT_EQ(StrToInt("42"), 42);
}

#ifndef _WIN32
// POSIX only, since it uses setenv. The C, POSIX and unknown locales all give '.', and the
// process's C locale is left unchanged. Only non-fatal expectations are used, so the restore of
// LC_ALL at the end always runs.
TEST(DecimalSeparatorFromSystemLocale, FallsBackToPointAndLeavesTheCLocaleAlone) {
    const char* previous = std::getenv("LC_ALL");
    const std::optional<std::string> saved_env =
        previous ? std::optional<std::string>(previous) : std::nullopt;
    // This is copied into a string because a later setlocale call may overwrite the text the
    // returned pointer shows.
    const std::string saved_c_locale = std::setlocale(LC_ALL, nullptr);

    for (const char* name : {"C", "POSIX", "no_such_locale.UTF-8"}) {
        SCOPED_TRACE(name);
        ::setenv("LC_ALL", name, 1);
        EXPECT_EQ(DecimalSeparatorFromSystemLocale(), '.');
        EXPECT_EQ(std::setlocale(LC_ALL, nullptr), saved_c_locale);
    }
    // Asking must not change the separator in use.
    const SeparatorGuard guard(',');
    DecimalSeparatorFromSystemLocale();
    // Asking the system locale returns a value but leaves the separator set through the guard in
    // place.
    EXPECT_EQ(DecimalSeparator(), ',');

    if (saved_env)
        ::setenv("LC_ALL", saved_env->c_str(), 1);
    else
        ::unsetenv("LC_ALL");
}
#endif

} // namespace
} // namespace trimora
