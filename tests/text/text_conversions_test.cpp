/*
 * Tests the text helpers that read integers and reals, take the directory part of a path, find the
 * executable's directory, add a .wav extension, turn clock times into milliseconds and re-render
 * numbers. Most tests run a table of inputs and expected results through one helper, and
 * SCOPED_TRACE names the failing input. SeparatorGuard switches the locale's decimal separator to
 * a comma for the rest of its scope, so every table that must run under the default separator
 * comes before it.
 */
#include "text/text_conversions.h"

#include "platform/core/conversions.h"
#include "platform/core/exception.h"
#include "platform/core/executable_path.h"
#include "tests/support/separator_guard.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace trimora {
namespace {

using test::SeparatorGuard;

// One input and its expected output, shared by the table-driven tests below.
struct TextCase {
    std::string input;
    std::string output;
};

// The whole text must be an integer: leading spaces pass but a trailing one gives 0, and
// "3000000000" overflows 32 bits to 0. A "$" prefix reads hexadecimal ("$10" is 16), and
// "0xFFFFFFFF" keeps its 32-bit pattern, giving -1.
TEST(ParseIntOrZero, ReturnsZeroForAnythingThatIsNoInteger) {
    const struct {
        std::string text;
        std::int32_t value;
    } cases[] = {
        {"", 0},       {"12abc", 0}, {"42 ", 0}, {"3000000000", 0},  {"1.5", 0},
        {"   42", 42}, {"$10", 16},  {"-7", -7}, {"0xFFFFFFFF", -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("text: \"" + c.text + "\"");
        EXPECT_EQ(ParseIntOrZero(c.text), c.value);
    }
}

// Spaces on both sides pass. A comma fails under the default '.' separator, and an overflow such
// as "1e400" gives 0 rather than infinity.
TEST(ParseRealOrZero, ReturnsZeroForAnythingThatIsNoNumber) {
    const struct {
        std::string text;
        double value;
    } cases[] = {
        {"1.5", 1.5}, {" -0.25 ", -0.25}, {"2e3", 2000.0}, {"", 0.0},
        {"abc", 0.0}, {"1,5", 0.0},       {"1e400", 0.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("text: \"" + c.text + "\"");
        EXPECT_EQ(ParseRealOrZero(c.text), c.value);
    }
}

// A trailing separator is dropped, so "a/b/" gives "a/b". On Windows both slash kinds separate,
// and a root separator at position 0 yields an empty directory.
TEST(DirectoryOf, GivesTheTextBeforeTheLastSeparator) {
    std::vector<TextCase> cases = {
        {"take1.wav", ""},
        {"", ""},
        {"dir/take1.wav", "dir"},
        {"a/b/", "a/b"},
#ifdef _WIN32
        {"C:\\Music\\take1.wav", "C:\\Music"},
        {"C:\\take1.wav", "C:"},
        {"\\take1.wav", ""},
        {"\\", ""},
        {"C:/Music/take1.wav", "C:/Music"},
        {"C:\\Music/sub\\take1.wav", "C:\\Music/sub"},
#else
        {"/home/user/Music/take1.wav", "/home/user/Music"},
        {"/take1.wav", ""}, // the first character is never the separator
        {"/", ""},
        {"//take1.wav", "/"},
        {"C:\\Music\\take1.wav", ""}, // a backslash is part of a name here
#endif
    };
    // No length limit on the path.
    const std::string long_directory = "/" + std::string(300, 'd') + "/" + std::string(200, 'e');
    // The directory here is 1 + 300 + 1 + 200 = 502 characters, well past any short fixed buffer.
    cases.push_back({long_directory + "/take1.wav", long_directory});

    for (const TextCase& c : cases) {
        SCOPED_TRACE("path: \"" + c.input + "\"");
        EXPECT_EQ(DirectoryOf(c.input), c.output);
    }
}

TEST(ExeDirectory, IsTheRunningExecutablesDirectoryWithItsSeparator) {
    const std::string path = ExecutablePath();
    ASSERT_FALSE(path.empty());
    EXPECT_TRUE(std::filesystem::path(path).is_absolute()) << path;
    EXPECT_TRUE(std::filesystem::is_regular_file(path)) << path;

    const std::string directory = ExeDirectory();
    ASSERT_FALSE(directory.empty());
    // The executable path must start with the directory text.
    ASSERT_EQ(path.compare(0, directory.size(), directory), 0) << directory;
    // What remains after the directory must be exactly the file name, so the directory ends with
    // its separator.
    const std::string file_name = path.substr(directory.size());
    EXPECT_EQ(file_name, std::filesystem::path(path).filename().string());
    EXPECT_TRUE(std::filesystem::is_directory(directory)) << directory;
}

// The last four characters are compared without case and the text is never recased. A trailing
// space or a longer extension means no match, and ".wav" alone already counts.
TEST(EnsureWavExtensionText, AppendsWavUnlessItEndsInWavInAnyCase) {
    const std::vector<TextCase> cases = {
        {"take1", "take1.wav"},
        {"take1.wav", "take1.wav"},
        {"Take1.WAV", "Take1.WAV"}, // kept as typed
        {"mix.Wav", "mix.Wav"},
        {"take1.wave", "take1.wave.wav"},
        {"take1.wav.bak", "take1.wav.bak.wav"},
        {"take1.wav ", "take1.wav .wav"},
        {"", ".wav"},
        {"a", "a.wav"},
        {"abc", "abc.wav"},
        {"wav", "wav.wav"},
        {".wav", ".wav"},
        {"dir.wav/take1", "dir.wav/take1.wav"},
    };
    for (const TextCase& c : cases) {
        SCOPED_TRACE("text: \"" + c.input + "\"");
        EXPECT_EQ(EnsureWavExtensionText(c.input), c.output);
    }
}

// Text without a colon comes back untouched. Two parts are minutes:seconds and three are
// hours:minutes:seconds. Only the seconds part may be fractional, and the sign belongs to its own
// part: "-1:30" is -60 + 30 = -30 s, so -30000. "1:02:03.5" is 3600 + 120 + 3.5 = 3723.5 s, so
// 3723500. The last two results show that very large values come out in exponent form.
TEST(ConvertTimeText, TurnsMinutesAndHoursIntoMilliseconds) {
    const std::vector<TextCase> cases = {
        {"12500", "12500"}, // no colon: left for the caller to read as ms
        {"abc", "abc"},     // no colon: not even checked
        {"1:30", "90000"},
        {"1:02:03.5", "3723500"},
        {"0:0.25", "250"},
        {"0:0.0005", "0.5"}, // a fraction of a millisecond is kept
        {"90:0", "5400000"},
        {"0:90", "90000"}, // minutes and seconds are not limited to 59
        {"-1:30", "-30000"},
        {"1:2:", "62000"}, // empty third part: minutes:seconds
        {"x:30", "30000"}, // minutes that are no integer count as 0
        {":5", "5000"},
        {"x:y:1", "1000"},
        {" 1:30 ", "90000"},
        {"0:1e3", "1000000"},
        // Hours and minutes beyond what 32-bit seconds can hold.
        {"1000000:0:0", "3600000000000"},
        {"0:2147483647:0", "128849018820000"},
        {"2147483647:0:0", "7.7309411292E15"},
        {"-2147483648:-2147483648:0", "-7.85979015168E15"},
    };
    for (const TextCase& c : cases) {
        SCOPED_TRACE("text: \"" + c.input + "\"");
        EXPECT_EQ(ConvertTimeText(c.input), c.output);
    }
}

// Only a bad seconds part raises. With four parts, the seconds part is everything after the second
// colon ("3:4"). "1:" raises on its empty seconds part, while "1:2:" above does not.
TEST(ConvertTimeText, ASecondsPartThatIsNoNumberRaisesWithThatPartInTheMessage) {
    const std::vector<TextCase> cases = {
        {"1:", "''"},     {"1:2:3:4", "'3:4'"}, {"1:abc", "'abc'"},
        {"1:2:x", "'x'"}, {"0:1,5", "'1,5'"},   {"0:inf", "'inf'"},
    };
    for (const TextCase& c : cases) {
        SCOPED_TRACE("text: \"" + c.input + "\"");
        try {
            ConvertTimeText(c.input);
            ADD_FAILURE() << "no exception";
        } catch (const EConvertError& e) {
            EXPECT_EQ(e.Message(), c.output + " is not a valid floating point value");
        }
    }
}

// The locale separator is used both to read the seconds and to write the result ("0,5"). A '.'
// then fails.
TEST(ConvertTimeText, UsesTheLocalesDecimalSeparator) {
    const SeparatorGuard guard(',');
    EXPECT_EQ(ConvertTimeText("1:02:03,5"), "3723500");
    EXPECT_EQ(ConvertTimeText("0:0,0005"), "0,5");
    EXPECT_THROW(ConvertTimeText("0:3.5"), EConvertError);
}

// Valid text is parsed as a real and re-rendered without trailing zeros, with small values in
// exponent form. Anything unreadable, including an overflow, becomes "1".
TEST(ReformatNumberText, RerendersNumbersAndTurnsAnythingElseIntoOne) {
    const std::vector<TextCase> cases = {
        {"1.50", "1.5"}, {"1e3", "1000"}, {"2", "2"},   {" -0.50 ", "-0.5"}, {"0.00001", "1E-5"},
        {"", "1"},       {"abc", "1"},    {"1,5", "1"}, {"1e400", "1"},
    };
    for (const TextCase& c : cases) {
        SCOPED_TRACE("text: \"" + c.input + "\"");
        EXPECT_EQ(ReformatNumberText(c.input), c.output);
    }

    // Placed after the table so that the table runs with '.' as the separator.
    const SeparatorGuard guard(',');
    EXPECT_EQ(ReformatNumberText("1,50"), "1,5");
    EXPECT_EQ(ReformatNumberText("1.50"), "1");
}

// The strict form allows only digits, colons and the locale separator: no sign, spaces, hex or
// exponent. Every colon part must be non-empty. Plain milliseconds must be an integer, and
// fractions must resolve to whole milliseconds, so "0:01.500000" is 1500 but "0:0.0005" is
// rejected. 2562047788015 h 12 min 55.807 s is exactly INT64_MAX ms, and one millisecond more is
// rejected.
TEST(StrictTimeMs, DigitsColonsAndTheSeparatorOnly) {
    const struct {
        std::string text;
        std::optional<std::int64_t> ms;
    } cases[] = {
        {"12500", 12500},
        {"1:30", 90000},
        {"1:02:03.5", 3723500},
        {"0:0.25", 250},
        {"90:0", 5400000},
        {"0:01.500000", 1500},
        {"2562047788015:12:55.807", INT64_MAX},
        // What the window's fields forgive, the command line does not.
        {"l:05", {}},
        {"O:05", {}},
        {"1h:05", {}},
        {"0x10", {}},
        {"$3E8", {}},
        {"-1:30", {}},
        {"+5", {}},
        {" 5", {}},
        {"5 ", {}},
        {"", {}},
        {":5", {}},
        {"1:", {}},
        {"1:2:", {}},
        {"1::2", {}},
        {"1:2:3:4", {}},
        {"1:30.", {}},
        {"1:.5", {}},
        {"1.5", {}},
        {"1:30.5.5", {}},
        {"0:0.0005", {}},
        {"1e3", {}},
        {"2562047788015:12:55.808", {}},
        {"99999999999999999999", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("text: \"" + c.text + "\"");
        EXPECT_EQ(StrictTimeMs(c.text), c.ms);
    }
    // Under a comma separator the comma reads the fraction and '.' is refused.
    SeparatorGuard comma(',');
    EXPECT_EQ(StrictTimeMs("1:02,5"), 62500);
    EXPECT_EQ(StrictTimeMs("1:02.5"), std::nullopt);
}

} // namespace
} // namespace trimora
