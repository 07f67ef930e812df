#ifndef PLATFORM_FILE_TIMES_H_
#define PLATFORM_FILE_TIMES_H_

#include <cstdint>
#include <string>

namespace platform {

// Modification time of path in whole seconds since 1970; false when the
// status cannot be read.
bool fileModifyTimeSeconds(const std::string& path, int64_t* seconds);

}  // namespace platform

#endif  // PLATFORM_FILE_TIMES_H_
