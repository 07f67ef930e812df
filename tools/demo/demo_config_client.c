/*
 * Demonstrates the configuration client from start to finish. It points the server profile at one
 * server, starts a service over a data folder, prints the entries stored from earlier runs, pulls
 * all entries and prints them. If a change command is given, it runs that command and then expects
 * a second pull to raise a change notification for the watched key. Listener callbacks run on
 * network threads and report back through two DemoSignal counters in ClientEvents, which the main
 * thread waits on with timeouts.
 */
#include "tools/demo/demo_config_client.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "tools/demo/demo_signal.h"
#include "zendra/zendra_mgr/zd_server_profile.h"
#include "zendra/zendra_mgr/zd_service.h"

/* Shared with the listener callbacks, which run on network threads. */
typedef struct ClientEvents {
  /* Counts completed full pulls and keeps the last result code. */
  DemoSignal pulls;
  /* Counts change notifications whose key equals `watch_key`. */
  DemoSignal watched_changes;
  const char* watch_key;
} ClientEvents;

/* Allocates one extra zeroed byte so the result is a NUL-terminated string. Returns NULL if the
   file cannot be opened, sized or fully read; the caller frees the result. */
static char* read_text_file(const char* path) {
  FILE* file = fopen(path, "rb");
  char* text = NULL;
  long size = -1;
  if (file == NULL) return NULL;
  if (fseek(file, 0, SEEK_END) == 0) size = ftell(file);
  if (size >= 0 && fseek(file, 0, SEEK_SET) == 0) {
    text = (char*)calloc((size_t)size + 1, 1);
    if (text != NULL && fread(text, 1, (size_t)size, file) != (size_t)size) {
      free(text);
      text = NULL;
    }
  }
  fclose(file);
  return text;
}

int demo_set_server_profile(const DemoOptions* options) {
  ZDServerProfile profile;
  char* public_key = NULL;
  ZDServerProfile_Init(&profile);
  /* All three environment URLs point to the same server, so the demo reaches it whichever
     environment the client selects. */
  profile.release_url = options->server_url;
  profile.test_url = options->server_url;
  profile.pre_release_url = options->server_url;
  profile.ca_file = options->ca_file;
  profile.sign_salt = options->sign_salt;
  profile.verify_peer = options->verify_peer;
  if (options->public_key_file != NULL) {
    public_key = read_text_file(options->public_key_file);
    if (public_key == NULL) {
      fprintf(stderr, "cannot read the public key %s\n", options->public_key_file);
      /* Returns 0 without setting any profile when a key file was named but could not be read. */
      return 0;
    }
    profile.public_key_pem = public_key;
  }
  ZDServerProfile_Set(&profile); /* copies the texts */
  free(public_key);
  printf("server profile: %s%s%s\n", options->server_url, options->ca_file ? ", CA " : "",
         options->ca_file ? options->ca_file : "");
  return 1;
}

static void on_log(int32_t level, const char* line, void* user_data) {
  (void)user_data;
  fprintf(stderr, "  [log %d] %s", (int)level, line);
}

/* The callback takes ownership of the data and must free it. */
static void on_data_add(const char* key, ZDData* data, void* user_data) {
  (void)user_data;
  printf("  notification: added   %s = %s\n", key, data->config_value);
  ZDData_Free(data);
}

static void on_data_change(const char* key, ZDData* old_data, ZDData* new_data, void* user_data) {
  ClientEvents* events = (ClientEvents*)user_data;
  printf("  notification: changed %s: \"%s\" -> \"%s\"\n", key, old_data->config_value,
         new_data->config_value);
  ZDData_Free(old_data);
  ZDData_Free(new_data);
  /* Only the watched key wakes the main thread; other changes are printed and nothing more. */
  if (strcmp(key, events->watch_key) == 0) demo_signal_notify(&events->watched_changes, 0);
}

static void on_data_delete(const char* key, void* user_data) {
  (void)user_data;
  printf("  notification: deleted %s\n", key);
}

static void on_pulled(int32_t code, int32_t interval, void* user_data) {
  ClientEvents* events = (ClientEvents*)user_data;
  (void)interval;
  /* The pull's result code travels through the signal; the pull interval is not used. */
  demo_signal_notify(&events->pulls, code);
}

static int pull(ZDServiceHandle service, ClientEvents* events, int seconds) {
  /* The count is read before the request so that an answer arriving before the wait starts is
     still counted. */
  const int before = demo_signal_count(&events->pulls);
  int32_t code;
  printf("pulling every entry from the server ...\n");
  fflush(stdout);
  ZDService_RequestFullRemoteData(service, "{}", events, on_pulled);
  if (!demo_signal_wait(&events->pulls, before + 1, seconds)) {
    printf("no answer within %d s\n", seconds);
    return 0;
  }
  code = demo_signal_code(&events->pulls);
  printf("pull finished with code %d\n", (int)code);
  /* Success needs both an answer within `seconds` and result code 0. */
  return code == 0;
}

static void print_entries(ZDServiceHandle service, const char* title) {
  ZDDataMap* map = ZDService_SyncGetZendraAllDataMap(service);
  int32_t i;
  printf("%s: %d\n", title, (int)map->count);
  for (i = 0; i < map->count; ++i) {
    printf("  %-16s = %s\n", map->pairs[i].key, map->pairs[i].data.config_value);
  }
  ZDDataMap_Free(map);
}

int demo_run_config_client(const DemoOptions* options) {
  ClientEvents events;
  ZDEventListener listener;
  ZDConfig config;
  ZDServiceHandle service;
  int ok = 1;

  /* Zeroing the listener leaves every callback this demo does not set as NULL. */
  memset(&listener, 0, sizeof(listener));
  demo_signal_init(&events.pulls);
  demo_signal_init(&events.watched_changes);
  events.watch_key = options->watch_key;
  listener.data_change_user_data = &events;
  listener.on_data_add = on_data_add;
  listener.on_data_change = on_data_change;
  listener.on_data_delete = on_data_delete;

  ZDConfig_Init(&config);
  config.app_id = options->app_id;
  config.app_key = options->app_key;
  config.logic_environment = options->environment;
  config.host_environment = options->host_environment;
  config.app_version = "1.0.0";
  config.os_version = "demo";

  service = ZDService_Create();
  printf("\n== configuration client: app %s, system %d, library %s\n", options->app_id,
         (int)config.system_id, ZDService_GetSDKVersion(service));
  /* The log callback is installed only in verbose mode. If Init fails, the service is destroyed
     right away, before any listener is registered. */
  if (!ZDService_Init(service, options->data_dir, &config, NULL,
                      options->verbose ? on_log : NULL)) {
    printf("ZDService_Init failed\n");
    ZDService_Destroy(service);
    return 0;
  }
  ZDService_AddEventListener(service, &listener);
  /* A later run starts from what the earlier one stored. */
  print_entries(service, "entries stored on disk before any pull");

  if (!pull(service, &events, options->wait_seconds)) {
    ok = 0;
  } else {
    print_entries(service, "entries after the pull");
    if (options->change_command != NULL) {
      /* The count is taken before the command runs, so only a notification caused by this change
         satisfies the wait below. */
      const int changes = demo_signal_count(&events.watched_changes);
      printf("changing '%s' on the server ...\n", options->watch_key);
      fflush(stdout);
      if (system(options->change_command) != 0) {
        printf("the change command failed\n");
        ok = 0;
      } else if (!pull(service, &events, options->wait_seconds) ||
                 !demo_signal_wait(&events.watched_changes, changes + 1, options->wait_seconds)) {
        printf("no change notification for '%s'\n", options->watch_key);
        ok = 0;
      } else {
        print_entries(service, "entries after the change");
      }
    }
  }

  /* The listener refers to `events` on this stack frame, so it is removed before the service is
     destroyed and before the signals are torn down. */
  ZDService_RemoveEventListener(service, &listener);
  ZDService_Destroy(service);
  demo_signal_destroy(&events.pulls);
  demo_signal_destroy(&events.watched_changes);
  return ok;
}
