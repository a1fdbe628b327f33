/*
 * Splits the argument list one call to next at a time: positional text, an option name with any
 * "=value" held back for take_value, or, at the first "--", a switch to treating everything after
 * it as positional. take_value then hands out that held value or consumes the following argument,
 * whatever it looks like.
 */
#include "cli/argument_cursor.h"

#include <utility>

namespace trimora::cli {

ArgumentCursor::ArgumentCursor(const std::vector<std::string>& arguments,
                               std::function<bool(const std::string&)> also_positional)
    : arguments_(arguments), also_positional_(std::move(also_positional)) {}

std::optional<ArgumentCursor::Argument> ArgumentCursor::next() {
    // A value left from the previous option must not carry over to this one.
    value_.reset();
    while (index_ < arguments_.size()) {
        const std::string& arg = arguments_[index_++];
        if (only_positional_ || arg.empty() || arg[0] != '-' || arg == "-" ||
            (also_positional_ && also_positional_(arg))) {
            return Argument{arg, true, {}};
        }
        if (arg == "--") {
            only_positional_ = true;
            continue;
        }
        Argument option{arg, false, arg};
        // Only a long option splits at "=": "-x=1" keeps its whole text as the name, while
        // "--gain=3" becomes name "--gain" with value "3".
        if (const auto equals = arg.find('='); arg.rfind("--", 0) == 0 && equals != arg.npos) {
            option.name = arg.substr(0, equals);
            value_ = arg.substr(equals + 1);
        }
        return option;
    }
    return std::nullopt;
}

std::optional<std::string> ArgumentCursor::take_value() {
    if (value_) return value_;
    if (index_ < arguments_.size()) return arguments_[index_++];
    return std::nullopt;
}

} // namespace trimora::cli
