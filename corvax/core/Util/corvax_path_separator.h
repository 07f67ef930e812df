#ifndef CORVAX_CORE_UTIL_CORVAX_PATH_SEPARATOR_H_
#define CORVAX_CORE_UTIL_CORVAX_PATH_SEPARATOR_H_

#include <filesystem>

// Resource paths are UTF-8 texts joined with the platform's own separator.
inline constexpr char kCorvaxPathSeparator =
    static_cast<char>(std::filesystem::path::preferred_separator);

#endif  // CORVAX_CORE_UTIL_CORVAX_PATH_SEPARATOR_H_
