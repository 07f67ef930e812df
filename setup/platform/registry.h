#ifndef SETUP_PLATFORM_REGISTRY_H_
#define SETUP_PLATFORM_REGISTRY_H_

#include <string>

namespace zuv::platform {

// String values under the current user's hive. Key paths use backslashes
// ("SOFTWARE\\Zuv.marlet") on every host.
bool RegistryCreateKey(const std::string& key_path);
bool RegistryReadString(const std::string& key_path, const std::string& value_name,
                        std::string* data);
bool RegistryWriteString(const std::string& key_path, const std::string& value_name,
                         const std::string& data);

}  // namespace zuv::platform

#endif  // SETUP_PLATFORM_REGISTRY_H_
