// Paths, directories and the page size. Paths are byte strings in the
// system's own encoding (UTF-8 on Linux; a Win32 build converts to UTF-16).
#ifndef PLATFORM_PATH_UTIL_H_
#define PLATFORM_PATH_UTIL_H_

#include <cstddef>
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

// Joins with exactly one separator between the parts.
std::string appendPath(const std::string& directory, const std::string& name);

}  // namespace platform

#endif  // PLATFORM_PATH_UTIL_H_
