#pragma once
// The engine's host on a console: status texts and messages on standard error, the
// overwrite question asked on the terminal.
#include "engine/host.h"

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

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

// What a cut or a split came to, for its last words.
struct RunEnd {
    int status = 0;
    std::uint64_t clipped = 0;        // samples the level change clamped
    bool quiet = false;               // nothing to add: a dry run's table, a suggestion printed
    std::vector<std::string> reached; // after "Done": what -L brought the output to
};
// Runs work with Ctrl+C taken and cut_running set. The engine's failures end it with their
// kind, anything else with status 9 (said); stopped by the user it ends with 130, by the
// answer no with 12. Then, unless the end is quiet, "Done", what -L reached and the samples
// clipped, or "Canceled". Uninstalls the host and returns the exit status.
int run_to_the_end(ConsoleHost& host, const std::function<void(RunEnd&)>& work);

} // namespace trimora::cli
