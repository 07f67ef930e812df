/* A C application of the configuration client, using nothing but the flat
 * header. It checks what it sees and exits 0 when every check held.
 *
 *   zd_flat_client online DB URL CA_FILE PUBLIC_KEY_FILE APP_ID APP_KEY
 *   zd_flat_client stored DB URL CA_FILE PUBLIC_KEY_FILE APP_ID APP_KEY EXPECTED_CODE
 *
 * "online" expects a server holding a=1 and b=2 for APP_ID; "stored" expects
 * a=1 in the local store before any network and the given pull result. */
/* POSIX threads and clocks; the library's header itself needs none of it. */
#define _POSIX_C_SOURCE 200809L

#include <errno.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "zendra/zendra_mgr/zd_service.h"

/* Counts failed CHECKs; main exits 1 when this is nonzero. CHECK logs the line and condition but
   carries on, so one run reports every failure. */
static int failures = 0;

#define CHECK(cond)                                                    \
  do {                                                                 \
    if (!(cond)) {                                                     \
      fprintf(stderr, "check failed, line %d: %s\n", __LINE__, #cond); \
      ++failures;                                                      \
    }                                                                  \
  } while (0)

/* Callbacks may arrive on network threads. */
typedef struct Waiter {
  /* The mutex guards done and code, which a callback thread sets while the test thread sleeps on
     cond. */
  pthread_mutex_t mutex;
  pthread_cond_t cond;
  int done;
  int32_t code;
  /* Set by OnData (1 when the value was "1", else 0) or by OnMap (the map's count, or -1 for a
     null map). */
  int32_t count;
  int data_null;
} Waiter;

/* Code starts at -1 so an unfinished wait reads like a timeout. It must be called again before
   each request, because done stays 1 after a finish. */
static void WaiterInit(Waiter* waiter) {
  memset(waiter, 0, sizeof(*waiter));
  pthread_mutex_init(&waiter->mutex, NULL);
  pthread_cond_init(&waiter->cond, NULL);
  waiter->code = -1;
}

/* Broadcasting while holding the lock means a waiter that has checked done but not yet slept
   cannot miss the signal. */
static void WaiterFinish(Waiter* waiter, int32_t code) {
  pthread_mutex_lock(&waiter->mutex);
  waiter->code = code;
  waiter->done = 1;
  pthread_cond_broadcast(&waiter->cond);
  pthread_mutex_unlock(&waiter->mutex);
}

/* The finished code, or -1 after a minute. */
static int32_t WaiterWait(Waiter* waiter) {
  struct timespec deadline;
  int32_t code;
  /* pthread_cond_timedwait takes an absolute deadline on CLOCK_REALTIME by default, so the limit
     is now plus 60 seconds. */
  clock_gettime(CLOCK_REALTIME, &deadline);
  deadline.tv_sec += 60;
  pthread_mutex_lock(&waiter->mutex);
  /* The loop absorbs spurious wakeups. On ETIMEDOUT it breaks, and done alone decides between the
     real code and -1. */
  while (!waiter->done) {
    if (pthread_cond_timedwait(&waiter->cond, &waiter->mutex, &deadline) == ETIMEDOUT) break;
  }
  code = waiter->done ? waiter->code : -1;
  pthread_mutex_unlock(&waiter->mutex);
  return code;
}

/* Per-listener counters, guarded by the one mutex because callbacks may run on several threads. */
typedef struct Events {
  pthread_mutex_t mutex;
  int init;
  int adds;
  int changes;
  int deletes;
  int biz;
  int bad_records;
} Events;

static void EventsInit(Events* events) {
  memset(events, 0, sizeof(*events));
  pthread_mutex_init(&events->mutex, NULL);
}

/* The library's records are expected never to carry a null string, so any null pointer here counts
   as a bad record. */
static int RecordIsWhole(const ZDData* data) {
  return data != NULL && data->key != NULL && data->config_value != NULL &&
         data->tab_data.exp_data != NULL && data->tab_data.condition_id != NULL &&
         data->debug_info != NULL;
}

static void OnInit(int32_t code, void* user_data) {
  Events* events = (Events*)user_data;
  pthread_mutex_lock(&events->mutex);
  if (code == 0) ++events->init;
  pthread_mutex_unlock(&events->mutex);
}

/* The callback owns the record and frees it after checking that it is whole and that the key
   matches the record's own key. */
static void OnAdd(const char* key, ZDData* data, void* user_data) {
  Events* events = (Events*)user_data;
  pthread_mutex_lock(&events->mutex);
  ++events->adds;
  if (!RecordIsWhole(data) || strcmp(key, data->key) != 0) ++events->bad_records;
  pthread_mutex_unlock(&events->mutex);
  ZDData_Free(data);
}

/* Both the old and the new record belong to the callback, and both are freed. */
static void OnChange(const char* key, ZDData* old_data, ZDData* new_data, void* user_data) {
  Events* events = (Events*)user_data;
  pthread_mutex_lock(&events->mutex);
  ++events->changes;
  if (!RecordIsWhole(old_data) || !RecordIsWhole(new_data) || strcmp(key, new_data->key) != 0) {
    ++events->bad_records;
  }
  pthread_mutex_unlock(&events->mutex);
  ZDData_Free(old_data);
  ZDData_Free(new_data);
}

static void OnDelete(const char* key, void* user_data) {
  Events* events = (Events*)user_data;
  pthread_mutex_lock(&events->mutex);
  ++events->deletes;
  if (key == NULL) ++events->bad_records;
  pthread_mutex_unlock(&events->mutex);
}

static void OnBiz(const char* biz_data, void* user_data) {
  Events* events = (Events*)user_data;
  pthread_mutex_lock(&events->mutex);
  ++events->biz;
  if (biz_data == NULL) ++events->bad_records;
  pthread_mutex_unlock(&events->mutex);
}

/* Zeroing first leaves any callback slot not set here null. Every slot gets the same Events
   pointer as its user data. */
static void ListenerInit(ZDEventListener* listener, Events* events) {
  memset(listener, 0, sizeof(*listener));
  listener->local_data_init_user_data = events;
  listener->data_add_user_data = events;
  listener->data_change_user_data = events;
  listener->data_delete_user_data = events;
  listener->biz_data_update_user_data = events;
  listener->on_local_data_init_complete = OnInit;
  listener->on_data_add = OnAdd;
  listener->on_data_change = OnChange;
  listener->on_biz_data_update = OnBiz;
  listener->on_data_delete = OnDelete;
}

/* 0 reads init, 1 adds, 2 changes and 4 biz. Any other value, including the 3 used by RunOnline,
   reads bad_records. */
static int Snapshot(Events* events, int which) {
  int value;
  pthread_mutex_lock(&events->mutex);
  switch (which) {
    case 0:
      value = events->init;
      break;
    case 1:
      value = events->adds;
      break;
    case 2:
      value = events->changes;
      break;
    case 4:
      value = events->biz;
      break;
    default:
      value = events->bad_records;
      break;
  }
  pthread_mutex_unlock(&events->mutex);
  return value;
}

static pthread_mutex_t log_mutex = PTHREAD_MUTEX_INITIALIZER;
static long log_lines = 0;

/* Counts only lines with text and a level from 0 to 4. main checks at the end that at least one
   arrived. */
static void OnLog(int32_t level, const char* line, void* user_data) {
  (void)user_data;
  pthread_mutex_lock(&log_mutex);
  if (line != NULL && level >= 0 && level <= 4) ++log_lines;
  pthread_mutex_unlock(&log_mutex);
}

static void OnResult(int32_t code, int32_t interval, void* user_data) {
  (void)interval;
  WaiterFinish((Waiter*)user_data, code);
}

/* Sets count to 1 when the value is "1", otherwise 0, and records whether the record was null. */
static void OnData(int32_t code, ZDData* data, void* user_data) {
  Waiter* waiter = (Waiter*)user_data;
  waiter->data_null = data == NULL;
  if (data != NULL) {
    waiter->count = strcmp(data->config_value, "1") == 0;
    ZDData_Free(data);
  }
  WaiterFinish(waiter, code);
}

/* Passes the map to ZDDataMap_Free even when it is null, since that call accepts null. */
static void OnMap(int32_t code, ZDDataMap* map, void* user_data) {
  Waiter* waiter = (Waiter*)user_data;
  waiter->count = map != NULL ? map->count : -1;
  ZDDataMap_Free(map);
  WaiterFinish(waiter, code);
}

static void OnCode(int32_t code, void* user_data) {
  WaiterFinish((Waiter*)user_data, code);
}

/* Reads the whole file. calloc adds one zero byte so the PEM text ends in a terminator. Returns
   NULL if the file won't open or the read comes up short. */
static char* ReadFile(const char* path) {
  FILE* file = fopen(path, "rb");
  char* text;
  long size;
  if (file == NULL) return NULL;
  fseek(file, 0, SEEK_END);
  size = ftell(file);
  fseek(file, 0, SEEK_SET);
  text = (char*)calloc((size_t)size + 1, 1);
  if (text != NULL && fread(text, 1, (size_t)size, file) != (size_t)size) {
    free(text);
    text = NULL;
  }
  fclose(file);
  return text;
}

/* Value of `key` in the local data, "" when absent; the caller frees it. */
static char* ValueOf(ZDServiceHandle service, const char* key) {
  /* Nulling config_value before ZDData_Free keeps the free from releasing the string that is
     handed back to the caller. */
  ZDData* data = ZDService_SyncGetZendraDataByKey(service, key);
  char* value;
  if (data == NULL) return calloc(1, 1);
  value = data->config_value;
  data->config_value = NULL;
  ZDData_Free(data);
  return value;
}

static int ValueIs(ZDServiceHandle service, const char* key, const char* expected) {
  char* value = ValueOf(service, key);
  int same = strcmp(value, expected) == 0;
  if (!same) fprintf(stderr, "%s is \"%s\", expected \"%s\"\n", key, value, expected);
  free(value);
  return same;
}

/* Fills each struct with a non-zero byte pattern first, so every checked field proves that its
   Init wrote it. Init and Destroy given NULL must simply return. */
static void CheckDefaults(void) {
  ZDConfig config;
  ZDTabBizSettings settings;
  ZDServerProfile profile;
  memset(&config, 0x5a, sizeof(config));
  ZDConfig_Init(NULL);
  ZDTabBizSettings_Init(NULL);
  ZDService_Destroy(NULL);
  ZDConfig_Init(&config);
  CHECK(config.logic_environment != NULL && config.logic_environment[0] == '\0');
  CHECK(config.app_key == NULL && config.app_id == NULL && config.user_id == NULL);
  /* The flat defaults differ from the C++ class defaults, for example system_id 10013 here against
     10001. */
  CHECK(config.system_id == 10013 && config.target == 0 && config.startup_flags == 0);
  CHECK(config.update_interval == 14400 && config.platform == 13);
  CHECK(config.host_environment == 0);
  CHECK(config.tab_biz_settings.scene_ids_json == NULL && config.tab_biz_settings.config_type == 0);
  memset(&settings, 0x5a, sizeof(settings));
  ZDTabBizSettings_Init(&settings);
  CHECK(settings.scene_ids_json == NULL && settings.tab_sdk_version == NULL &&
        settings.model_params_json == NULL && settings.extra_params_json == NULL &&
        settings.config_type == 0);
  memset(&profile, 0x5a, sizeof(profile));
  ZDServerProfile_Init(&profile);
  CHECK(profile.release_url == NULL && profile.public_key_pem == NULL && profile.ca_file == NULL);
  /* Peer verification is on unless turned off. */
  CHECK(profile.verify_peer == 1);
  /* Result codes have names a C program can log. */
  CHECK(strcmp(ZDResultCode_Name(ZD_RESULT_OK), "ok") == 0);
  CHECK(strcmp(ZDResultCode_Name(ZD_RESULT_USER_CHANGED), "user changed") == 0);
  CHECK(strcmp(ZDResultCode_Name(ZD_RESULT_CLIENT_STOPPED), "client stopped") == 0);
  CHECK(strcmp(ZDResultCode_Name(-7), "unknown") == 0);
}

static void RunOnline(ZDServiceHandle service) {
  Events first_events;
  Events second_events;
  ZDEventListener first;
  ZDEventListener second;
  Waiter waiter;
  ZDDataMap* map;

  EventsInit(&first_events);
  EventsInit(&second_events);
  ListenerInit(&first, &first_events);
  ListenerInit(&second, &second_events);
  /* Both listeners are registered, and each receives every event separately. */
  ZDService_AddEventListener(service, &first);
  ZDService_AddEventListener(service, &second);
  /* Loading finished inside Init, so the first record hears it at once. */
  CHECK(Snapshot(&first_events, 0) == 1);

  WaiterInit(&waiter);
  /* With the server holding a and b, the full pull adds two records, so each listener counts two
     adds. */
  CHECK(ZDService_RequestFullRemoteData(service, "{\"a\":\"x\",\"n\":5,\"f\":2.7,\"b\":true}",
                                        &waiter, OnResult));
  CHECK(WaiterWait(&waiter) == 0);
  CHECK(Snapshot(&first_events, 1) == 2);
  CHECK(Snapshot(&second_events, 1) == 2);

  CHECK(ValueIs(service, "a", "1"));
  CHECK(ValueIs(service, "b", "2"));
  /* An absent key gives NULL synchronously; asynchronously it gives ZD_RESULT_NOT_FOUND with a
     null record. */
  CHECK(ZDService_SyncGetZendraDataByKey(service, "missing") == NULL);

  WaiterInit(&waiter);
  CHECK(ZDService_GetZendraDataByKey(service, "missing", &waiter, OnData));
  CHECK(WaiterWait(&waiter) == ZD_RESULT_NOT_FOUND && waiter.data_null);
  WaiterInit(&waiter);
  CHECK(ZDService_GetZendraDataByKey(service, "a", &waiter, OnData));
  CHECK(WaiterWait(&waiter) == 0 && waiter.count == 1);

  /* The snapshot is sorted by key, and each pair's key is a separate copy of its record's key. */
  map = ZDService_SyncGetZendraAllDataMap(service);
  CHECK(map != NULL && map->count == 2);
  if (map != NULL && map->count == 2) {
    CHECK(strcmp(map->pairs[0].key, "a") == 0 && strcmp(map->pairs[1].key, "b") == 0);
    CHECK(strcmp(map->pairs[0].data.key, "a") == 0 && map->pairs[0].key != map->pairs[0].data.key);
    CHECK(strcmp(map->pairs[1].data.config_value, "2") == 0);
    CHECK(strcmp(map->pairs[1].data.debug_info, "debug-b") == 0);
  }
  ZDDataMap_Free(map);
  WaiterInit(&waiter);
  CHECK(ZDService_GetZendraAllDataMap(service, &waiter, OnMap));
  CHECK(WaiterWait(&waiter) == 0 && waiter.count == 2);

  /* A removed record hears nothing more; the other one hears the change. */
  ZDService_RemoveEventListener(service, &second);
  WaiterInit(&waiter);
  /* Keys, single-key and scene pulls follow the removal. "not json" parameters are still accepted
     with result 0. The removed listener's counts stay at two adds and no changes. */
  CHECK(ZDService_RequestRemoteDataByKeys(service, "[\"a\"]", NULL, &waiter, OnResult));
  CHECK(WaiterWait(&waiter) == 0);
  WaiterInit(&waiter);
  CHECK(ZDService_RequestSingleRemoteDataByKey(service, "b", "not json", &waiter, OnResult));
  CHECK(WaiterWait(&waiter) == 0);
  WaiterInit(&waiter);
  CHECK(ZDService_RequestBatchRemoteDataByScenes(service, "[3,1,2]", "{}", &waiter, OnResult));
  CHECK(WaiterWait(&waiter) == 0);
  CHECK(Snapshot(&second_events, 1) == 2 && Snapshot(&second_events, 2) == 0);

  /* Another user has a store of its own; coming back finds the first one. */
  WaiterInit(&waiter);
  /* Switching user reruns the local load, which first hears as a second init, and opens that
     user's own store: it is empty, with count 0 and null pairs. Switching back to "c-user" finds
     a=1 again. */
  CHECK(ZDService_SwitchUserId(service, "other-user", &waiter, OnCode));
  CHECK(WaiterWait(&waiter) == 0);
  CHECK(Snapshot(&first_events, 0) == 2);
  CHECK(ValueIs(service, "a", ""));
  map = ZDService_SyncGetZendraAllDataMap(service);
  CHECK(map != NULL && map->count == 0 && map->pairs == NULL);
  ZDDataMap_Free(map);
  WaiterInit(&waiter);
  CHECK(ZDService_SwitchUserId(service, "c-user", &waiter, OnCode));
  CHECK(WaiterWait(&waiter) == 0);
  CHECK(ValueIs(service, "a", "1"));

  ZDService_RemoveEventListener(service, &first);
  /* Adding again after the list ran empty must not double the delivery. */
  ZDService_AddEventListener(service, &second);
  WaiterInit(&waiter);
  /* A full pull with NULL properties. The biz count covers both spans during which second was
     registered, and must total two. */
  CHECK(ZDService_RequestFullRemoteData(service, NULL, &waiter, OnResult));
  CHECK(WaiterWait(&waiter) == 0);
  ZDService_RemoveEventListener(service, &second);
  CHECK(Snapshot(&second_events, 4) == 2);
  /* Reads bad_records: no callback on either listener saw a partial record or a mismatched key. */
  CHECK(Snapshot(&first_events, 3) == 0 && Snapshot(&second_events, 3) == 0);
}

/* The values must come from the store before any pull. The pull result must equal the caller's
   code, and a keeps its value whatever that result is. */
static void RunStored(ZDServiceHandle service, int32_t expected_code) {
  Waiter waiter;
  /* Served from the store before any network. */
  CHECK(ValueIs(service, "a", "1"));
  CHECK(ValueIs(service, "b", "2"));
  WaiterInit(&waiter);
  CHECK(ZDService_RequestFullRemoteData(service, "{}", &waiter, OnResult));
  CHECK(WaiterWait(&waiter) == expected_code);
  CHECK(ValueIs(service, "a", "1"));
}

int main(int argc, char** argv) {
  ZDConfig config;
  ZDServerProfile profile;
  ZDServiceHandle service;
  char* public_key;
  int stored;

  /* "online" needs seven arguments after the program name; "stored" needs an eighth for the
     expected code. */
  if (argc < 8 || (strcmp(argv[1], "online") != 0 && strcmp(argv[1], "stored") != 0) ||
      (strcmp(argv[1], "stored") == 0 && argc < 9)) {
    fprintf(stderr, "usage: see the head of zd_flat_client.c\n");
    return 2;
  }
  stored = strcmp(argv[1], "stored") == 0;
  CheckDefaults();

  /* The public key text stays allocated until after ZDService_Destroy. The profile is set before
     the service is created and initialised. */
  public_key = ReadFile(argv[5]);
  CHECK(public_key != NULL);
  ZDServerProfile_Init(&profile);
  profile.release_url = argv[3];
  profile.ca_file = argv[4];
  profile.public_key_pem = public_key;
  ZDServerProfile_Set(&profile);

  ZDConfig_Init(&config);
  /* Replaces the flat default with 10001, the system the test server's data is stored under. */
  config.system_id = 10001;
  config.app_id = argv[6];
  config.app_key = argv[7];
  /* RunOnline switches away from this user and back to it, expecting its store again. */
  config.user_id = "c-user";
  config.sdk_version = "9.9";
  config.language = "en";

  service = ZDService_Create();
  CHECK(service != NULL);
  /* argv[2] is the store path. The log callback gets no user data. */
  CHECK(ZDService_Init(service, argv[2], &config, NULL, OnLog));
  /* The test driver also expects this version in the pull's sdkVersion, in place of the configured
     "9.9". */
  CHECK(strcmp(ZDService_GetSDKVersion(service), "0.1.19") == 0);
  if (stored) {
    RunStored(service, (int32_t)atoi(argv[8]));
  } else {
    RunOnline(service);
  }
  ZDService_Destroy(service);
  free(public_key);

  /* log_lines is read under its mutex, like every write to it. */
  pthread_mutex_lock(&log_mutex);
  CHECK(log_lines > 0);
  pthread_mutex_unlock(&log_mutex);
  if (failures == 0) printf("all checks held\n");
  return failures == 0 ? 0 : 1;
}
