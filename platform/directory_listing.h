// Reading the entries of one directory.
#ifndef PLATFORM_DIRECTORY_LISTING_H_
#define PLATFORM_DIRECTORY_LISTING_H_

#include <string>
#include <vector>

namespace platform {

// The names of the entries directly inside `path` (files and directories,
// without "." and ".."), in no particular order. Returns 0 or the system's
// error number; `error` then receives the system's text for it.
int listDirectory(const std::string& path, std::vector<std::string>* names, std::string* error);

}  // namespace platform

#endif  // PLATFORM_DIRECTORY_LISTING_H_
