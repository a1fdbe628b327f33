#pragma once
// What a soak watches: the process's open file descriptors and its resident memory, now
// and at its peak, read from /proc.
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <string>

namespace trimora::test {

struct Usage {
    int descriptors = 0;
    long rss_kb = 0;
    long peak_kb = 0;
};

inline Usage measure() {
    Usage usage;
    if (DIR* dir = opendir("/proc/self/fd")) {
        while (dirent* entry = readdir(dir))
            if (entry->d_name[0] != '.') ++usage.descriptors;
        closedir(dir);
        --usage.descriptors; // the one that reads the folder
    }
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmRSS:", 0) == 0) usage.rss_kb = std::atol(line.c_str() + 6);
        if (line.rfind("VmHWM:", 0) == 0) usage.peak_kb = std::atol(line.c_str() + 6);
    }
    return usage;
}

inline void print_usage(const char* when, const Usage& u) {
    std::printf("%-10s open files %3d   resident %7.1f MB   peak %7.1f MB\n", when, u.descriptors,
                u.rss_kb / 1024.0, u.peak_kb / 1024.0);
}

} // namespace trimora::test
