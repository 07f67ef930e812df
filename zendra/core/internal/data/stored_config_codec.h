#ifndef ZENDRA_CORE_INTERNAL_DATA_STORED_CONFIG_CODEC_H_
#define ZENDRA_CORE_INTERNAL_DATA_STORED_CONFIG_CODEC_H_

#include <string>

#include "zendra/core/config.h"

namespace zendra {

// The one-line JSON text a configuration entry is persisted as. Throws only
// what the JSON writer throws.
std::string EncodeStoredConfig(const Config& config);
// Lenient: missing members stay empty or 0; text that does not parse as an
// object (a damaged or tampered record) gives a default entry and false.
bool DecodeStoredConfig(const std::string& text, Config* config);

}  // namespace zendra

#endif  // ZENDRA_CORE_INTERNAL_DATA_STORED_CONFIG_CODEC_H_
