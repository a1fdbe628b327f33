#include "engine/os_file.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#if !defined(_WIN32)
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

// The output's replacement below is written for POSIX systems; a Windows build needs
// its own branch of these functions (_open with _O_EXCL, _chsize_s, MoveFileEx).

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

bool same_file(std::FILE* stream, const std::string& path) {
    struct stat opened {};
    struct stat named {};
    if (fstat(fileno(stream), &opened) != 0 || stat(path.c_str(), &named) != 0) return false;
    return opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}

std::int64_t copy_range(std::FILE* in, std::int64_t in_offset, std::FILE* out,
                        std::int64_t out_offset, std::int64_t length) {
#if defined(__linux__)
    // Copy-on-write file systems share whole blocks only, and only between offsets that
    // are both on a block boundary; from unaligned offsets they copy every byte. When
    // the two offsets stand at the same place within a block, the bytes up to the next
    // boundary go first, so that the rest can be shared. Page caches copy faster from
    // the boundary of a larger stretch too, where both offsets allow it.
    std::int64_t piece = length;
    for (const std::int64_t block : {std::int64_t{65536}, std::int64_t{4096}}) {
        const std::int64_t phase = in_offset % block;
        if (phase != out_offset % block) continue;
        if (phase != 0) piece = std::min(length, block - phase);
        break;
    }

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

namespace {

// No write permission for this user: what the system answers for the file, and for root
// (whom the system lets write anything) no write bit at all.
bool write_protected(const std::string& path, const struct stat& info) {
    if (geteuid() == 0) return (info.st_mode & 0222) == 0;
    return faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0 && errno == EACCES;
}

} // namespace

Entry inspect(const std::string& name) {
    Entry entry;
    entry.path = name;
    struct stat own {};
    if (lstat(name.c_str(), &own) != 0) return entry; // Missing
    struct stat followed {};
    if (S_ISLNK(own.st_mode)) {
        if (stat(name.c_str(), &followed) != 0) {
            entry.kind = EntryKind::DanglingLink;
            return entry;
        }
        std::error_code ec;
        const std::filesystem::path resolved = std::filesystem::canonical(name, ec);
        if (ec) {
            entry.kind = EntryKind::DanglingLink;
            return entry;
        }
        entry.path = resolved.string();
    } else {
        followed = own;
    }
    if (!S_ISREG(followed.st_mode)) {
        entry.kind = S_ISDIR(followed.st_mode) ? EntryKind::Folder : EntryKind::Other;
        return entry;
    }
    entry.kind = EntryKind::Regular;
    entry.write_protected = write_protected(entry.path, followed);
    return entry;
}

std::size_t name_max(const std::string& folder) {
    const long limit = pathconf(folder.c_str(), _PC_NAME_MAX);
    return limit > 0 ? static_cast<std::size_t>(limit) : 255;
}

int create_new(const std::string& path, unsigned mode, int& error) {
    // O_EXCL fails on anything already there, a symbolic link included: nobody can
    // slip a link in for us to write through.
    const int fd =
        open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, static_cast<mode_t>(mode));
    error = fd < 0 ? errno : 0;
    return fd;
}

std::FILE* stream_on(int fd) {
    const int second = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (second < 0) return nullptr;
    std::FILE* stream = fdopen(second, "wb");
    if (!stream) close(second);
    return stream;
}

void close_fd(int fd) {
    if (fd >= 0) close(fd);
}

std::int64_t size_of(int fd) {
    struct stat info {};
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return -1;
    return info.st_size;
}

bool truncate_to(int fd, std::int64_t size) {
    return ftruncate(fd, static_cast<off_t>(size)) == 0;
}

int descriptor_of(std::FILE* stream) {
    return fileno(stream);
}

bool read_at(int fd, std::int64_t offset, unsigned char* bytes, std::size_t count) {
    return pread(fd, bytes, count, static_cast<off_t>(offset)) == static_cast<ssize_t>(count);
}

bool write_at(int fd, std::int64_t offset, const unsigned char* bytes, std::size_t count) {
    return pwrite(fd, bytes, count, static_cast<off_t>(offset)) == static_cast<ssize_t>(count);
}

std::size_t read_upto(int fd, std::int64_t offset, unsigned char* bytes, std::size_t count) {
    std::size_t done = 0;
    while (done < count) {
        const ssize_t got =
            pread(fd, bytes + done, count - done, static_cast<off_t>(offset + std::int64_t(done)));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        done += static_cast<std::size_t>(got);
    }
    return done;
}

std::size_t write_upto(int fd, const unsigned char* bytes, std::size_t count) {
    std::size_t done = 0;
    while (done < count) {
        const ssize_t put = write(fd, bytes + done, count - done);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) break;
        done += static_cast<std::size_t>(put);
    }
    return done;
}

void copy_owner_and_mode(int fd, const std::string& path) {
    struct stat old {};
    if (stat(path.c_str(), &old) != 0) return;
    // Owner and group where we may set them (root may; others only to a group of
    // theirs): otherwise the file's owner could no longer read the cut.
    if (fchown(fd, old.st_uid, old.st_gid) != 0)
        (void)!fchown(fd, static_cast<uid_t>(-1), old.st_gid);
    // After the owner: changing it clears the set-ID bits anyway, and we never carry
    // them over to a file we wrote.
    fchmod(fd, old.st_mode & 07777 & ~static_cast<mode_t>(S_ISUID | S_ISGID));
}

bool still_names(const std::string& path, int fd) {
    struct stat named {};
    struct stat opened {};
    if (lstat(path.c_str(), &named) != 0 || fstat(fd, &opened) != 0) return false;
    return named.st_dev == opened.st_dev && named.st_ino == opened.st_ino;
}

bool replace(const std::string& from, const std::string& to, std::string& why) {
    if (std::rename(from.c_str(), to.c_str()) == 0) return true;
    why = std::strerror(errno);
    return false;
}

bool place_new(const std::string& from, const std::string& to, std::string& why, bool& taken) {
    taken = false;
#if defined(__linux__) && defined(RENAME_NOREPLACE)
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    const int error = errno;
    if (error != EINVAL && error != ENOSYS && error != ENOTSUP) {
        taken = error == EEXIST;
        why = std::strerror(error);
        return false;
    }
#endif
    // A link fails on whatever is there, a dangling link included.
    if (::link(from.c_str(), to.c_str()) != 0) {
        taken = errno == EEXIST;
        why = std::strerror(errno);
        return false;
    }
    ::unlink(from.c_str());
    return true;
}

bool folder_takes_files(const std::string& folder, std::string& why) {
    std::string name =
        (std::filesystem::path(folder.empty() ? "." : folder) / ".trimora-check.XXXXXX").string();
    const int fd = mkstemp(name.data());
    if (fd < 0) {
        why = std::strerror(errno);
        return false;
    }
    ::close(fd);
    ::unlink(name.c_str());
    return true;
}

void remove(const std::string& path) {
    ::unlink(path.c_str());
}

void test_stop(const char* point) {
    const char* wanted = std::getenv("TRIMORA_TEST_STOP");
    if (wanted && std::strcmp(wanted, point) == 0) std::raise(SIGSTOP);
}

} // namespace trimora::os
