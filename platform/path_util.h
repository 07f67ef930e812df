// Paths, directories and the page size. Paths are byte strings in the
// system's own encoding (UTF-8 on Linux; a Win32 build converts to UTF-16).
#ifndef PLATFORM_PATH_UTIL_H_
#define PLATFORM_PATH_UTIL_H_

#include <cstddef>
#include <functional>
#include <string>

namespace platform {

#if defined(_WIN32)
constexpr char kPathSeparator = '\\';
#else
constexpr char kPathSeparator = '/';
#endif

// The system page size; every mapped size is a whole multiple of it.
size_t pageSize();
// `size` rounded up to whole pages, at least one page.
size_t roundUpToPages(size_t size);

// Creates every missing directory along `path` (runs of separators count as one).
bool mkPath(const std::string& path);

bool isFileExist(const std::string& path);

// Reads a whole regular file without creating or changing it; never follows
// a link at the path and never waits (a FIFO is refused).
bool readFile(const std::string& path, std::string* content);

// Hands the bytes of the regular file at `path` to `piece` in order, in
// pieces of at most 1 MiB. Never follows a link at the path, never waits (a
// FIFO or device is refused), and reads no more than the size the file had
// when it was opened, so a file that grows meanwhile still ends. False when
// the file cannot be opened, is not a regular file, a read fails or `piece`
// returns false.
bool readRegularFile(const std::string& path,
                     const std::function<bool(const char* data, size_t size)>& piece);

// Joins with exactly one separator between the parts.
std::string appendPath(const std::string& directory, const std::string& name);

}  // namespace platform

#endif  // PLATFORM_PATH_UTIL_H_
