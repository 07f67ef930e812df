/* A host written in C driving the flat interface; the C++ test starts the
 * servers and judges what these functions saw. Compiles as C. */
#ifndef TESTS_CORVAX_NATIVE_CORVAX_NATIVE_CLIENT_H_
#define TESTS_CORVAX_NATIVE_CORVAX_NATIVE_CLIENT_H_

#include <stdbool.h>
#include <stdint.h>

#include "corvax/corvax_native.h"

#ifdef __cplusplus
extern "C" {
#endif

enum { NATIVE_TEXT = 512, NATIVE_MAX_ENTRIES = 8 };

/* What a query or a completion's model record held. */
typedef struct NativeModel {
  int32_t errorCode;
  char errorMessage[NATIVE_TEXT];
  char id[NATIVE_TEXT];
  int32_t version;
  char md5[NATIVE_TEXT];
  char localPath[NATIVE_TEXT];
  char homeDirectory[NATIVE_TEXT];
  char relativeLocalPath[NATIVE_TEXT];
  int32_t innerCount;
  bool allOtherFieldsEmpty; /* for error records: every other field 0/null */
} NativeModel;

typedef struct NativeLoad {
  int calls;
  bool success;
  bool hasError;
  int32_t errorCode;
  char errorDomain[NATIVE_TEXT];
  char errorText[NATIVE_TEXT];
  NativeModel model;
  int progressCalls;
  float lastProgress;
} NativeLoad;

typedef struct NativeBatch {
  int calls;
  bool success;
  int errorCount;
  char errorKeys[NATIVE_MAX_ENTRIES][NATIVE_TEXT];
  int32_t errorCodes[NATIVE_MAX_ENTRIES];
  int modelCount;
  char modelKeys[NATIVE_MAX_ENTRIES][NATIVE_TEXT];
  int32_t modelVersions[NATIVE_MAX_ENTRIES];
  int progressCalls;
  uint32_t lastFinished;
  uint32_t lastTotal;
  float lastFraction;
} NativeBatch;

enum { NATIVE_LOAD = 0, NATIVE_LOAD_LATEST, NATIVE_LOAD_REALTIME, NATIVE_PRELOAD };
enum {
  NATIVE_BATCH_IDS = 0,
  NATIVE_BATCH_LATEST_IDS,
  NATIVE_BATCH_SCENE,
  NATIVE_BATCH_LATEST_SCENE
};

/* Installs the log, notification and minimum-version functions. */
void native_install_callbacks(void);
void native_init(const char* resRoot, const char* kvRoot, int32_t hostEnvironment,
                 int32_t platform);
CorvaxInstanceHolder* native_get(const char* appId, const char* appKey, const char* env);

/* Starts a single load with malloc()ed blocks; native_wait_load waits for
 * its completion (true when it came within the seconds given). */
void native_start_load(int kind, CorvaxInstanceHolder* handle, const char* resId, NativeLoad* out);
bool native_wait_load(NativeLoad* out, int seconds);
/* Returns after the batch has completed. */
void native_batch(int kind, CorvaxInstanceHolder* handle, const char** ids, int32_t count,
                  const char* sceneId, NativeBatch* out);

/* resWithIdNative (latest false) or latestResWithIdNative; releases the record. */
void native_query(CorvaxInstanceHolder* handle, const char* resId, bool latest, bool needValidate,
                  NativeModel* out);
/* Hands the queried record to isResFileValidNative, which takes it. */
bool native_query_and_check(CorvaxInstanceHolder* handle, const char* resId);

int native_log_count(const char* text);
int native_first_loaded_count(const char* resId);
int native_pull_finished_count(void);
int native_pull_finished_entries(void);
void native_set_min_version(int32_t version);
int native_min_version_asks(void);
const char* native_min_version_last_app(void);

#ifdef __cplusplus
}
#endif

#endif /* TESTS_CORVAX_NATIVE_CORVAX_NATIVE_CLIENT_H_ */
