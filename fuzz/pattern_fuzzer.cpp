// The split's file name pattern over any pattern, title and input name (the input's bytes
// split at its first two NUL bytes). A pattern check_pattern takes names every piece
// inside the folders the pattern names in so many letters: each name has as many parts as
// the pattern, a part that a % sequence fills in is never empty, "." or "..", and holds no
// separator; two numbers give two names.
#include "engine/failure.h"
#include "engine/split.h"
#include "fuzz/fuzz_support.h"

#include <vector>

using namespace trimora;
using namespace trimora::fuzz;

namespace {

SilentHost host;

std::vector<std::string> parts(const std::string& path) {
    std::vector<std::string> out(1);
    for (const char c : path) {
        if (c == '/')
            out.emplace_back();
        else
            out.back() += c;
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const std::size_t first = bytes.find('\0');
    const std::size_t second = first == std::string::npos ? first : bytes.find('\0', first + 1);
    const std::string pattern = bytes.substr(0, first);
    const std::string title =
        first == std::string::npos ? "" : bytes.substr(first + 1, second - first - 1);
    // A base name as input_base_name gives it: no separator in it.
    std::string base = second == std::string::npos ? "take" : bytes.substr(second + 1);
    for (char& c : base)
        if (c == '/') c = '_';
    try {
        check_pattern(pattern);
    } catch (const EngineError& e) {
        FUZZ_CHECK(e.kind() == kInvalidParameter, "pattern refused with kind %d", e.kind());
        return 0;
    }
    const std::string one = piece_file_name(pattern, 1, title, base);
    const std::string two = piece_file_name(pattern, 12, title, base);
    FUZZ_CHECK(one != two, "pieces 1 and 12 are both named %s", one.c_str());
    const std::vector<std::string> pattern_parts = parts(pattern);
    const std::vector<std::string> name_parts = parts(one);
    FUZZ_CHECK(pattern_parts.size() == name_parts.size(), "%s has %zu parts, its pattern %zu",
               one.c_str(), name_parts.size(), pattern_parts.size());
    for (std::size_t i = 0; i < pattern_parts.size(); ++i) {
        if (pattern_parts[i].find('%') == std::string::npos) {
            FUZZ_CHECK(name_parts[i] == pattern_parts[i], "a part of the pattern changed");
            continue;
        }
        const std::string& part = name_parts[i];
        FUZZ_CHECK(!part.empty() && part != "." && part != "..", "a filled part '%s' in %s",
                   part.c_str(), one.c_str());
    }
    return 0;
}
