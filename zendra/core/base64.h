#ifndef ZENDRA_CORE_BASE64_H_
#define ZENDRA_CORE_BASE64_H_

#include <cstddef>
#include <string>

#include "platform/vantry_export.h"

namespace zendra {

// Standard alphabet, "=" padding, no line breaks.
VANTRY_API void Base64Encode(const unsigned char* data, size_t length, std::string* out);
// Strict: a length that is not a multiple of four, a foreign character or
// misplaced padding returns false and leaves `out` unchanged.
VANTRY_API bool Base64Decode(const char* text, size_t length, std::string* out);

}  // namespace zendra

#endif  // ZENDRA_CORE_BASE64_H_
