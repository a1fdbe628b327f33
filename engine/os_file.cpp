#include "engine/os_file.h"

#include <algorithm>
#include <filesystem>

#if defined(__linux__)
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace trimora::os {

bool seek(std::FILE* stream, std::int64_t offset) {
    if (offset < 0) return false;
#if defined(_WIN32)
    return _fseeki64(stream, offset, SEEK_SET) == 0;
#else
    return fseeko(stream, static_cast<off_t>(offset), SEEK_SET) == 0;
#endif
}

std::int64_t size(std::FILE* stream) {
#if defined(_WIN32)
    const std::int64_t here = _ftelli64(stream);
    if (here < 0 || _fseeki64(stream, 0, SEEK_END) != 0) return -1;
    const std::int64_t end = _ftelli64(stream);
    _fseeki64(stream, here, SEEK_SET);
    return end;
#else
    struct stat info {};
    if (fstat(fileno(stream), &info) != 0 || !S_ISREG(info.st_mode)) return -1;
    return info.st_size;
#endif
}

bool same_file(const std::string& a, const std::string& b) {
    std::error_code ec;
    const bool same = std::filesystem::equivalent(a, b, ec);
    return !ec && same;
}

std::int64_t copy_range(std::FILE* in, std::int64_t in_offset, std::FILE* out,
                        std::int64_t out_offset, std::int64_t length) {
#if defined(__linux__)
    // Copy-on-write file systems share whole blocks only, and only between offsets that
    // are both on a block boundary; from unaligned offsets they copy every byte. When
    // the two offsets stand at the same place within a block, the bytes up to the next
    // boundary go first, so that the rest can be shared.
    constexpr std::int64_t kBlock = 4096;
    const std::int64_t phase = in_offset % kBlock;
    std::int64_t piece = length;
    if (phase != 0 && phase == out_offset % kBlock) piece = std::min(length, kBlock - phase);

    loff_t from = in_offset;
    loff_t to = out_offset;
    std::int64_t copied = 0;
    while (copied < length) {
        const ssize_t n = copy_file_range(fileno(in), &from, fileno(out), &to,
                                          static_cast<std::size_t>(piece - copied), 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            return copied > 0 ? copied : -1;
        }
        if (n == 0) break;
        copied += n;
        if (copied == piece) piece = length;
    }
    return copied;
#else
    (void)in, (void)in_offset, (void)out, (void)out_offset, (void)length;
    return -1;
#endif
}

} // namespace trimora::os
