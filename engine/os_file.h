#pragma once
// The few file operations the C++ library does not offer portably: 64-bit seeks, a
// file's identity, a copy of a byte range that stays inside the kernel, and the
// descriptor-level work of writing a file beside another and putting it in its place.
// Everything system-specific of the engine is in os_file.cpp.
#include <cstdint>
#include <cstdio>
#include <string>

namespace trimora::os {

bool seek(std::FILE* stream, std::int64_t offset); // absolute
std::int64_t size(std::FILE* stream);              // -1 when unknown

// True when the path names the file the stream has open (device and inode), the path's
// links followed. False when the path names nothing.
bool same_file(std::FILE* stream, const std::string& path);

// Copies up to length bytes from in at in_offset to out at out_offset without going
// through user space. Both streams must have no pending buffered data. Returns the bytes
// copied (0 at the end of the input), or -1 when this way of copying is not available
// here or failed; the caller then copies the rest itself, which reports any real error.
std::int64_t copy_range(std::FILE* in, std::int64_t in_offset, std::FILE* out,
                        std::int64_t out_offset, std::int64_t length);

// What stands at the name a cut is asked to write.
enum class EntryKind {
    Missing,      // nothing: the cut creates it
    Regular,      // a regular file, reached directly or through links
    DanglingLink, // a symbolic link that leads nowhere (or in a loop): replaced itself
    Folder,       // a folder, reached directly or through links: refused
    Other,        // a device, a FIFO: written in place
};
struct Entry {
    EntryKind kind = EntryKind::Missing;
    // Where the file to replace is: the name with its links resolved for a Regular or
    // Other file reached through links, the name itself otherwise.
    std::string path;
    // A regular file whose permission bits do not let the user write it.
    bool write_protected = false;
};
Entry inspect(const std::string& name);

// The longest file name (in bytes) the folder's file system takes.
std::size_t name_max(const std::string& folder);

// Creates path with the permission bits mode (less the umask), failing if anything at
// all is there (a link included), open for reading and writing. Returns the descriptor,
// or -1 with error set to the system's error number.
int create_new(const std::string& path, unsigned mode, int& error);
// A buffered stream writing to a second descriptor of the same open file, so that
// closing the stream leaves fd open.
std::FILE* stream_on(int fd);
void close_fd(int fd);

// The descriptor a stream reads through, for reads at explicit offsets (read_at), which
// several threads may make at once.
int descriptor_of(std::FILE* stream);

// The work of finishing a file through its descriptor.
std::int64_t size_of(int fd); // -1 when unknown
bool truncate_to(int fd, std::int64_t size);
bool read_at(int fd, std::int64_t offset, unsigned char* bytes, std::size_t count);
bool write_at(int fd, std::int64_t offset, const unsigned char* bytes, std::size_t count);
// Reads up to count bytes at offset: fewer only at the end of the file or at an error.
std::size_t read_upto(int fd, std::int64_t offset, unsigned char* bytes, std::size_t count);
// Writes count bytes where the descriptor stands (a pipe too): fewer only at an error,
// a full disk for one. Returns the bytes written.
std::size_t write_upto(int fd, const unsigned char* bytes, std::size_t count);
// Gives the file behind fd the owner and group of the file at path (where the process
// may) and its permission bits, less set-user-ID and set-group-ID.
void copy_owner_and_mode(int fd, const std::string& path);
// True when path (its link not followed) is still the file fd has open.
bool still_names(const std::string& path, int fd);

// Renames from over to; false with why set when it cannot.
bool replace(const std::string& from, const std::string& to, std::string& why);
// Gives from the name to only where nothing stands under it (rename without replace, or
// a link and an unlink where the file system cannot do that); false with why set when it
// cannot, and taken set when something stood there, which is left as it was.
bool place_new(const std::string& from, const std::string& to, std::string& why, bool& taken);
// Whether a file can be created in folder: one is created and removed again. False with
// why set (the system's reason) when it cannot.
bool folder_takes_files(const std::string& folder, std::string& why);
void remove(const std::string& path);

// A test hook: when the environment variable TRIMORA_TEST_STOP names this point, the
// process stops itself (SIGSTOP) here, so a test can act at exactly this moment and
// then let it continue. Points: "normalise" (before the analysis), "rename" (the
// temporary finished, before it takes the output's place).
void test_stop(const char* point);

} // namespace trimora::os
