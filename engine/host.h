#pragma once
// The engine's only way out to whoever runs it: the windows, the command line or a test.
// Each installs one host; with none installed, texts are dropped, boxes answer their
// default and files are looked up on disk.
#include <chrono>
#include <string>

namespace trimora {

// The longest a window waits for its events during a cut.
inline constexpr std::chrono::milliseconds kEventInterval{50};

enum class MessageButtons { Ok, YesNo };
enum class MessageAnswer { Ok, Yes, No };

class EngineHost {
  public:
    virtual ~EngineHost() = default;
    // One line for the status line; the windows let pending events run here, which is
    // where a second press of Go clears cut_running.
    virtual void show_status(const std::string& text) = 0;
    // A modal box; returns once it is answered.
    virtual MessageAnswer message_box(const std::string& text, const std::string& caption,
                                      MessageButtons buttons) = 0;
    // Called during a long operation at least every kEventInterval, whatever the output's
    // speed: the windows let pending events run here too. Does nothing by default.
    virtual void keep_alive() {}
    // A line for the standard error stream.
    virtual void error_output(const std::string& text);
    virtual bool file_exists(const std::string& path);
};

// Installs the host (not owned; nullptr for the default) and returns the previous one.
EngineHost* set_engine_host(EngineHost* host);
EngineHost& engine_host();

} // namespace trimora
