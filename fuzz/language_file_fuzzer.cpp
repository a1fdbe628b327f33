// The language file's reader: any bytes become lines by the file rules, and every line
// splits into fields that join back into it. What is written back reads back the same.
#include "platform/core/string_list.h"

#include <cstdlib>
#include <string>

using namespace trimora;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    TStringList lines;
    lines.SetText(bytes);
    TStringList fields;
    for (int i = 0; i < lines.Count(); ++i) {
        const std::string& line = lines.Strings(i);
        // No line may hold what ends a line or the text.
        if (line.find_first_of(std::string("\r\n\0", 3)) != std::string::npos) std::abort();
        SplitFields(';', line, fields);
        std::string joined;
        for (int f = 0; f < fields.Count(); ++f)
            joined += (f ? ";" : "") + fields.Strings(f);
        if (joined != line || fields.Count() < 1) std::abort();
    }
    // The rewrite reads back as the same lines.
    TStringList again;
    again.SetText(lines.Text());
    if (again.Count() != lines.Count()) std::abort();
    for (int i = 0; i < lines.Count(); ++i)
        if (again.Strings(i) != lines.Strings(i)) std::abort();
    return 0;
}
