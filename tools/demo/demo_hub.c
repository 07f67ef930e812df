/*
 * Drives the resource hub through its flat C functions. demo_run_hub sets up the library with
 * stores under the data folder, gets one hub instance and prints each chosen resource's local
 * state before and after loading. Single loads run one at a time: load_one hands the library a
 * heap SingleLoad as the context of both blocks and waits on its DemoSignal with a timeout, while
 * the callbacks, on library threads, update the shared bar and record the outcome. The batch call
 * blocks until it is done, so its BatchLoad lives on the stack and needs no signal.
 */
#include "tools/demo/demo_hub.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "corvax/corvax_native.h"
#include "tools/demo/demo_progress.h"
#include "tools/demo/demo_signal.h"

/* Maps the hub's status codes 0 to 6 to words in table order; any other value, negative ones
   included, prints as "?". */
static const char* status_name(int32_t status) {
  static const char* const kNames[] = {"latest",       "not downloaded", "outdated",  "unavailable",
                                       "file invalid", "unknown",        "local only"};
  return status >= 0 && status < 7 ? kNames[status] : "?";
}

/* Copied from --verbose by demo_run_hub before the log hook is installed; while it is 0, on_log
   drops every line. */
static int g_verbose = 0;

static void on_log(int32_t level, const char* message) {
  if (g_verbose) fprintf(stderr, "  [hub log %d] %s\n", (int)level, message);
}

/* One single load in flight: the blocks point here. */
typedef struct SingleLoad {
  DemoProgress bar;
  DemoSignal done;
  /* The result fields are written by on_single_complete before it notifies `done`, and load_one
     reads them only after a successful wait, so the signal's mutex orders the two threads. */
  int success;
  char local_path[1024];
  int32_t version;
  char error[512];
} SingleLoad;

static void on_single_progress(void* context, float progress) {
  demo_progress_update(&((SingleLoad*)context)->bar, progress, NULL);
}

static void on_single_complete(void* context, bool success, CorvaxErrorC* error,
                               CorvaxModelC* model) {
  SingleLoad* load = (SingleLoad*)context;
  /* Success needs the library's flag and a model whose errorCode is 0; a true flag with a NULL
     model counts as a failure. */
  load->success = success && model != NULL && model->errorCode == 0;
  if (load->success) {
    snprintf(load->local_path, sizeof(load->local_path), "%s", model->localPath);
    load->version = model->version;
    demo_progress_update(&load->bar, 1.0f, NULL);
  } else if (error != NULL) {
    /* The error record wins over the model's message; with neither, `error` stays empty from
       calloc and load_one prints "failed". */
    snprintf(load->error, sizeof(load->error), "%s %d: %s", error->domain, (int)error->code,
             error->localizedDescription);
  } else if (model != NULL) {
    snprintf(load->error, sizeof(load->error), "%d: %s", (int)model->errorCode,
             model->errorMessage);
  }
  /* The records belong to the library and die after this call. */
  demo_signal_notify(&load->done, 0);
}

static int load_one(CorvaxInstanceHolder* hub, const char* res_id, int seconds) {
  /* On the heap: after a timeout, late callbacks still find it. */
  SingleLoad* load = (SingleLoad*)calloc(1, sizeof(SingleLoad));
  LoadProgressBlock* progress = (LoadProgressBlock*)malloc(sizeof(LoadProgressBlock));
  LoadCompleteBlock* complete = (LoadCompleteBlock*)malloc(sizeof(LoadCompleteBlock));
  int success;
  /* Any failed allocation ends the load before the library is called; free ignores the NULL ones. */
  if (load == NULL || progress == NULL || complete == NULL) {
    free(load);
    free(progress);
    free(complete);
    return 0;
  }
  demo_progress_init(&load->bar, res_id);
  demo_signal_init(&load->done);
  /* The library takes the blocks and frees them after their last call. */
  progress->context = load;
  progress->fn = on_single_progress;
  complete->context = load;
  complete->fn = on_single_complete;
  demo_progress_update(&load->bar, 0.0f, NULL);
  loadWithIdNative(hub, res_id, progress, complete);
  if (!demo_signal_wait(&load->done, 1, seconds)) {
    /* Finishing the bar here turns any progress callback that still arrives into a no-op, since
       finished bars ignore updates. */
    demo_progress_finish(&load->bar, "no answer in time");
    return 0; /* `load` stays allocated for the late callbacks */
  }
  success = load->success;
  if (success) {
    char result[1200];
    snprintf(result, sizeof(result), "version %d at %s", (int)load->version, load->local_path);
    demo_progress_finish(&load->bar, result);
  } else {
    demo_progress_finish(&load->bar, load->error[0] ? load->error : "failed");
  }
  demo_signal_destroy(&load->done);
  demo_progress_destroy(&load->bar);
  free(load);
  return success;
}

typedef struct BatchLoad {
  DemoProgress bar;
  int success;
  int loaded;
  int failures;
} BatchLoad;

static void on_batch_progress(void* context, uint32_t finished, uint32_t total, float progress) {
  char detail[64];
  snprintf(detail, sizeof(detail), "%u of %u done", (unsigned)finished, (unsigned)total);
  demo_progress_update(&((BatchLoad*)context)->bar, progress, detail);
}

static void on_batch_complete(void* context, bool success, CorvaxPairListC* errors,
                              CorvaxPairListC* models) {
  BatchLoad* batch = (BatchLoad*)context;
  batch->success = success;
  /* Only the list sizes are kept; a NULL list counts as zero. */
  batch->loaded = models != NULL ? (int)models->count : 0;
  batch->failures = errors != NULL ? (int)errors->count : 0;
}

static int load_batch(CorvaxInstanceHolder* hub, const DemoOptions* options) {
  BatchLoad batch;
  CorvaxStringListC ids;
  BatchLoadProgressBlock* progress =
      (BatchLoadProgressBlock*)malloc(sizeof(BatchLoadProgressBlock));
  BatchLoadCompleteBlock* complete =
      (BatchLoadCompleteBlock*)malloc(sizeof(BatchLoadCompleteBlock));
  char result[64];
  if (progress == NULL || complete == NULL) {
    free(progress);
    free(complete);
    return 0;
  }
  memset(&batch, 0, sizeof(batch));
  demo_progress_init(&batch.bar, "batch");
  /* Stack addresses as context rely on batchLoadWithIdsNative not returning before its last
     callback. */
  progress->context = &batch;
  progress->fn = on_batch_progress;
  complete->context = &batch;
  complete->fn = on_batch_complete;
  ids.count = options->batch_count;
  ids.items = (const char**)options->batch_ids; /* the library only reads them */
  demo_progress_update(&batch.bar, 0.0f, NULL);
  /* Returns when every resource of the batch has completed. */
  batchLoadWithIdsNative(hub, &ids, progress, complete);
  /* A failed batch keeps the last percent reported instead of jumping to 100. */
  if (batch.success) demo_progress_update(&batch.bar, 1.0f, NULL);
  snprintf(result, sizeof(result), "%s: %d loaded, %d failed", batch.success ? "done" : "FAILED",
           batch.loaded, batch.failures);
  demo_progress_finish(&batch.bar, result);
  demo_progress_destroy(&batch.bar);
  return batch.success;
}

static void print_resource(CorvaxInstanceHolder* hub, const char* res_id) {
  CorvaxModelC* model = resWithIdNative(hub, res_id, true);
  const int32_t status = getStatusNative(hub, res_id);
  if (model != NULL && model->errorCode == 0) {
    int32_t i;
    printf("  %-12s %-14s version %d  %s\n", res_id, status_name(status), (int)model->version,
           model->localPath);
    /* An unpacked archive lists its files with the digests they were checked against. */
    for (i = 0; model->innerMd5 != NULL && i < model->innerMd5->count; ++i) {
      printf("  %-12s   %s  (md5 %s)\n", "", model->innerMd5->pairs[i].key,
             (const char*)model->innerMd5->pairs[i].value);
    }
  } else {
    /* Failure rows still show the status; a NULL model leaves the message column empty. */
    printf("  %-12s %-14s %s\n", res_id, status_name(status),
           model != NULL ? model->errorMessage : "");
  }
  releaseCorvaxModelNative(model);
}

static void print_resources(CorvaxInstanceHolder* hub, const DemoOptions* options,
                            const char* title) {
  int i;
  printf("%s:\n", title);
  if (options->zip_id != NULL) print_resource(hub, options->zip_id);
  if (options->file_id != NULL) print_resource(hub, options->file_id);
  /* Ids are printed in the order zip, file, batch, so the before and after listings line up row by
     row. */
  for (i = 0; i < options->batch_count; ++i) print_resource(hub, options->batch_ids[i]);
}

int demo_run_hub(const DemoOptions* options) {
  char res_root[1024];
  char kv_root[1024];
  CorvaxParamC param;
  CorvaxAppInfoC info;
  CorvaxInstanceHolder* hub;
  int ok = 1;

  /* Set before setCorvaxLogImpl so the first forwarded line is already filtered. */
  g_verbose = options->verbose;
  setCorvaxLogImpl(on_log);
  /* Both roots sit under --data; for example /tmp/d gives /tmp/d/resources and /tmp/d/hub,
     truncated past 1023 characters. */
  snprintf(res_root, sizeof(res_root), "%s/resources", options->data_dir);
  snprintf(kv_root, sizeof(kv_root), "%s/hub", options->data_dir);
  /* Zeroing first leaves every field not set below at zero or NULL. */
  memset(&param, 0, sizeof(param));
  param.appVersion = "1.0.0";
  param.ondrix = "demo-device";
  param.deviceType = "desktop";
  param.systemVersion = "linux";
  param.resRootPath = res_root;
  param.kvRootPath = kv_root;
  param.extraPath = "";
  param.isMainProcess = true;
  param.hostEnvironment = options->host_environment;
  param.platform = 13;
  initCorvaxNative(&param);

  info.appId = options->app_id;
  info.appKey = options->app_key;
  info.env = options->hub_env;
  info.target = 1;
  printf("\n== resource hub: app %s, environment %s, resources under %s\n", options->app_id,
         options->hub_env, res_root);
  hub = getCorvaxNative(&info);
  /* Without an instance nothing is loaded or listed and the step fails. */
  if (hub == NULL) {
    printf("getCorvaxNative failed\n");
    return 0;
  }
  print_resources(hub, options, "local copies before loading");
  /* `ok &=` keeps going after a failure, so every chosen load is tried and the second listing
     shows all of them. */
  if (options->zip_id != NULL) ok &= load_one(hub, options->zip_id, options->wait_seconds);
  if (options->file_id != NULL) ok &= load_one(hub, options->file_id, options->wait_seconds);
  if (options->batch_count > 0) ok &= load_batch(hub, options);
  print_resources(hub, options, "local copies after loading");
  /* The instance is released only on this path, after the last print that uses it. */
  releaseCorvaxNative(hub);
  return ok;
}
