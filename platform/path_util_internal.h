// The few system calls the shared path code needs; one implementation per
// system. Not part of the layer's interface.
#ifndef PLATFORM_PATH_UTIL_INTERNAL_H_
#define PLATFORM_PATH_UTIL_INTERNAL_H_

#include <string>

namespace platform {

enum class PathKind { kMissing, kDirectory, kOther };

// `attributes` receives the system's mode or attribute bits of what is there.
PathKind pathKind(const std::string& path, int* attributes);
// Creates one directory level; 0 or the system's error number. A directory
// that appeared meanwhile counts as created.
int makeDirectory(const std::string& path);
bool isPathSeparator(char c);

}  // namespace platform

#endif  // PLATFORM_PATH_UTIL_INTERNAL_H_
