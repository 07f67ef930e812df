/*
 * Fills and applies the flat server profile by copying it into the C++ profile and handing that to
 * SetServerProfile.
 */
#include "zendra/zendra_mgr/zd_server_profile.h"

#include "zendra/core/server_profile.h"

namespace {

std::string TextOrEmpty(const char* text) {
  return text != nullptr ? std::string(text) : "";
}

}  // namespace

extern "C" {

void ZDServerProfile_Init(ZDServerProfile* profile) {
  if (profile == nullptr) return;
  *profile = ZDServerProfile{};
  profile->verify_peer = 1;
}

void ZDServerProfile_Set(const ZDServerProfile* profile) {
  // A null profile is ignored and leaves the current settings in place.
  if (profile == nullptr) return;
  zendra::ServerProfile converted;
  converted.release_url = TextOrEmpty(profile->release_url);
  converted.test_url = TextOrEmpty(profile->test_url);
  converted.pre_release_url = TextOrEmpty(profile->pre_release_url);
  converted.public_key_pem = TextOrEmpty(profile->public_key_pem);
  converted.sign_salt = TextOrEmpty(profile->sign_salt);
  converted.ca_file = TextOrEmpty(profile->ca_file);
  // Any nonzero value turns peer verification on.
  converted.verify_peer = profile->verify_peer != 0;
  converted.connect_timeout_ms = profile->connect_timeout_ms;
  converted.request_deadline_ms = profile->request_deadline_ms;
  converted.max_answer_bytes = profile->max_answer_bytes;
  zendra::SetServerProfile(converted);
}

}  // extern "C"
