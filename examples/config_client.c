/* Pulls an application's configuration through the flat C interface and
 * prints it; given a resource ID, also loads that resource through the
 * resource hub and prints where it lies.
 *
 * usage: config_client_c SERVER_URL CA_FILE PUBLIC_KEY_FILE APP_ID APP_KEY DATA_DIR [RES_ID] */
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <vantry/corvax/corvax_native.h>
#include <vantry/zendra/zendra_mgr/zd_server_profile.h>
#include <vantry/zendra/zendra_mgr/zd_service.h>

/* The result callback runs on a network thread. */
typedef struct PullResult {
  pthread_mutex_t mutex;
  pthread_cond_t done;
  int finished;
  int32_t code;
  int32_t failure_kind; /* ZD_FAILURE_* */
  char failure_text[256];
} PullResult;

static void on_pulled(int32_t code, int32_t interval, void* user_data) {
  PullResult* result = (PullResult*)user_data;
  ZDRequestFailure failure;
  (void)interval;
  /* The cause can be read only here, and its text lives only during this call. */
  ZDRequestFailure_Current(&failure);
  pthread_mutex_lock(&result->mutex);
  result->code = code;
  result->failure_kind = failure.kind;
  snprintf(result->failure_text, sizeof(result->failure_text), "%s", failure.text);
  result->finished = 1;
  pthread_cond_signal(&result->done);
  pthread_mutex_unlock(&result->mutex);
}

/* Waits up to a minute for `finished`, set under `mutex` by a callback. */
static int wait_for(pthread_mutex_t* mutex, pthread_cond_t* done, const int* finished) {
  struct timespec deadline;
  int ok;
  clock_gettime(CLOCK_REALTIME, &deadline);
  deadline.tv_sec += 60;
  pthread_mutex_lock(mutex);
  while (!*finished) {
    if (pthread_cond_timedwait(done, mutex, &deadline) != 0) break;
  }
  ok = *finished;
  pthread_mutex_unlock(mutex);
  return ok;
}

/* One resource load; the completion runs on a hub thread. */
typedef struct LoadResult {
  pthread_mutex_t mutex;
  pthread_cond_t done;
  int finished;
  int success;
  int32_t version;
  char text[1024]; /* the local path, or why the load failed */
} LoadResult;

static void on_loaded(void* context, bool success, CorvaxErrorC* error, CorvaxModelC* model) {
  LoadResult* result = (LoadResult*)context;
  pthread_mutex_lock(&result->mutex);
  result->success = success && model != NULL && model->errorCode == 0;
  /* The records live only during this call: copy what is needed. */
  if (result->success) {
    result->version = model->version;
    snprintf(result->text, sizeof(result->text), "%s", model->localPath);
  } else if (error != NULL) {
    snprintf(result->text, sizeof(result->text), "%s %d", error->domain, (int)error->code);
  }
  result->finished = 1;
  pthread_cond_signal(&result->done);
  pthread_mutex_unlock(&result->mutex);
}

static int load_resource(const char* data_dir, const char* app_id, const char* app_key,
                         const char* res_id) {
  static char res_root[1024];
  static char kv_root[1024];
  static LoadResult result = {PTHREAD_MUTEX_INITIALIZER, PTHREAD_COND_INITIALIZER, 0, 0, 0, ""};
  CorvaxParamC param = {0};
  CorvaxAppInfoC info;
  CorvaxInstanceHolder* hub;
  LoadCompleteBlock* complete;

  snprintf(res_root, sizeof(res_root), "%s/resources", data_dir);
  snprintf(kv_root, sizeof(kv_root), "%s/hub", data_dir);
  param.appVersion = "1.0.0";
  param.ondrix = "example-device";
  param.deviceType = "desktop";
  param.systemVersion = "linux";
  param.resRootPath = res_root;
  param.kvRootPath = kv_root;
  param.extraPath = "";
  param.isMainProcess = true;
  initCorvaxNative(&param);

  info.appId = app_id;
  info.appKey = app_key;
  info.env = "online";
  info.target = 1;
  hub = getCorvaxNative(&info);
  if (hub == NULL) {
    fprintf(stderr, "getCorvaxNative failed\n");
    return 0;
  }
  /* The library frees the block after its call. */
  complete = (LoadCompleteBlock*)malloc(sizeof(LoadCompleteBlock));
  if (complete == NULL) return 0;
  complete->context = &result;
  complete->fn = on_loaded;
  loadWithIdNative(hub, res_id, NULL, complete);
  if (!wait_for(&result.mutex, &result.done, &result.finished)) {
    fprintf(stderr, "no answer for %s\n", res_id);
    return 0; /* `result` is static: a late completion still finds it */
  }
  if (result.success) {
    printf("load %s: version %d\n", res_id, (int)result.version);
    printf("%s lies at %s\n", res_id, result.text);
  } else {
    printf("load %s failed: %s\n", res_id, result.text);
  }
  releaseCorvaxNative(hub);
  return result.success;
}

/* One full pull into `result`; 0 when no answer came within a minute. */
static int pull(ZDServiceHandle service, PullResult* result) {
  pthread_mutex_lock(&result->mutex);
  result->finished = 0;
  pthread_mutex_unlock(&result->mutex);
  ZDService_RequestFullRemoteData(service, "{}", result, on_pulled);
  return wait_for(&result->mutex, &result->done, &result->finished);
}

/* A server that could not be reached may be back a moment later; one that
 * answered wrongly, or with a certificate or key that do not match, will not be. */
static int worth_retrying(int32_t kind) {
  return kind == ZD_FAILURE_CONNECT || kind == ZD_FAILURE_TIMEOUT;
}

static char* read_file(const char* path) {
  FILE* file = fopen(path, "rb");
  char* text = NULL;
  long size;
  if (file == NULL) return NULL;
  if (fseek(file, 0, SEEK_END) == 0 && (size = ftell(file)) >= 0 && fseek(file, 0, SEEK_SET) == 0) {
    text = (char*)calloc((size_t)size + 1, 1);
    if (text != NULL && fread(text, 1, (size_t)size, file) != (size_t)size) {
      free(text);
      text = NULL;
    }
  }
  fclose(file);
  return text;
}

int main(int argc, char** argv) {
  ZDServerProfile profile;
  ZDConfig config;
  ZDServiceHandle service;
  ZDDataMap* map;
  PullResult result = {PTHREAD_MUTEX_INITIALIZER, PTHREAD_COND_INITIALIZER, 0, -1, 0, ""};
  char* public_key;
  int32_t i;
  int attempt;

  if (argc != 7 && argc != 8) {
    fprintf(stderr,
            "usage: %s SERVER_URL CA_FILE PUBLIC_KEY_FILE APP_ID APP_KEY DATA_DIR [RES_ID]\n",
            argv[0]);
    return 2;
  }
  public_key = read_file(argv[3]);
  if (public_key == NULL) {
    fprintf(stderr, "cannot read %s\n", argv[3]);
    return 2;
  }

  /* One profile serves every client of the process; set it before Init. */
  ZDServerProfile_Init(&profile);
  profile.release_url = profile.test_url = profile.pre_release_url = argv[1];
  profile.ca_file = argv[2];
  profile.public_key_pem = public_key;
  ZDServerProfile_Set(&profile);
  free(public_key); /* the profile keeps its own copy */

  ZDConfig_Init(&config);
  config.app_id = argv[4];
  config.app_key = argv[5];
  config.app_version = "1.0.0";

  service = ZDService_Create();
  if (!ZDService_Init(service, argv[6], &config, NULL, NULL)) {
    fprintf(stderr, "ZDService_Init failed\n");
    ZDService_Destroy(service);
    return 1;
  }

  for (attempt = 1;; ++attempt) {
    if (!pull(service, &result)) {
      fprintf(stderr, "no answer from %s\n", argv[1]);
      ZDService_Destroy(service);
      return 1;
    }
    if (result.code == ZD_RESULT_OK) break;
    fprintf(stderr, "pull failed: %s: %s\n", ZDFailureKind_Name(result.failure_kind),
            result.failure_text);
    if (attempt > 1 || !worth_retrying(result.failure_kind)) {
      fprintf(stderr, "giving up\n");
      break;
    }
    fprintf(stderr, "retrying once\n");
    sleep(1);
  }
  printf("pull: code %d\n", (int)result.code);

  /* The map and its strings now belong to us. */
  map = ZDService_SyncGetZendraAllDataMap(service);
  for (i = 0; i < map->count; ++i) {
    printf("%s = %s\n", map->pairs[i].key, map->pairs[i].data.config_value);
  }
  ZDDataMap_Free(map);
  ZDService_Destroy(service);
  if (result.code != 0) return 1;
  if (argc == 8 && !load_resource(argv[6], argv[4], argv[5], argv[7])) return 1;
  return 0;
}
