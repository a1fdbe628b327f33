#pragma once
// trimora-cut as a child process, with no terminal: for the tests that check what a
// script would see (exit statuses, messages, files left behind). The one runner of the
// cutter for every suite: as the test's own user, or as the ordinary user nobody.
#include "tests/support/wave_builder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <pwd.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace trimora::test {

// The cutter next to the test binaries, as CTest names its folder.
inline std::string cutter() {
    const char* dir = std::getenv("TRIMORA_BIN_DIR");
    return std::string(dir ? dir : "bin") + "/trimora-cut";
}

// The user a cut runs as. Nobody is reached through setpriv when the test runs as root;
// a test that already runs as an ordinary user runs the cutter as itself.
struct CutterUser {
    bool nobody = false;
    uid_t uid = 0;
    gid_t gid = 0;
    // Why the cutter cannot run as this user here; empty when it can.
    std::string unavailable;
};

inline CutterUser root_user() {
    CutterUser user;
    if (geteuid() != 0) user.unavailable = "the test does not run as root";
    return user;
}

inline CutterUser ordinary_user() {
    CutterUser user;
    user.nobody = true;
    user.uid = geteuid();
    user.gid = getegid();
    if (geteuid() != 0) return user; // already an ordinary user
    const passwd* entry = getpwnam("nobody");
    if (!entry) {
        user.unavailable = "there is no user nobody";
    } else if (access("/usr/bin/setpriv", X_OK) != 0) {
        user.unavailable = "setpriv is not installed";
    } else {
        user.uid = entry->pw_uid;
        user.gid = entry->pw_gid;
    }
    return user;
}

// How to start the cutter beyond its arguments.
struct SpawnOptions {
    const CutterUser* user = nullptr; // nullptr: the test's own user
    // TRIMORA_TEST_STOP: the point where the cutter stops itself (see engine/os_file.h).
    std::string stop_at;
};

// Starts the cutter with standard input from /dev/null; standard output goes to out_fd
// (or /dev/null when it is -1) and standard error to err_fd.
inline pid_t spawn_cutter(const std::vector<std::string>& args, int out_fd, int err_fd,
                          const SpawnOptions& options = {}) {
    std::vector<std::string> strings;
    if (options.user && options.user->nobody && geteuid() == 0) {
        strings = {"/usr/bin/setpriv", "--reuid=" + std::to_string(options.user->uid),
                   "--regid=" + std::to_string(options.user->gid), "--clear-groups", "--"};
    }
    strings.push_back(cutter());
    strings.insert(strings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& s : strings)
        argv.push_back(s.data());
    argv.push_back(nullptr);

    std::vector<std::string> env_strings;
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "TRIMORA_TEST_STOP=", 18) != 0) env_strings.emplace_back(*e);
    if (!options.stop_at.empty()) env_strings.push_back("TRIMORA_TEST_STOP=" + options.stop_at);
    std::vector<char*> envp;
    for (auto& s : env_strings)
        envp.push_back(s.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (out_fd < 0)
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    else
        posix_spawn_file_actions_adddup2(&actions, out_fd, 1);
    posix_spawn_file_actions_adddup2(&actions, err_fd, 2);
    pid_t pid = -1;
    const int error = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    EXPECT_EQ(error, 0) << std::strerror(error);
    return pid;
}

// The exit status, or 128 + the signal that ended the process, as a shell reports it.
inline int exit_status(int wait_status) {
    return WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
}

// Everything left to read from a descriptor.
inline std::string read_all(int fd) {
    std::string text;
    char buffer[4096];
    ssize_t n;
    while ((n = read(fd, buffer, sizeof buffer)) > 0)
        text.append(buffer, static_cast<std::size_t>(n));
    return text;
}

// Waits for the cutter to end; one that has not ended after a minute hangs, and is
// killed. The exit status as exit_status gives it.
inline int wait_for(pid_t pid) {
    int wait_status = 0;
    for (int waited_ms = 0;; waited_ms += 10) {
        if (waitpid(pid, &wait_status, WNOHANG) == pid) break;
        if (waited_ms >= 60000) {
            kill(pid, SIGKILL);
            waitpid(pid, &wait_status, 0);
            ADD_FAILURE() << "the cutter hangs";
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return exit_status(wait_status);
}

// Waits until the cutter has stopped itself at its test hook; false when it ended
// instead (its status then in ended).
inline bool wait_until_stopped(pid_t pid, int& ended) {
    int wait_status = 0;
    if (waitpid(pid, &wait_status, WUNTRACED) != pid) return false;
    if (WIFSTOPPED(wait_status)) return true;
    ended = exit_status(wait_status);
    return false;
}

struct CutterOutcome {
    int status = -1;
    std::string out, err;
    // What the user is told on standard error, progress texts and the final word left
    // out, the lines joined with " / ".
    std::string message() const {
        std::string result;
        std::size_t start = 0;
        while (start < err.size()) {
            std::size_t end = err.find('\n', start);
            if (end == std::string::npos) end = err.size();
            const std::string line = err.substr(start, end - start);
            start = end + 1;
            const bool progress =
                line.rfind("Processing", 0) == 0 || line.find(" Processing ") != std::string::npos;
            if (line.empty() || progress || line == "Done" || line == "Canceled") continue;
            result += (result.empty() ? "" : " / ") + line;
        }
        return result;
    }
};

// Captures standard output and error in files, so neither can fill a pipe.
class CutterCapture {
  public:
    CutterCapture()
        : out_(open((dir_ / "out").c_str(), O_CREAT | O_RDWR, 0600)),
          err_(open((dir_ / "err").c_str(), O_CREAT | O_RDWR, 0600)) {}
    ~CutterCapture() {
        close(out_);
        close(err_);
    }
    CutterCapture(const CutterCapture&) = delete;
    CutterCapture& operator=(const CutterCapture&) = delete;
    int out() const { return out_; }
    int err() const { return err_; }
    CutterOutcome outcome(int status) const {
        CutterOutcome result;
        result.status = status;
        lseek(out_, 0, SEEK_SET);
        lseek(err_, 0, SEEK_SET);
        result.out = read_all(out_);
        result.err = read_all(err_);
        return result;
    }

  private:
    TempDir dir_;
    int out_;
    int err_;
};

// Runs the cutter to its end with no terminal.
inline CutterOutcome run_cutter(const std::vector<std::string>& args,
                                const SpawnOptions& options = {}) {
    CutterCapture capture;
    const int status = wait_for(spawn_cutter(args, capture.out(), capture.err(), options));
    return capture.outcome(status);
}

} // namespace trimora::test
