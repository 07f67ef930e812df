#include "zendra/core/server_profile.h"

#include <mutex>

#include "zendra/deps_impl/default_public_key.h"

namespace zendra {
namespace {

std::mutex g_profile_mutex;

ServerProfile& CurrentProfile() {
  static ServerProfile profile = DefaultServerProfile();
  return profile;
}

void KeepDefault(std::string* value, const std::string& fallback) {
  if (value->empty()) *value = fallback;
}

}  // namespace

ServerProfile DefaultServerProfile() {
  ServerProfile profile;
  profile.release_url = VANTRY_DEFAULT_RELEASE_URL;
  profile.test_url = VANTRY_DEFAULT_TEST_URL;
  profile.pre_release_url = VANTRY_DEFAULT_PRE_RELEASE_URL;
  profile.public_key_pem = kDefaultPublicKeyPem;
  profile.sign_salt = VANTRY_DEFAULT_SIGN_SALT;
  return profile;
}

void SetServerProfile(const ServerProfile& profile) {
  const ServerProfile defaults = DefaultServerProfile();
  ServerProfile merged = profile;
  KeepDefault(&merged.release_url, defaults.release_url);
  KeepDefault(&merged.test_url, defaults.test_url);
  KeepDefault(&merged.pre_release_url, defaults.pre_release_url);
  KeepDefault(&merged.public_key_pem, defaults.public_key_pem);
  KeepDefault(&merged.sign_salt, defaults.sign_salt);
  std::lock_guard<std::mutex> lock(g_profile_mutex);
  CurrentProfile() = std::move(merged);
}

ServerProfile GetServerProfile() {
  std::lock_guard<std::mutex> lock(g_profile_mutex);
  return CurrentProfile();
}

}  // namespace zendra
