#ifndef CORVAX_CORE_UTIL_CORVAX_PATH_SEPARATOR_H_
#define CORVAX_CORE_UTIL_CORVAX_PATH_SEPARATOR_H_

#include "platform/path_util.h"

// Resource paths are UTF-8 texts joined with the platform's own separator.
inline constexpr char kCorvaxPathSeparator = platform::kPathSeparator;

#endif  // CORVAX_CORE_UTIL_CORVAX_PATH_SEPARATOR_H_
