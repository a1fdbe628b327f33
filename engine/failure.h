#pragma once
// The engine's single failure path: numbered error kinds, the streams the engine has
// open (each owned by the operation that opened it), and the bridges to the status line
// and the message box.
#include "platform/core/exception.h"

#include <cstdio>
#include <string>
#include <vector>

namespace trimora {

enum ErrorKind : int {
    kTerminatedWithoutErrors = 0,
    kTerminatedDueToErrors = 1,
    kInvalidTime = 2,
    kInvalidFrequency = 3,
    kInvalidParameter = 4,
    kInvalidWaveFile = 5,
    kUnsupportedFormat = 6,
    kReadError = 7,
    kWriteError = 8,
    kOutOfMemory = 9,
    kInvalidSyntax = 10,
    kTooManyArguments = 11,
};
// Any value at or below this closes the current operation's streams and says nothing.
inline constexpr int kCloseAllSilently = -1000;

// The message text of a kind 0 to 11.
const char* error_text(int kind);

// What report_failure and show_and_raise throw: the message and the kind behind it, so the
// command line can turn it into its exit status.
class EngineError : public Exception {
  public:
    EngineError(const std::string& message, int kind) : Exception(message), kind_(kind) {}
    int kind() const { return kind_; }

  private:
    int kind_;
};

// The prefix of every engine message. The text is not copied: pass a literal.
void set_program_name(const char* name);
const char* program_name();

// "%s: %s.\n" with the program name and the kind's text.
std::string failure_message(int kind);

// Every stream open_checked opened that is not closed yet, in opening order, whichever
// operation owns it.
const std::vector<std::FILE*>& open_streams();

// One operation of the engine (a cut, an envelope pass): the streams opened while it is
// the innermost one alive are its own, and a failure closes only those. Operations nest
// (a plot drawn in a cut's event pump, a cut run from a plot's), so one failing leaves
// the other's files open and whole. Whatever the operation leaves open is closed with it.
class StreamOwner {
  public:
    StreamOwner();
    ~StreamOwner();
    StreamOwner(const StreamOwner&) = delete;
    StreamOwner& operator=(const StreamOwner&) = delete;

  private:
    int id_;
};

// Opens a file for the engine and registers it. When the path does not open and an
// alternative extension is given, the path with that extension appended is tried.
// Reports kind 1 when neither opens (does not return then).
std::FILE* open_checked(const std::string& path, const char* mode,
                        const char* alternative_extension);
// Registers a stream the engine opened by other means, so report_failure closes it too
// (it belongs to the current operation).
void register_stream(std::FILE* stream);
// Closes a stream open_checked returned, unless a report_failure closed it already.
// Returns false when the close itself failed (buffered data could not be written).
bool close_stream(std::FILE* stream);

// Closes the streams of the current operation (every stream opened outside any); for a
// kind of 2 and above puts its message in the status line; for every kind shows the
// message box "Error" and raises EngineError. For kCloseAllSilently (or anything at or
// below -100) it only closes and returns.
void report_failure(int kind);
[[noreturn]] void fail(int kind); // report_failure for a real kind: never returns

// A message box with one OK button, then EngineError(text, kind). Closes nothing.
[[noreturn]] void show_and_raise(const std::string& text, const std::string& caption,
                                 int kind = kInvalidParameter);

// One line into the status line (and whatever the host does with it).
void status_message(const std::string& text);

} // namespace trimora
