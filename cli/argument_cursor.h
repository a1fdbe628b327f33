#pragma once
// Walks a command line one argument at a time for the cutter's and the split's parsers,
// so that both read "--name=value", a value in the next argument and a lone "--" alike.
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace trimora::cli {

class ArgumentCursor {
  public:
    // One argument: a positional one, or an option by its name (before any "=").
    struct Argument {
        std::string text; // as given
        bool positional = false;
        std::string name;
    };

    // also_positional: arguments that start with '-' but are no option (a negative time).
    explicit ArgumentCursor(const std::vector<std::string>& arguments,
                            std::function<bool(const std::string&)> also_positional = {});

    // The next argument, passing over the first lone "--" (everything after it is
    // positional); nothing at the end.
    std::optional<Argument> next();

    // The value of the option just read: the text after its "=", else the next argument
    // whatever it looks like; nothing when the command line ends there.
    std::optional<std::string> take_value();

  private:
    const std::vector<std::string>& arguments_;
    std::function<bool(const std::string&)> also_positional_;
    std::size_t index_ = 0;
    bool only_positional_ = false;
    std::optional<std::string> value_;
};

} // namespace trimora::cli
