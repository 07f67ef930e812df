#include "tools/demo/demo_options.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

void demo_print_usage(const char* program) {
  printf(
      "usage: %s --server URL --data DIR [options]\n"
      "\n"
      "A sample host application: drives the configuration client and the resource\n"
      "hub of libvantry through their flat C interfaces.\n"
      "\n"
      "configuration server:\n"
      "  --server URL          base URL of the configuration server (all three profiles)\n"
      "  --ca-file FILE        PEM bundle of trusted CAs (default: the system store)\n"
      "  --public-key FILE     the server's RSA public key, PEM (default: built in)\n"
      "  --sign-salt TEXT      signature salt (default: built in)\n"
      "  --insecure            do not verify the server's certificate\n"
      "  --host-env N          0 release, 1 test, 2 pre-release (default 0)\n"
      "application:\n"
      "  --data DIR            stores and resources of this host (kept between runs)\n"
      "  --app-id ID           application id (default demo.app)\n"
      "  --app-key KEY         application key (default demo-key)\n"
      "  --env TEXT            logic environment of the configuration client (default \"\")\n"
      "  --change-command CMD  run CMD after the first pull (it should change an entry on\n"
      "                        the server), pull again and show the change notification\n"
      "  --watch-key KEY       the entry CMD changes (default welcome_text)\n"
      "resource hub:\n"
      "  --no-hub              skip the resource hub\n"
      "  --hub-env TEXT        hub environment: online or test (default online)\n"
      "  --zip ID              a ZIP resource to load\n"
      "  --file ID             a single-file resource to load\n"
      "  --batch ID,ID,...     resources to load as one batch\n"
      "other:\n"
      "  --wait SECONDS        longest wait for any answer (default 60)\n"
      "  --verbose             print the library's log lines\n",
      program);
}

static int split_batch(char* list, DemoOptions* options) {
  char* save = NULL;
  char* id;
  for (id = strtok_r(list, ",", &save); id != NULL; id = strtok_r(NULL, ",", &save)) {
    if (options->batch_count == DEMO_MAX_BATCH) {
      fprintf(stderr, "--batch takes at most %d ids\n", DEMO_MAX_BATCH);
      return 0;
    }
    options->batch_ids[options->batch_count++] = id;
  }
  return 1;
}

static int parse_number(const char* text, int low, int high, int* out) {
  char* end = NULL;
  long value = strtol(text, &end, 10);
  if (*text == '\0' || *end != '\0' || value < low || value > high) return 0;
  *out = (int)value;
  return 1;
}

int demo_parse_options(int argc, char** argv, DemoOptions* options) {
  int i;
  memset(options, 0, sizeof(*options));
  options->verify_peer = 1;
  options->app_id = "demo.app";
  options->app_key = "demo-key";
  options->environment = "";
  options->watch_key = "welcome_text";
  options->wait_seconds = 60;
  options->hub = 1;
  options->hub_env = "online";
  for (i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    const char* value = i + 1 < argc ? argv[i + 1] : NULL;
    int takes_value = 1;
    if (strcmp(arg, "--insecure") == 0) {
      options->verify_peer = 0;
      takes_value = 0;
    } else if (strcmp(arg, "--no-hub") == 0) {
      options->hub = 0;
      takes_value = 0;
    } else if (strcmp(arg, "--verbose") == 0) {
      options->verbose = 1;
      takes_value = 0;
    } else if (value == NULL) {
      fprintf(stderr, "%s: unknown argument or missing value\n", arg);
      return 0;
    } else if (strcmp(arg, "--server") == 0) {
      options->server_url = value;
    } else if (strcmp(arg, "--ca-file") == 0) {
      options->ca_file = value;
    } else if (strcmp(arg, "--public-key") == 0) {
      options->public_key_file = value;
    } else if (strcmp(arg, "--sign-salt") == 0) {
      options->sign_salt = value;
    } else if (strcmp(arg, "--host-env") == 0) {
      if (!parse_number(value, 0, 2, &options->host_environment)) {
        fprintf(stderr, "--host-env takes 0, 1 or 2\n");
        return 0;
      }
    } else if (strcmp(arg, "--data") == 0) {
      options->data_dir = value;
    } else if (strcmp(arg, "--app-id") == 0) {
      options->app_id = value;
    } else if (strcmp(arg, "--app-key") == 0) {
      options->app_key = value;
    } else if (strcmp(arg, "--env") == 0) {
      options->environment = value;
    } else if (strcmp(arg, "--change-command") == 0) {
      options->change_command = value;
    } else if (strcmp(arg, "--watch-key") == 0) {
      options->watch_key = value;
    } else if (strcmp(arg, "--hub-env") == 0) {
      options->hub_env = value;
    } else if (strcmp(arg, "--zip") == 0) {
      options->zip_id = value;
    } else if (strcmp(arg, "--file") == 0) {
      options->file_id = value;
    } else if (strcmp(arg, "--batch") == 0) {
      if (!split_batch(argv[i + 1], options)) return 0;
    } else if (strcmp(arg, "--wait") == 0) {
      if (!parse_number(value, 1, 3600, &options->wait_seconds)) {
        fprintf(stderr, "--wait takes 1 to 3600 seconds\n");
        return 0;
      }
    } else {
      fprintf(stderr, "%s: unknown argument\n", arg);
      return 0;
    }
    if (takes_value) ++i;
  }
  if (options->server_url == NULL || options->data_dir == NULL) {
    fprintf(stderr, "--server and --data are required\n");
    return 0;
  }
  return 1;
}
