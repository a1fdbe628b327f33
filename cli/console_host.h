#pragma once
// The engine's host on a console: status texts and messages on standard error, the
// overwrite question asked on the terminal.
#include "engine/host.h"

#include <cstdio>
#include <string>

namespace trimora::cli {

class ConsoleHost final : public EngineHost {
  public:
    ConsoleHost(std::FILE* out, bool quiet, bool assume_yes, bool interactive);

    void show_status(const std::string& text) override;
    MessageAnswer message_box(const std::string& text, const std::string& caption,
                              MessageButtons buttons) override;
    void error_output(const std::string& text) override;

    // A line of our own (a usage error, the final "Done").
    void print(const std::string& text);
    bool declined() const { return declined_; }

  private:
    void end_progress_line();
    void emit(const std::string& text);

    std::FILE* out_;
    bool quiet_;
    bool assume_yes_;
    bool interactive_;
    bool on_terminal_;
    bool progress_line_open_ = false;
    bool declined_ = false;
    std::string last_;
};

// Makes Ctrl+C clear cut_running; a second Ctrl+C ends the process at once.
void install_interrupt_handler();
bool interrupted();

} // namespace trimora::cli
