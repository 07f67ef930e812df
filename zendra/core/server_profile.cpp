/*
 * Keeps one process-wide ServerProfile that SetServerProfile replaces and GetServerProfile copies
 * out, both under one mutex. The profile starts as the compiled-in defaults. Any field left empty
 * or non-positive in a new profile is refilled from those defaults before it is stored, so readers
 * always see filled texts and positive limits. ca_file and verify_peer are stored as given.
 */
#include "zendra/core/server_profile.h"

#include <mutex>

#include "zendra/deps_impl/default_public_key.h"

namespace zendra {
namespace {

// Never destroyed: request threads still running at exit read the profile.
std::mutex& ProfileMutex() {
  static auto* const mutex = new std::mutex;
  return *mutex;
}

ServerProfile& CurrentProfile() {
  static auto* const profile = new ServerProfile(DefaultServerProfile());
  return *profile;
}

// For texts, empty means unset, so an empty URL, key or salt can never be stored.
void KeepDefault(std::string* value, const std::string& fallback) {
  if (value->empty()) *value = fallback;
}

// Zero and negative mean unset; e.g. connect_timeout_ms = -1 is stored as 15000.
void KeepDefault(int64_t* value, int64_t fallback) {
  if (*value <= 0) *value = fallback;
}

}  // namespace

ServerProfile DefaultServerProfile() {
  ServerProfile profile;
  profile.release_url = VANTRY_DEFAULT_RELEASE_URL;
  profile.test_url = VANTRY_DEFAULT_TEST_URL;
  profile.pre_release_url = VANTRY_DEFAULT_PRE_RELEASE_URL;
  profile.public_key_pem = kDefaultPublicKeyPem;
  profile.sign_salt = VANTRY_DEFAULT_SIGN_SALT;
  profile.connect_timeout_ms = ServerProfile::kDefaultConnectTimeoutMs;
  profile.request_deadline_ms = ServerProfile::kDefaultRequestDeadlineMs;
  profile.max_answer_bytes = ServerProfile::kDefaultMaxAnswerBytes;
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
  KeepDefault(&merged.connect_timeout_ms, defaults.connect_timeout_ms);
  KeepDefault(&merged.request_deadline_ms, defaults.request_deadline_ms);
  KeepDefault(&merged.max_answer_bytes, defaults.max_answer_bytes);
  // The merge is done before locking, so the lock covers only the assignment.
  std::lock_guard<std::mutex> lock(ProfileMutex());
  CurrentProfile() = std::move(merged);
}

ServerProfile GetServerProfile() {
  std::lock_guard<std::mutex> lock(ProfileMutex());
  return CurrentProfile();
}

}  // namespace zendra
