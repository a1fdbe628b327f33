#pragma once
// The exception every layer raises for a failure the user should see. Event handlers
// catch it at their boundary; it never unwinds through the toolkit.
//
// Main header of trimora_platform_core, the platform's Qt-free half (with the number
// conversions, string lists and the executable's path). Not here: Qt, SDL or libsndfile.
#include <stdexcept>
#include <string>

namespace trimora {

class Exception : public std::runtime_error {
  public:
    explicit Exception(const std::string& message) : std::runtime_error(message) {}
    std::string Message() const { return what(); }
};

// The platform's conversion error ("'%s' is not a valid integer value", ...).
class EConvertError : public Exception {
  public:
    using Exception::Exception;
};

} // namespace trimora
