#pragma once
// The few file operations the C++ library does not offer portably: 64-bit seeks, a
// file's identity, and a copy of a byte range that stays inside the kernel. Everything
// system-specific of the engine is in os_file.cpp.
#include <cstdint>
#include <cstdio>
#include <string>

namespace trimora::os {

bool seek(std::FILE* stream, std::int64_t offset); // absolute
std::int64_t size(std::FILE* stream);              // -1 when unknown

// True when both paths name the same existing file (device and inode), through links.
bool same_file(const std::string& a, const std::string& b);

// Copies up to length bytes from in at in_offset to out at out_offset without going
// through user space. Both streams must have no pending buffered data. Returns the bytes
// copied (0 at the end of the input), or -1 when this way of copying is not available
// here or failed; the caller then copies the rest itself, which reports any real error.
std::int64_t copy_range(std::FILE* in, std::int64_t in_offset, std::FILE* out,
                        std::int64_t out_offset, std::int64_t length);

} // namespace trimora::os
