/* Pulls an application's configuration through the flat C interface and
 * prints it.
 *
 * usage: config_client_c SERVER_URL CA_FILE PUBLIC_KEY_FILE APP_ID APP_KEY DATA_DIR */
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

#include <vantry/zendra/zendra_mgr/zd_server_profile.h>
#include <vantry/zendra/zendra_mgr/zd_service.h>

/* The result callback runs on a network thread. */
typedef struct PullResult {
  pthread_mutex_t mutex;
  pthread_cond_t done;
  int finished;
  int32_t code;
} PullResult;

static void on_pulled(int32_t code, int32_t interval, void* user_data) {
  PullResult* result = (PullResult*)user_data;
  (void)interval;
  pthread_mutex_lock(&result->mutex);
  result->code = code;
  result->finished = 1;
  pthread_cond_signal(&result->done);
  pthread_mutex_unlock(&result->mutex);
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
  PullResult result = {PTHREAD_MUTEX_INITIALIZER, PTHREAD_COND_INITIALIZER, 0, -1};
  struct timespec deadline;
  char* public_key;
  int32_t i;

  if (argc != 7) {
    fprintf(stderr, "usage: %s SERVER_URL CA_FILE PUBLIC_KEY_FILE APP_ID APP_KEY DATA_DIR\n",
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

  ZDService_RequestFullRemoteData(service, "{}", &result, on_pulled);
  clock_gettime(CLOCK_REALTIME, &deadline);
  deadline.tv_sec += 60;
  pthread_mutex_lock(&result.mutex);
  while (!result.finished) {
    if (pthread_cond_timedwait(&result.done, &result.mutex, &deadline) != 0) break;
  }
  pthread_mutex_unlock(&result.mutex);
  if (!result.finished) {
    fprintf(stderr, "no answer from %s\n", argv[1]);
    ZDService_Destroy(service);
    return 1;
  }
  printf("pull: code %d\n", (int)result.code);

  /* The map and its strings now belong to us. */
  map = ZDService_SyncGetZendraAllDataMap(service);
  for (i = 0; i < map->count; ++i) {
    printf("%s = %s\n", map->pairs[i].key, map->pairs[i].data.config_value);
  }
  ZDDataMap_Free(map);
  ZDService_Destroy(service);
  return result.code == 0 ? 0 : 1;
}
