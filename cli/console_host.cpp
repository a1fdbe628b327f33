/*
 * Routes the engine's output for a console run. Progress texts redraw one terminal line with a
 * carriage return; other messages are made safe to show, dropped when they repeat the last one,
 * and printed on their own line. Questions are answered yes by --yes, declined when not
 * interactive, or read from standard input. run_to_the_end ties a run together: it installs the
 * Ctrl+C handler, sets cut_running, turns the work's outcome or exception into an exit status and
 * prints the closing lines.
 */
#include "cli/console_host.h"

#include "engine/cut.h"
#include "engine/failure.h"
#include "engine/safe_text.h"

#include <atomic>
#include <cctype>
#include <csignal>
#include <iostream>

#if defined(_WIN32)
#include <io.h>
#define TRIMORA_ISATTY _isatty
#define TRIMORA_FILENO _fileno
#else
#include <unistd.h>
#define TRIMORA_ISATTY isatty
#define TRIMORA_FILENO fileno
#endif

namespace trimora::cli {

namespace {

std::atomic<bool> g_interrupted{false};

// Clearing cut_running is how the running work learns to stop; restoring SIG_DFL makes the next
// Ctrl+C end the process.
extern "C" void on_interrupt(int) {
    g_interrupted = true;
    cut_running = false;
    std::signal(SIGINT, SIG_DFL); // a second Ctrl+C ends the program at once
}

std::string without_final_newline(std::string text) {
    while (!text.empty() && text.back() == '\n')
        text.pop_back();
    return text;
}

} // namespace

void install_interrupt_handler() {
#if defined(_WIN32)
    std::signal(SIGINT, on_interrupt);
#else
    // SA_RESTART: a write that Ctrl+C interrupts goes on; the copy stops at its next
    // progress point with everything written so far intact.
    struct sigaction action {};
    action.sa_handler = on_interrupt;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
#endif
}

bool interrupted() {
    return g_interrupted;
}

int run_to_the_end(ConsoleHost& host, const std::function<void(RunEnd&)>& work) {
    constexpr int kDeclined = 12;
    constexpr int kInterrupted = 130;
    install_interrupt_handler();
    cut_running = true;
    RunEnd end;
    try {
        work(end);
        // Work that returns status 0 with cut_running cleared was stopped, not finished: by Ctrl+C
        // it gets 130, otherwise 12, the status for a declined answer.
        if (end.status == 0 && !cut_running) end.status = interrupted() ? kInterrupted : kDeclined;
    } catch (const EngineError& error) {
        end.status = error.kind();
    } catch (const std::exception& error) {
        host.print(std::string("Trimora: ") + error.what());
        // Any other exception, std::bad_alloc for one, is printed and ends the run with
        // kOutOfMemory.
        end.status = kOutOfMemory;
    }
    if (!end.quiet) {
        host.print(end.status == 0 ? "Done" : "Canceled");
        for (std::size_t i = 0; end.status == 0 && i < end.reached.size(); ++i)
            host.print(end.reached[i]);
        if (end.status == 0 && end.clipped > 0)
            host.print(std::to_string(end.clipped) + " samples clipped");
    }
    set_engine_host(nullptr);
    return end.status;
}

ConsoleHost::ConsoleHost(std::FILE* out, bool quiet, bool assume_yes, bool interactive)
    : out_(out), quiet_(quiet), assume_yes_(assume_yes), interactive_(interactive),
      on_terminal_(TRIMORA_ISATTY(TRIMORA_FILENO(out)) != 0) {}

void ConsoleHost::end_progress_line() {
    if (progress_line_open_) std::fputc('\n', out_);
    progress_line_open_ = false;
}

void ConsoleHost::emit(const std::string& text) {
    // Names, titles and labels in a message come from files: shown, never obeyed.
    const std::string line = shown_lines(without_final_newline(text));
    // Only an exact repeat of the previous shown line is dropped; message_box clears last_ after a
    // question so the same text can appear again.
    if (line == last_) return; // the same message reaches us as status, error and box
    last_ = line;
    end_progress_line();
    std::fprintf(out_, "%s\n", line.c_str());
    std::fflush(out_);
}

void ConsoleHost::show_status(const std::string& text) {
    // A split's progress ("Piece 3/20 Processing 45 %") and a measurement's ("Measuring
    // 40 %") are progress texts too.
    if (text.rfind("Processing", 0) == 0 || text.find(" Processing ") != std::string::npos ||
        text.rfind("Measuring", 0) == 0) {
        // Quiet hides progress texts only; when the output is not a terminal, progress falls
        // through to emit and prints as ordinary lines.
        if (quiet_) return;
        if (on_terminal_) {
            std::fprintf(out_, "\r%s", shown_text(text).c_str());
            std::fflush(out_);
            progress_line_open_ = true;
            return;
        }
    }
    emit(text);
}

void ConsoleHost::error_output(const std::string& text) {
    emit(text);
}

void ConsoleHost::print(const std::string& text) {
    emit(text);
}

MessageAnswer ConsoleHost::message_box(const std::string& text, const std::string&,
                                       MessageButtons buttons) {
    if (buttons == MessageButtons::Ok) {
        emit(text);
        return MessageAnswer::Ok;
    }
    if (assume_yes_) return MessageAnswer::Yes;
    if (!interactive_) {
        // Only the first line of the question is shown, followed by the hint about --yes.
        emit(without_final_newline(text.substr(0, text.find('\n'))) +
             ": not replaced (give --yes to replace it)");
        declined_ = true;
        return MessageAnswer::No;
    }
    end_progress_line();
    std::fprintf(out_, "%s [y/N] ", shown_lines(text).c_str());
    std::fflush(out_);
    // Only the input is open while we wait, for reading: Ctrl+C may simply end the
    // program here.
    const auto previous = std::signal(SIGINT, SIG_DFL);
    std::string answer;
    std::getline(std::cin, answer);
    std::signal(SIGINT, previous);
    for (char& c : answer)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // An interruption while waiting counts as no even if y was typed; anything but y or yes, in
    // any letter case, is no.
    const bool yes = !interrupted() && (answer == "y" || answer == "yes");
    if (!yes) declined_ = true;
    last_.clear();
    return yes ? MessageAnswer::Yes : MessageAnswer::No;
}

} // namespace trimora::cli
