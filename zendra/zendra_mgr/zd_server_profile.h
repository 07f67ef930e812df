/* Flat form of the server profile; compiles as C. */
#ifndef ZENDRA_ZENDRA_MGR_ZD_SERVER_PROFILE_H_
#define ZENDRA_ZENDRA_MGR_ZD_SERVER_PROFILE_H_

#include <stdint.h>

#include "platform/vantry_export.h"

#ifdef __cplusplus
extern "C" {
#endif

/* A null or empty text, and a limit of 0 or less, keeps the built-in default. */
typedef struct ZDServerProfile {
  const char* release_url;
  const char* test_url;
  const char* pre_release_url;
  const char* public_key_pem;
  const char* sign_salt;
  const char* ca_file;
  int32_t verify_peer;
  /* Establishing a connection, TLS handshake included; default 15000. */
  int64_t connect_timeout_ms;
  /* The whole of one pull or report, connect to last byte; default 30000. */
  int64_t request_deadline_ms;
  /* Largest answer accepted, refused while it arrives; default 16 MiB. */
  int64_t max_answer_bytes;
} ZDServerProfile;

/* All texts null, limits 0 (the defaults), verify_peer 1. */
VANTRY_API void ZDServerProfile_Init(ZDServerProfile* profile);
/* Copies the texts; applies to requests sent afterwards, from any thread. */
VANTRY_API void ZDServerProfile_Set(const ZDServerProfile* profile);

#ifdef __cplusplus
}
#endif

#endif /* ZENDRA_ZENDRA_MGR_ZD_SERVER_PROFILE_H_ */
