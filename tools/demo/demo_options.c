/*
 * Turns argv into a DemoOptions. demo_parse_options zeroes the struct and fills defaults, then
 * each getopt_long match overwrites a field, so a repeated option keeps its last value, except
 * --batch, which appends. String fields point into argv rather than at copies, and that includes
 * the --batch ids once split_batch has cut its argument in place. Help, version and unknown
 * options go to the shared tool helpers, whose return value becomes the exit status;
 * DEMO_OPTIONS_RUN comes back only when both --server and --data were given.
 */
#include "tools/demo/demo_options.h"

#include <getopt.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "tools/common/tool_cli.h"

/* Handed to vantry_tool_common_option from the default case; each option listed here also needs an
   entry in kOptions and a case in the switch. */
static const char kDemoUsage[] =
    "usage: " DEMO_NAME
    " --server URL --data DIR [options]\n"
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
    "  --verbose             print the library's log lines\n"
    "  -h, --help            this text\n"
    "  --version             print the version\n"
    "\n"
    "exit status: 0 done, 1 a step failed, 2 bad command line.\n";

/* strtok_r writes NULs into `list`, the argv string itself, and the stored ids point into it; runs
   of commas yield no empty ids, so "a,,b" gives two. Repeated --batch options add to the same
   array, up to DEMO_MAX_BATCH in all: with 16 already stored, a 17th id stops parsing and the
   caller returns VANTRY_TOOL_EXIT_USAGE. */
static int split_batch(char* list, DemoOptions* options) {
  char* save = NULL;
  char* id;
  for (id = strtok_r(list, ",", &save); id != NULL; id = strtok_r(NULL, ",", &save)) {
    if (options->batch_count == DEMO_MAX_BATCH) {
      fprintf(stderr, "%s: --batch takes at most %d ids\n", DEMO_NAME, DEMO_MAX_BATCH);
      vantry_tool_usage_error(DEMO_NAME, NULL);
      return 0;
    }
    options->batch_ids[options->batch_count++] = id;
  }
  return 1;
}

int demo_parse_options(int argc, char** argv, DemoOptions* options) {
  enum {
    /* Numbering starts after VANTRY_TOOL_OPT_VERSION so none of these codes collides with it. */
    OPT_SERVER = VANTRY_TOOL_OPT_VERSION + 1,
    OPT_CA_FILE,
    OPT_PUBLIC_KEY,
    OPT_SIGN_SALT,
    OPT_INSECURE,
    OPT_HOST_ENV,
    OPT_DATA,
    OPT_APP_ID,
    OPT_APP_KEY,
    OPT_ENV,
    OPT_CHANGE_COMMAND,
    OPT_WATCH_KEY,
    OPT_NO_HUB,
    OPT_HUB_ENV,
    OPT_ZIP,
    OPT_FILE,
    OPT_BATCH,
    OPT_WAIT,
    OPT_VERBOSE
  };
  static const struct option kOptions[] = {
      {"server", required_argument, NULL, OPT_SERVER},
      {"ca-file", required_argument, NULL, OPT_CA_FILE},
      {"public-key", required_argument, NULL, OPT_PUBLIC_KEY},
      {"sign-salt", required_argument, NULL, OPT_SIGN_SALT},
      {"insecure", no_argument, NULL, OPT_INSECURE},
      {"host-env", required_argument, NULL, OPT_HOST_ENV},
      {"data", required_argument, NULL, OPT_DATA},
      {"app-id", required_argument, NULL, OPT_APP_ID},
      {"app-key", required_argument, NULL, OPT_APP_KEY},
      {"env", required_argument, NULL, OPT_ENV},
      {"change-command", required_argument, NULL, OPT_CHANGE_COMMAND},
      {"watch-key", required_argument, NULL, OPT_WATCH_KEY},
      {"no-hub", no_argument, NULL, OPT_NO_HUB},
      {"hub-env", required_argument, NULL, OPT_HUB_ENV},
      {"zip", required_argument, NULL, OPT_ZIP},
      {"file", required_argument, NULL, OPT_FILE},
      {"batch", required_argument, NULL, OPT_BATCH},
      {"wait", required_argument, NULL, OPT_WAIT},
      {"verbose", no_argument, NULL, OPT_VERBOSE},
      {"help", no_argument, NULL, 'h'},
      {"version", no_argument, NULL, VANTRY_TOOL_OPT_VERSION},
      {NULL, 0, NULL, 0}};
  int opt;
  /* Zeroing leaves every pointer NULL, so the required-option check and the optional ids can test
     for NULL; the defaults below then override some fields. */
  memset(options, 0, sizeof(*options));
  options->verify_peer = 1;
  options->app_id = "demo.app";
  options->app_key = "demo-key";
  options->environment = "";
  options->watch_key = "welcome_text";
  options->wait_seconds = 60;
  options->hub = 1;
  options->hub_env = "online";
  /* Only -h has a short form; every other option is long-only and comes back as its enum code. */
  while ((opt = getopt_long(argc, argv, "h", kOptions, NULL)) != -1) {
    switch (opt) {
      case OPT_SERVER:
        options->server_url = optarg;
        break;
      case OPT_CA_FILE:
        options->ca_file = optarg;
        break;
      case OPT_PUBLIC_KEY:
        options->public_key_file = optarg;
        break;
      case OPT_SIGN_SALT:
        options->sign_salt = optarg;
        break;
      case OPT_INSECURE:
        options->verify_peer = 0;
        break;
      case OPT_HOST_ENV:
        /* A value outside 0 to 2 ends parsing with a usage error, whose result is returned as the
           exit status. */
        if (!vantry_tool_parse_int(optarg, 0, 2, &options->host_environment)) {
          return vantry_tool_usage_error(DEMO_NAME, "--host-env takes 0, 1 or 2");
        }
        break;
      case OPT_DATA:
        options->data_dir = optarg;
        break;
      case OPT_APP_ID:
        options->app_id = optarg;
        break;
      case OPT_APP_KEY:
        options->app_key = optarg;
        break;
      case OPT_ENV:
        options->environment = optarg;
        break;
      case OPT_CHANGE_COMMAND:
        options->change_command = optarg;
        break;
      case OPT_WATCH_KEY:
        options->watch_key = optarg;
        break;
      case OPT_NO_HUB:
        options->hub = 0;
        break;
      case OPT_HUB_ENV:
        options->hub_env = optarg;
        break;
      case OPT_ZIP:
        options->zip_id = optarg;
        break;
      case OPT_FILE:
        options->file_id = optarg;
        break;
      case OPT_BATCH:
        if (!split_batch(optarg, options)) return VANTRY_TOOL_EXIT_USAGE;
        break;
      case OPT_WAIT:
        /* Bounds the wait of each single hub load; 0 is refused, so every wait lasts at least one
           second. */
        if (!vantry_tool_parse_int(optarg, 1, 3600, &options->wait_seconds)) {
          return vantry_tool_usage_error(DEMO_NAME, "--wait takes 1 to 3600 seconds");
        }
        break;
      case OPT_VERBOSE:
        options->verbose = 1;
        break;
      default:
        /* Help, version, and any unknown option or missing argument that getopt_long reports land
           here. */
        return vantry_tool_common_option(DEMO_NAME, opt, kDemoUsage);
    }
  }
  /* Positional operands are refused; the demo takes options only. */
  if (vantry_tool_has_operands(DEMO_NAME, argc, argv)) return VANTRY_TOOL_EXIT_USAGE;
  /* Checked after the loop, so the options may come in any order. */
  if (options->server_url == NULL || options->data_dir == NULL) {
    return vantry_tool_usage_error(DEMO_NAME, "--server and --data are required");
  }
  return DEMO_OPTIONS_RUN;
}
