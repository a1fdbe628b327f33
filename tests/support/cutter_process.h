#pragma once
// trimora-cut as a child process, with no terminal: for the tests that check what a
// script would see (exit statuses, messages, files left behind).
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace trimora::test {

// The cutter next to the test binaries, as CTest names its folder.
inline std::string cutter() {
    const char* dir = std::getenv("TRIMORA_BIN_DIR");
    return std::string(dir ? dir : "bin") + "/trimora-cut";
}

// Starts the cutter with standard input from /dev/null; standard output goes to out_fd
// (or /dev/null when it is -1) and standard error to err_fd.
inline pid_t spawn_cutter(const std::vector<std::string>& args, int out_fd, int err_fd) {
    std::vector<std::string> strings{cutter()};
    strings.insert(strings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& s : strings)
        argv.push_back(s.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (out_fd < 0)
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    else
        posix_spawn_file_actions_adddup2(&actions, out_fd, 1);
    posix_spawn_file_actions_adddup2(&actions, err_fd, 2);
    pid_t pid = -1;
    const int error = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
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

inline int wait_for(pid_t pid) {
    int status = 0;
    waitpid(pid, &status, 0);
    return exit_status(status);
}

} // namespace trimora::test
