/* Implements a C host for the flat interface. The callbacks installed by native_install_callbacks
   record log lines, first-load notices, pull completions and minimum-version queries into globals
   guarded by the single mutex g_lock. The load and batch helpers point callback blocks at a
   caller-owned NativeLoad or NativeBatch, whose fields the callbacks fill under that same lock.
   Load completions broadcast g_changed so native_wait_load can block until a deadline. The query
   helpers copy each returned record into fixed-size NativeModel buffers before releasing it, and
   the count and getter functions read the globals under the lock for the C++ test. */
#define _POSIX_C_SOURCE 200809L
#include "tests/corvax/native/corvax_native_client.h"

#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

/* One lock and one condition serve every record, so each broadcast wakes every waiter, and each
   waiter must recheck its own load. */
static pthread_mutex_t g_lock = PTHREAD_MUTEX_INITIALIZER;
static pthread_cond_t g_changed = PTHREAD_COND_INITIALIZER;

/* Holds every log line received, in arrival order. The array grows but is never cleared, so counts
   cover the whole process. */
static char** g_lines = NULL;
static int g_line_count = 0;
static int g_line_capacity = 0;

/* Resource ids from first-load notices; at most 64 are kept and later ones are dropped. */
static char g_first_loaded[64][NATIVE_TEXT];
static int g_first_loaded_count = 0;
static int g_pull_finished = 0;
static int g_pull_finished_entries = 0;
/* The answer returned to every minimum-version query; the C++ test resets it to -1 in SetUp. */
static int32_t g_min_version = -1;
static int g_min_version_asks = 0;
static char g_min_version_app[NATIVE_TEXT];

/* Copies into a NATIVE_TEXT buffer, truncating to 511 characters plus the terminator, so a
   600-character id keeps its first 511. A NULL source gives an empty string. */
static void copy_text(char* to, const char* from) {
  if (from == NULL) {
    to[0] = '\0';
    return;
  }
  strncpy(to, from, NATIVE_TEXT - 1);
  to[NATIVE_TEXT - 1] = '\0';
}

static void on_log(int32_t level, const char* message) {
  size_t length;
  char* line;
  (void)level;
  if (message == NULL) return;
  /* The copy is made before the lock is taken, so allocation never happens while other callbacks
     wait; if allocation fails the line is dropped. */
  length = strlen(message);
  line = (char*)malloc(length + 1);
  if (line == NULL) return;
  memcpy(line, message, length + 1);
  pthread_mutex_lock(&g_lock);
  if (g_line_count == g_line_capacity) {
    /* Capacity doubles starting at 256: 256, 512, 1024, and so on. If realloc fails the old array
       stays valid and only this one line is lost. */
    int capacity = g_line_capacity == 0 ? 256 : g_line_capacity * 2;
    char** grown = (char**)realloc(g_lines, (size_t)capacity * sizeof(char*));
    if (grown == NULL) {
      pthread_mutex_unlock(&g_lock);
      free(line);
      return;
    }
    g_lines = grown;
    g_line_capacity = capacity;
  }
  g_lines[g_line_count++] = line;
  pthread_mutex_unlock(&g_lock);
}

static void on_first_loaded(const char* resId, CorvaxModelC* model) {
  (void)model;
  pthread_mutex_lock(&g_lock);
  if (g_first_loaded_count < 64) copy_text(g_first_loaded[g_first_loaded_count++], resId);
  pthread_mutex_unlock(&g_lock);
}

/* Refresh notices are accepted but not recorded. */
static void on_refreshed(const char* resId, CorvaxModelC* model) {
  (void)resId;
  (void)model;
}

static void on_pull_finished(CorvaxPairListC* models) {
  pthread_mutex_lock(&g_lock);
  ++g_pull_finished;
  /* A NULL list is recorded as -1, which keeps it distinct from an empty list with 0 entries. */
  g_pull_finished_entries = models != NULL ? models->count : -1;
  /* Wakes every waiter on g_changed; each one rechecks its own calls field, so a wake not meant
     for it costs only a recheck. */
  pthread_cond_broadcast(&g_changed);
  pthread_mutex_unlock(&g_lock);
}

/* Counts each query and remembers which app asked. The returned value is whatever
   native_set_min_version stored last. */
static int32_t on_min_version(CorvaxAppInfoC* info, const char* resId) {
  int32_t answer;
  (void)resId;
  pthread_mutex_lock(&g_lock);
  ++g_min_version_asks;
  copy_text(g_min_version_app, info != NULL ? info->appId : NULL);
  answer = g_min_version;
  pthread_mutex_unlock(&g_lock);
  return answer;
}

void native_install_callbacks(void) {
  setCorvaxLogImpl(on_log);
  setOnResFirstLoaded(on_first_loaded);
  setOnResRefreshed(on_refreshed);
  setOnResConfigInfoPullTypeAllFinished(on_pull_finished);
  setGetMinVersionDelegate(on_min_version);
}

void native_init(const char* resRoot, const char* kvRoot, int32_t hostEnvironment,
                 int32_t platform) {
  CorvaxParamC param;
  /* Zeroing first leaves every field not set below at 0 or NULL. The fixed texts are the ones the
     test's init log lines are matched against. */
  memset(&param, 0, sizeof(param));
  param.appVersion = "1.0.0";
  param.ondrix = "device-c";
  param.deviceType = "desktop";
  param.systemVersion = "10.0";
  param.resRootPath = resRoot;
  param.kvRootPath = kvRoot;
  param.extraPath = "";
  param.hostEnvironment = hostEnvironment;
  param.platform = platform;
  initCorvaxNative(&param);
}

CorvaxInstanceHolder* native_get(const char* appId, const char* appKey, const char* env) {
  CorvaxAppInfoC info;
  info.appId = appId;
  info.appKey = appKey;
  info.env = env;
  /* The target is fixed at 1 for every handle this helper opens. */
  info.target = 1;
  return getCorvaxNative(&info);
}

static void fill_model(NativeModel* out, const CorvaxModelC* model) {
  memset(out, 0, sizeof(*out));
  /* A NULL record is marked with errorCode -1, and every other field stays zero. */
  if (model == NULL) {
    out->errorCode = -1;
    return;
  }
  out->errorCode = model->errorCode;
  copy_text(out->errorMessage, model->errorMessage);
  copy_text(out->id, model->id);
  out->version = model->version;
  copy_text(out->md5, model->md5);
  copy_text(out->localPath, model->localPath);
  copy_text(out->homeDirectory, model->homeDirectory);
  copy_text(out->relativeLocalPath, model->relativeLocalPath);
  /* -1 means there is no inner list, so a missing list can be told apart from an empty one (0). */
  out->innerCount = model->innerMd5 != NULL ? model->innerMd5->count : -1;
  /* True only when every field other than errorCode and errorMessage is zero or NULL, which is the
     shape the tests expect of error records. */
  out->allOtherFieldsEmpty =
      model->id == NULL && model->version == 0 && model->size == 0 && model->md5 == NULL &&
      model->innerMd5 == NULL && model->downloadUrl == NULL && model->fileExtra == NULL &&
      model->noNeedUnZip == 0 && model->localPath == NULL && model->homeDirectory == NULL &&
      model->sourceRelativeLocalPath == NULL && model->relativeLocalPath == NULL &&
      model->sourceLocalPath == NULL && model->timestamp == 0 && !model->reserved;
}

static void on_load_progress(void* context, float progress) {
  NativeLoad* out = (NativeLoad*)context;
  pthread_mutex_lock(&g_lock);
  ++out->progressCalls;
  out->lastProgress = progress;
  pthread_mutex_unlock(&g_lock);
}

/* Records the outcome and copies the model under the lock, then broadcasts so native_wait_load
   sees calls above zero. calls counts repeats, so a second completion would show as 2. */
static void on_load_complete(void* context, bool success, CorvaxErrorC* error,
                             CorvaxModelC* model) {
  NativeLoad* out = (NativeLoad*)context;
  pthread_mutex_lock(&g_lock);
  ++out->calls;
  out->success = success;
  out->hasError = error != NULL;
  if (error != NULL) {
    out->errorCode = error->code;
    copy_text(out->errorDomain, error->domain);
    copy_text(out->errorText, error->localizedDescription);
  }
  fill_model(&out->model, model);
  pthread_cond_broadcast(&g_changed);
  pthread_mutex_unlock(&g_lock);
}

void native_start_load(int kind, CorvaxInstanceHolder* handle, const char* resId, NativeLoad* out) {
  LoadProgressBlock* progress = (LoadProgressBlock*)malloc(sizeof(LoadProgressBlock));
  LoadCompleteBlock* complete = (LoadCompleteBlock*)malloc(sizeof(LoadCompleteBlock));
  /* out is zeroed before the load starts. A completion that runs at once on this thread, as it
     does with unusable handles, is therefore not wiped afterwards. */
  memset(out, 0, sizeof(*out));
  progress->context = out;
  progress->fn = on_load_progress;
  complete->context = out;
  complete->fn = on_load_complete;
  switch (kind) {
    case NATIVE_LOAD_LATEST:
      loadLatestWithIdNative(handle, resId, progress, complete);
      break;
    case NATIVE_LOAD_REALTIME:
      loadRealtimeLatestWithIdNative(handle, resId, progress, complete);
      break;
    case NATIVE_PRELOAD:
      preloadLatestWithIdNative(handle, resId, progress, complete);
      break;
    /* NATIVE_LOAD and any unknown kind use loadWithIdNative. */
    default:
      loadWithIdNative(handle, resId, progress, complete);
      break;
  }
}

bool native_wait_load(NativeLoad* out, int seconds) {
  struct timespec deadline;
  bool done;
  /* The deadline is taken from CLOCK_REALTIME because that is the clock pthread_cond_timedwait
     measures against for a default condition. With seconds set to 60, the wait ends about 60 s
     from now. */
  clock_gettime(CLOCK_REALTIME, &deadline);
  deadline.tv_sec += seconds;
  pthread_mutex_lock(&g_lock);
  /* A completion that arrived before this call leaves calls above zero, so the loop is skipped.
     The loop also absorbs spurious wakes and broadcasts meant for other loads. Any nonzero result,
     including a timeout, stops the wait. */
  while (out->calls == 0) {
    if (pthread_cond_timedwait(&g_changed, &g_lock, &deadline) != 0) break;
  }
  done = out->calls > 0;
  pthread_mutex_unlock(&g_lock);
  return done;
}

static void on_batch_progress(void* context, uint32_t finished, uint32_t total, float fraction) {
  NativeBatch* out = (NativeBatch*)context;
  pthread_mutex_lock(&g_lock);
  ++out->progressCalls;
  out->lastFinished = finished;
  out->lastTotal = total;
  out->lastFraction = fraction;
  pthread_mutex_unlock(&g_lock);
}

static void on_batch_complete(void* context, bool success, CorvaxPairListC* errors,
                              CorvaxPairListC* models) {
  NativeBatch* out = (NativeBatch*)context;
  int32_t i;
  pthread_mutex_lock(&g_lock);
  ++out->calls;
  out->success = success;
  /* Counts are the full list sizes, but only the first NATIVE_MAX_ENTRIES (8) keys are stored, so
     a list of 10 reports 10 with 8 slots filled. A NULL list gives -1, and a NULL value gives code
     or version -1. */
  out->errorCount = errors != NULL ? errors->count : -1;
  for (i = 0; errors != NULL && i < errors->count && i < NATIVE_MAX_ENTRIES; ++i) {
    const CorvaxErrorC* error = (const CorvaxErrorC*)errors->pairs[i].value;
    copy_text(out->errorKeys[i], errors->pairs[i].key);
    out->errorCodes[i] = error != NULL ? error->code : -1;
  }
  out->modelCount = models != NULL ? models->count : -1;
  for (i = 0; models != NULL && i < models->count && i < NATIVE_MAX_ENTRIES; ++i) {
    const CorvaxModelC* model = (const CorvaxModelC*)models->pairs[i].value;
    copy_text(out->modelKeys[i], models->pairs[i].key);
    out->modelVersions[i] = model != NULL ? model->version : -1;
  }
  pthread_mutex_unlock(&g_lock);
}

void native_batch(int kind, CorvaxInstanceHolder* handle, const char** ids, int32_t count,
                  const char* sceneId, NativeBatch* out) {
  BatchLoadProgressBlock* progress =
      (BatchLoadProgressBlock*)malloc(sizeof(BatchLoadProgressBlock));
  BatchLoadCompleteBlock* complete =
      (BatchLoadCompleteBlock*)malloc(sizeof(BatchLoadCompleteBlock));
  CorvaxStringListC list;
  memset(out, 0, sizeof(*out));
  progress->context = out;
  progress->fn = on_batch_progress;
  complete->context = out;
  complete->fn = on_batch_complete;
  /* The list only points at the caller's array, so that array must stay valid for the whole call. */
  list.count = count;
  list.items = ids;
  switch (kind) {
    case NATIVE_BATCH_LATEST_IDS:
      batchLoadLatestWithIdsNative(handle, &list, progress, complete);
      break;
    case NATIVE_BATCH_SCENE:
      batchLoadWithSceneIdNative(handle, sceneId, progress, complete);
      break;
    case NATIVE_BATCH_LATEST_SCENE:
      batchLoadLatestWithSceneIdNative(handle, sceneId, progress, complete);
      break;
    /* NATIVE_BATCH_IDS and any unknown kind use batchLoadWithIdsNative. */
    default:
      batchLoadWithIdsNative(handle, &list, progress, complete);
      break;
  }
}

void native_query(CorvaxInstanceHolder* handle, const char* resId, bool latest, bool needValidate,
                  NativeModel* out) {
  CorvaxModelC* model = latest ? latestResWithIdNative(handle, resId, needValidate)
                               : resWithIdNative(handle, resId, needValidate);
  /* The record's strings are copied out before it is released, so NativeModel stays readable
     afterwards. */
  fill_model(out, model);
  releaseCorvaxModelNative(model);
}

bool native_query_and_check(CorvaxInstanceHolder* handle, const char* resId) {
  return isResFileValidNative(handle, resWithIdNative(handle, resId, true));
}

int native_log_count(const char* text) {
  int i;
  int found = 0;
  pthread_mutex_lock(&g_lock);
  for (i = 0; i < g_line_count; ++i) {
    /* Uses a substring match, so a text also counts longer lines that contain it; tests therefore
       pick texts unique to themselves. */
    if (strstr(g_lines[i], text) != NULL) ++found;
  }
  pthread_mutex_unlock(&g_lock);
  return found;
}

int native_first_loaded_count(const char* resId) {
  int i;
  int found = 0;
  pthread_mutex_lock(&g_lock);
  for (i = 0; i < g_first_loaded_count; ++i) {
    /* Uses an exact match, unlike native_log_count. */
    if (strcmp(g_first_loaded[i], resId) == 0) ++found;
  }
  pthread_mutex_unlock(&g_lock);
  return found;
}

int native_pull_finished_count(void) {
  int count;
  pthread_mutex_lock(&g_lock);
  count = g_pull_finished;
  pthread_mutex_unlock(&g_lock);
  return count;
}

int native_pull_finished_entries(void) {
  int entries;
  pthread_mutex_lock(&g_lock);
  entries = g_pull_finished_entries;
  pthread_mutex_unlock(&g_lock);
  return entries;
}

void native_set_min_version(int32_t version) {
  pthread_mutex_lock(&g_lock);
  g_min_version = version;
  pthread_mutex_unlock(&g_lock);
}

int native_min_version_asks(void) {
  int asks;
  pthread_mutex_lock(&g_lock);
  asks = g_min_version_asks;
  pthread_mutex_unlock(&g_lock);
  return asks;
}

/* Returns the global buffer itself, so a later query overwrites what it shows. */
const char* native_min_version_last_app(void) {
  return g_min_version_app;
}
