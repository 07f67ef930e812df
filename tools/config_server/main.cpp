// vantry-config-server: a local configuration server for development, demos
// and tests.
#include <getopt.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <thread>

#include "tools/common/tool_cli.h"
#include "tools/config_server/config_server.h"
#include "tools/config_server/resource_publisher.h"

namespace {

// Prefix of every error message and usage complaint this program prints.
constexpr const char* kName = "vantry-config-server";

// Last signal number caught. The handler writes it and the main loop takes it with exchange(0);
// zero means none pending. A second signal before the loop wakes overwrites the first.
std::atomic<int> g_signal{0};

// Only records the number; the reload or shutdown it causes runs in main's polling loop, outside
// the handler.
void OnSignal(int number) {
  g_signal = number;
}

// Help text of the server command, handed to the shared option handler for any option this parser
// does not handle itself.
constexpr const char* kHelp = R"(usage: vantry-config-server --state DIR [options]
       vantry-config-server publish --state DIR --app ID --id RES --file PATH --url URL
                                    [publish options]

Serves "/v3/config/pull" and "/v1/event/report" over HTTPS on 127.0.0.1.
On first run it creates in DIR a CA (ca.pem), a server certificate for
127.0.0.1/localhost and an RSA-1024 key pair (rsa_public.pem); it prints the
CA file and the public key, which a client puts in its server profile.

options:
  -s, --state DIR      state folder (created when missing)          [required]
  -c, --config FILE    configuration spaces (JSON, format below); re-read on
                       SIGHUP or POST /admin/reload
  -p, --port N         port to listen on (default: a free one, printed); a
                       port another server listens on is an error
  -S, --salt TEXT      signature salt (default: the client's built-in salt)
      --http-status N  fault: answer every pull with HTTP status N
      --ret-code N     fault: answer every pull with "ret_code" N
      --delay-ms N     fault: wait N ms before answering a pull
      --garbage        fault: answer every pull with a body that is not JSON
  -h, --help           this text
      --version        print the version

configuration file:
  {
    "app_keys": { "<app id>": "<app key>" },
    "spaces": [
      { "app_id": "<app id>", "system_id": 10010, "env": "", "target": 0,
        "bizData": { ... },                              (optional)
        "entries": [
          { "key": "k1",
            "value": {"config_value_type": 1, "config_value": "v", "switch_state": 0},
            "scene_ids": [7, 9],                         (for scene pulls)
            "debugInfo": "text",
            "report": {"hitSubTaskID": "12"},
            "bizContent": {"tab": {"expData": "e", "conditionID": "c"}} } ] } ]
  }
  "value" may also be given as a string holding the value document.

"context" of an answer is a revision token: a full pull carrying the current
token gets only what changed since (op 1 added or changed, op 2 deleted); any
other token gets every entry with "isOverwrite" true. Key and scene pulls
answer the requested entries and hand the client's token back.

admin paths (same listener, loopback only):
  GET  /admin/state      spaces, entries and revisions
  GET  /admin/requests   the last 100 decrypted pull documents
  POST /admin/entries    {"app_id","system_id","env","target","app_key"?,
                          "bizData"?,"set":[entries],"delete":["key",...]}
  POST /admin/faults     {"http_status":500,"ret_code":5,"delay_ms":100,
                          "body":"garbage|missing_cipher|bad_base64|truncated|
                          plain_garbage","document":"<answer JSON text sent
                          encrypted in place of the space's>","count":N}
                          ({} clears them)
  POST /admin/reload     re-read --config

answer "ret_code": 1 bad envelope, 2 undecryptable, 3 bad signature,
4 unknown app id.

resource entries (system 10010):
  A resource hub reads its resources from the space {"app_id": ID,
  "system_id": 10010, "env": ENV, "target": T}. ENV is the hub's environment
  as the hub sends it: "" for online, "1" for test, any other text as it is;
  T is 1 for a hub of target app (the default), 0 for common. Each entry's
  key is a resource ID, and its value's "config_value" holds the resource's
  configuration item as JSON text (the value document itself is
  {"config_value_type": 1, "config_value": "<item>", "switch_state": 1}):
    "id"            string  the resource ID, as the entry's key      [required]
    "md5"           string  MD5 of the downloaded file, lowercase hex [required]
    "downloadUrl"   string  where the file is fetched by HTTP GET     [required]
    "version"       int     the version; a higher one replaces a local copy
    "size"          int     bytes of the download
    "noNeedUnZip"   int     0: a file whose address ends in .zip is unpacked;
                            non-zero: the file is used as it is
    "innerMd5"      object  for an archive: path inside it -> MD5 of that
                            file, each checked after unpacking
    "task_id"       string  names this version for loads of a given task
    "app_min_ver"   string  lowest application version it serves ("" none)
    "app_max_ver"   string  highest application version it serves ("" none)
    "close"         int     non-zero: switched off, local copies are refused
    "forceUpdate"   int     non-zero: the caller's version lock is released
                            before the versions are compared
    "isEncrypted"   int     non-zero: an encrypted file, checked by
                            "secretMd5" instead of "md5"
    "secretMd5"     string  MD5 of the encrypted file
    "secretKey"     string  key of the encrypted file (masked in logs)
    "sub_files"     array   file names of a big resource
    "compOrigFileDownUrl" string  address of the uncompressed source; a
                            non-empty one changes where the download is kept
    "downloadOrder" int     download priority
    "fileExtra"     string  free text handed to the application
    "res_ver", "compressSize", "autoDownload", "forbidMobileNetAutoDownload",
    "cdnId", "timestamp", "isUnzippedBuiltInSource", "isPresetResource":
                            kept and handed back, not interpreted
  Numbers are JSON integers: the text "7" is not the version 7. An item
  without "id", "md5" or "downloadUrl" is not valid. The publish command
  writes such entries.

exit status: 0 stopped by a signal, 1 cannot serve, 2 bad command line.
)";

// Help text of the publish command, handed to the shared option handler in the same way.
constexpr const char* kPublishHelp =
    R"(usage: vantry-config-server publish --state DIR --app ID --id RES --file PATH
                                    --url URL [options]

Publishes one resource to the resource hubs of application ID: computes the
item (size and MD5 of PATH and, when URL names a .zip archive, the MD5 of
every file inside it, unpacked the way the hub unpacks it) and records the
entry in DIR/published.json, where the server started with --state DIR
finds it at every start and reload. A server running from DIR takes the
entry at once. Put the file where URL serves it yourself.

options:
  -s, --state DIR          state folder of the server                [required]
  -a, --app ID             application id                            [required]
  -i, --id RES             resource ID, the entry's key              [required]
  -f, --file PATH          the file the resource server serves       [required]
  -u, --url URL            its http:// or https:// address           [required]
  -v, --version N          version (default: one more than the version last
                           published for RES from DIR, else 1)
      --task-id TEXT       task id (default RES_VERSION)
      --env ENV            the hub's environment: online (default), test or
                           any other text
      --target T           app (default) or common
      --app-key KEY        also record the application's key
      --app-min-ver V      lowest application version served
      --app-max-ver V      highest application version served
      --no-inner-md5       for an archive: leave out the MD5 of the files
                           inside it (the hub then checks the archive's own
                           MD5 at download, not each unpacked file later);
                           for archives of very many files
      --max-answer-bytes N the largest pull answer the hubs accept (their
                           server profile's max_answer_bytes, default
                           16777216): an entry that would make a full pull
                           answer larger is refused, since no hub could
                           fetch it
  -h, --help               this text

Prints the item. exit status: 0 published, 1 failed, 2 bad command line.
)";

// Parses the publish command line, checks that the required options are present, then runs
// PublishResource and prints the version, whether a running server took the entry, and the item
// JSON. Returns 0, the failure exit status, or the usage exit status.
int RunPublish(int argc, char** argv) {
  vantry_config_server::PublishOptions options;
  // Long-only option codes start one past VANTRY_TOOL_OPT_VERSION, so none equals that shared code
  // or a short option letter handled in the switch.
  enum {
    kTaskId = VANTRY_TOOL_OPT_VERSION + 1,
    kEnv,
    kTarget,
    kAppKey,
    kMinVer,
    kMaxVer,
    kNoInnerMd5,
    kMaxAnswerBytes
  };
  // Here "version" is the resource version (-v); the command has no long option for printing the
  // tool's version.
  static const option kOptions[] = {
      {"state", required_argument, nullptr, 's'},
      {"app", required_argument, nullptr, 'a'},
      {"id", required_argument, nullptr, 'i'},
      {"file", required_argument, nullptr, 'f'},
      {"url", required_argument, nullptr, 'u'},
      {"version", required_argument, nullptr, 'v'},
      {"task-id", required_argument, nullptr, kTaskId},
      {"env", required_argument, nullptr, kEnv},
      {"target", required_argument, nullptr, kTarget},
      {"app-key", required_argument, nullptr, kAppKey},
      {"app-min-ver", required_argument, nullptr, kMinVer},
      {"app-max-ver", required_argument, nullptr, kMaxVer},
      {"no-inner-md5", no_argument, nullptr, kNoInnerMd5},
      {"max-answer-bytes", required_argument, nullptr, kMaxAnswerBytes},
      {"help", no_argument, nullptr, 'h'},
      {nullptr, 0, nullptr, 0}};
  // getopt_long starts at argv[1]; argv[0] is "publish" here, so it is skipped like a program
  // name.
  for (int opt; (opt = getopt_long(argc, argv, "s:a:i:f:u:v:h", kOptions, nullptr)) != -1;) {
    switch (opt) {
      case 's':
        options.state_dir = optarg;
        break;
      case 'a':
        options.app_id = optarg;
        break;
      case 'i':
        options.res_id = optarg;
        break;
      case 'f':
        options.file = optarg;
        break;
      case 'u':
        options.url = optarg;
        break;
      case 'v':
        // 0 cannot be given, so a version of zero or less reaching PublishResource means none was
        // given and it derives the next one.
        if (!vantry_tool_parse_int(optarg, 1, 2147483647, &options.version)) {
          return vantry_tool_usage_error(kName, "--version needs a number from 1");
        }
        break;
      case kTaskId:
        options.task_id = optarg;
        break;
      case kEnv:
        options.env = optarg;
        break;
      case kTarget:
        options.target = optarg;
        break;
      case kAppKey:
        options.app_key = optarg;
        break;
      case kMinVer:
        options.app_min_ver = optarg;
        break;
      case kMaxVer:
        options.app_max_ver = optarg;
        break;
      case kNoInnerMd5:
        options.inner_md5 = false;
        break;
      // Answers smaller than 1024 bytes are refused as a limit.
      case kMaxAnswerBytes: {
        int bytes = 0;
        if (!vantry_tool_parse_int(optarg, 1024, 2147483647, &bytes)) {
          return vantry_tool_usage_error(kName, "--max-answer-bytes needs a number from 1024");
        }
        options.max_answer_bytes = bytes;
        break;
      }
      default:
        // Help, unknown options and missing arguments all go to the shared handler, which returns
        // the exit status.
        return vantry_tool_common_option(kName, opt, kPublishHelp);
    }
  }
  // Any leftover operand is a usage error with status 2.
  if (vantry_tool_has_operands(kName, argc, argv) != 0) return VANTRY_TOOL_EXIT_USAGE;
  // Missing required options are a usage error (status 2) here, although PublishResource checks
  // the same fields and would fail with status 1.
  if (options.state_dir.empty() || options.app_id.empty() || options.res_id.empty() ||
      options.file.empty() || options.url.empty()) {
    return vantry_tool_usage_error(kName, "publish needs --state, --app, --id, --file and --url");
  }
  vantry_config_server::PublishResult result;
  std::string error;
  // A failed publish exits with status 1, including when the entry was recorded but a running
  // server refused it.
  if (!vantry_config_server::PublishResource(options, &result, &error)) {
    std::cerr << kName << ": publish: " << error << "\n";
    return VANTRY_TOOL_EXIT_FAILURE;
  }
  // The item JSON comes last, so a script can take everything after the two status lines.
  std::cout << "published " << options.res_id << " version " << result.version << " for "
            << options.app_id << (result.archive ? " (archive)" : "") << "\n"
            << (result.live ? "the running server took it at once\n"
                            : "no server runs from the state folder; it takes it at its start\n")
            << result.item_json;
  return 0;
}

}  // namespace

// Dispatches to the publish command or runs the server: it parses options, starts the server,
// applies the command-line faults and prints its connection details. It then waits for signals,
// reloading on SIGHUP and stopping on any other.
int main(int argc, char** argv) {
  // Only the first argument is checked, so "publish" placed after an option is treated as an
  // operand and rejected. argv is shifted so the publish parser sees "publish" as its program
  // name.
  if (argc > 1 && std::string(argv[1]) == "publish") return RunPublish(argc - 1, argv + 1);
  vantry_config_server::ServerOptions options;
  vantry_config_server::Faults faults;
  // Long-only codes start past VANTRY_TOOL_OPT_VERSION for the same reason as in RunPublish.
  enum { kHttpStatus = VANTRY_TOOL_OPT_VERSION + 1, kRetCode, kDelayMs, kGarbage };
  static const option kOptions[] = {{"state", required_argument, nullptr, 's'},
                                    {"config", required_argument, nullptr, 'c'},
                                    {"port", required_argument, nullptr, 'p'},
                                    {"salt", required_argument, nullptr, 'S'},
                                    {"http-status", required_argument, nullptr, kHttpStatus},
                                    {"ret-code", required_argument, nullptr, kRetCode},
                                    {"delay-ms", required_argument, nullptr, kDelayMs},
                                    {"garbage", no_argument, nullptr, kGarbage},
                                    {"help", no_argument, nullptr, 'h'},
                                    {"version", no_argument, nullptr, VANTRY_TOOL_OPT_VERSION},
                                    {nullptr, 0, nullptr, 0}};
  for (int opt; (opt = getopt_long(argc, argv, "s:c:p:S:h", kOptions, nullptr)) != -1;) {
    switch (opt) {
      case 's':
        options.state_dir = optarg;
        break;
      case 'c':
        options.config_file = optarg;
        break;
      case 'S':
        options.sign_salt = optarg;
        break;
      case 'p':
        // Port 0 is accepted and, per the help text, lets the server pick a free port, which is
        // printed below.
        if (!vantry_tool_parse_int(optarg, 0, 65535, &options.port)) {
          return vantry_tool_usage_error(kName, "--port needs a number from 0 to 65535");
        }
        break;
      case kHttpStatus:
      case kRetCode:
      case kDelayMs: {
        // The three numeric faults share one parse and one range; the pointer selects which field
        // of faults receives the value.
        int* target = opt == kHttpStatus ? &faults.http_status
                      : opt == kRetCode  ? &faults.ret_code
                                         : &faults.delay_ms;
        if (!vantry_tool_parse_int(optarg, 0, 1000000000, target)) {
          return vantry_tool_usage_error(kName,
                                         "--http-status, --ret-code and --delay-ms need a "
                                         "non-negative number");
        }
        break;
      }
      case kGarbage:
        // --garbage only sets the body fault to "garbage"; the server decides what body that
        // produces.
        faults.body = "garbage";
        break;
      default:
        return vantry_tool_common_option(kName, opt, kHelp);
    }
  }
  if (vantry_tool_has_operands(kName, argc, argv) != 0) return VANTRY_TOOL_EXIT_USAGE;
  // --state is the only required option, because the server's keys and certificates live in that
  // folder.
  if (options.state_dir.empty()) return vantry_tool_usage_error(kName, "--state DIR is required");

  vantry_config_server::ConfigServer server;
  std::string error;
  // A failed start exits with status 1 before any signal handler is installed.
  if (!server.Start(options, &error)) {
    std::cerr << kName << ": " << error << "\n";
    return VANTRY_TOOL_EXIT_FAILURE;
  }
  server.SetFaults(faults);
  // Handlers are installed only after Start, so a signal during startup still takes its default
  // action.
  std::signal(SIGINT, OnSignal);
  std::signal(SIGTERM, OnSignal);
#ifdef SIGHUP
  std::signal(SIGHUP, OnSignal);
#endif
  // Prints key=value lines a client needs for its server profile, with the PEM public key between
  // them; the flush makes them visible at once when output goes to a pipe.
  std::cout << "ca_file=" << server.keys().ca_file() << "\n"
            << "public_key_file=" << options.state_dir << "/rsa_public.pem\n"
            << server.keys().public_key_pem() << "url=" << server.base_url() << "\n"
            << "port=" << server.port() << "\n"
            << std::flush;
  // Polls every 100 ms. exchange(0) takes and clears the pending number, so each SIGHUP seen
  // causes exactly one reload.
  for (;;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const int number = g_signal.exchange(0);
#ifdef SIGHUP
    if (number == SIGHUP) {
      // A failed reload is reported but the server keeps running.
      if (!server.Reload(&error)) std::cerr << "reload failed: " << error << "\n";
      continue;
    }
#endif
    // Any other signal that was caught ends the loop, and main returns 0, the help text's status
    // for a signal stop.
    if (number != 0) break;
  }
  server.Stop();
  return 0;
}
