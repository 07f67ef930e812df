// tavo: inspect and edit stores from the command line.
#include <getopt.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tavo/core/tavo.h"
#include "tools/common/tool_cli.h"

namespace {

// Returned by get when the key is missing, so scripts can tell absence apart from errors, which
// exit with kExitUsage.
constexpr int kExitAbsent = 1;
constexpr int kExitUsage = VANTRY_TOOL_EXIT_USAGE;

constexpr const char* kName = "tavo";

const char kUsage[] =
    "usage: tavo [-r|--root DIR] [-v|--verbose] COMMAND STORE_ID [ARGS]\n"
    "  set KEY VALUE [--type string|int32|bool|double|bytes]   (bytes: VALUE in hex)\n"
    "  get KEY [--type ...]      print the value; exit 1 when absent\n"
    "  rm KEY [KEY ...]          remove one or several keys\n"
    "  keys                      one live key per line\n"
    "  dump                      key, a tab, the stored value bytes in hex\n"
    "  stat                      file_size, actual_size, crc, version, sequence, ...\n"
    "  check                     run the load checks without repairing; exit 1 if not trusted\n"
    "  trim | clear\n"
    "--root defaults to the current folder; -t|--type may stand anywhere; the VALUE of set,\n"
    "and anything after --, is taken as it stands. -h|--help prints this text, --version\n"
    "the version. Errors exit 2.\n";

// Every error path, not only a bad command line, exits with kExitUsage (2), as the usage text
// says.
int fail(const std::string& message) {
  fprintf(stderr, "%s: %s\n", kName, message.c_str());
  return kExitUsage;
}

// Lower-case, two digits per byte, high nibble first; for example {0x0a, 0xff} gives "0aff".
std::string toHex(const void* data, size_t size) {
  static const char kDigits[] = "0123456789abcdef";
  const auto* bytes = static_cast<const uint8_t*>(data);
  std::string hex;
  hex.reserve(size * 2);
  for (size_t i = 0; i < size; i++) {
    hex += kDigits[bytes[i] >> 4];
    hex += kDigits[bytes[i] & 0x0f];
  }
  return hex;
}

// Accepts either case and rejects odd lengths; "0aFF" gives {0x0a, 0xff}, while "abc" or "0g"
// fails. After a failure, `bytes` may hold the pairs read before the bad digit.
bool fromHex(const std::string& hex, std::vector<uint8_t>* bytes) {
  if (hex.size() % 2 != 0) return false;
  auto nibble = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  bytes->clear();
  for (size_t i = 0; i < hex.size(); i += 2) {
    int high = nibble(hex[i]);
    int low = nibble(hex[i + 1]);
    if (high < 0 || low < 0) return false;
    bytes->push_back(static_cast<uint8_t>(high * 16 + low));
  }
  return true;
}

// Only these four exact spellings pass; "True" or "yes" fail.
bool parseBool(const std::string& text, bool* value) {
  if (text == "true" || text == "1") {
    *value = true;
  } else if (text == "false" || text == "0") {
    *value = false;
  } else {
    return false;
  }
  return true;
}

// strtod alone would turn "" into 0, hence the empty check. errno rejects out-of-range input such
// as "1e999", and *end rejects trailing text such as "1.5x"; leading spaces, "inf" and "nan" still
// pass.
bool parseDouble(const std::string& text, double* value) {
  if (text.empty()) return false;
  errno = 0;
  char* end = nullptr;
  *value = strtod(text.c_str(), &end);
  return errno == 0 && *end == '\0';
}

void logToStderr(TavoLogLevel level, const char* file, int line, const char* function,
                 const std::string& message) {
  // Indexed by the log level, capped at 4 so that any higher level takes the last letter.
  static const char kLetters[] = "DIWEN";
  fprintf(stderr, "[%c] <%s:%d::%s> %s\n", kLetters[std::min<int>(level, 4)], file, line, function,
          message.c_str());
}

// main has already limited `type` to the five known names, so the final branch handles "bytes"
// only.
int setValue(Tavo* tavo, const std::string& type, const std::string& key, const std::string& text) {
  bool stored = false;
  if (type == "string") {
    stored = tavo->setString(text, key);
  } else if (type == "int32") {
    int value = 0;
    if (!vantry_tool_parse_int(text.c_str(), INT32_MIN, INT32_MAX, &value)) {
      return fail("not an int32 value: '" + text + "'");
    }
    stored = tavo->setInt32(value, key);
  } else if (type == "bool") {
    bool value = false;
    if (!parseBool(text, &value)) return fail("not a bool value (true/false): '" + text + "'");
    stored = tavo->setBool(value, key);
  } else if (type == "double") {
    double value = 0;
    if (!parseDouble(text, &value)) return fail("not a double value: '" + text + "'");
    stored = tavo->setDouble(value, key);
  } else {
    std::vector<uint8_t> bytes;
    // Bytes arrive as hex, so `set s k 00ff --type bytes` stores two bytes.
    if (!fromHex(text, &bytes)) return fail("not a hex byte string: '" + text + "'");
    stored = tavo->setBytes(bytes.data(), bytes.size(), key);
  }
  // A value that parsed but that the store refused also exits with 2.
  if (!stored) return fail("could not store key '" + key + "'");
  return 0;
}

int getValue(Tavo* tavo, const std::string& type, const std::string& key) {
  bool hasValue = false;
  if (type == "string") {
    std::string value;
    if (!tavo->getString(key, value)) return kExitAbsent;
    // fwrite writes the whole string, embedded NUL bytes included, where %s would stop at the
    // first one.
    fwrite(value.data(), 1, value.size(), stdout);
    fputc('\n', stdout);
  } else if (type == "int32") {
    int32_t value = tavo->getInt32(key, 0, &hasValue);
    if (!hasValue) return kExitAbsent;
    printf("%" PRId32 "\n", value);
  } else if (type == "bool") {
    bool value = tavo->getBool(key, false, &hasValue);
    if (!hasValue) return kExitAbsent;
    printf("%s\n", value ? "true" : "false");
  } else if (type == "double") {
    double value = tavo->getDouble(key, 0, &hasValue);
    if (!hasValue) return kExitAbsent;
    // Seventeen significant digits are enough to read back exactly the same double.
    printf("%.17g\n", value);
  } else {
    // Checked first because an empty vector from getBytes could not tell a missing key from an
    // empty value.
    if (!tavo->containsKey(key)) return kExitAbsent;
    std::vector<uint8_t> value = tavo->getBytes(key);
    printf("%s\n", toHex(value.data(), value.size()).c_str());
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string root = ".";
  std::string type = "string";
  bool verbose = false;
  std::vector<std::string> args;
  static const option kOptions[] = {{"root", required_argument, nullptr, 'r'},
                                    {"type", required_argument, nullptr, 't'},
                                    {"verbose", no_argument, nullptr, 'v'},
                                    {"help", no_argument, nullptr, 'h'},
                                    {"version", no_argument, nullptr, VANTRY_TOOL_OPT_VERSION},
                                    {nullptr, 0, nullptr, 0}};
  // Options may stand anywhere. getopt stops at each positional argument
  // ("+"), which is taken in its place; after "--", and as the VALUE of
  // set, an argument is taken as it stands, so that "set s key -42 --type
  // int32" stores -42.
  bool only_positional = false;
  while (optind < argc) {
    // Once set has its COMMAND, STORE_ID and KEY, the next argument is VALUE and bypasses getopt.
    // In "set s key -42 --type int32", "-42" is stored as it stands and getopt resumes at
    // "--type".
    if (only_positional || (args.size() == 3 && args[0] == "set")) {
      args.emplace_back(argv[optind++]);
      continue;
    }
    const int before = optind;
    // The leading "+" stops getopt at the first positional instead of permuting argv, so each
    // positional keeps its place in `args`.
    const int opt = getopt_long(argc, argv, "+r:t:vh", kOptions, nullptr);
    switch (opt) {
      case -1:
        // getopt returns -1 in three cases: past "--" (optind moved), at a positional (optind
        // unchanged; the positional is taken here) or at the end of argv.
        if (optind > before) {
          only_positional = true;  // "--" was skipped
        } else if (optind < argc) {
          args.emplace_back(argv[optind++]);
        }
        break;
      case 'r':
        root = optarg;
        break;
      case 't':
        type = optarg;
        break;
      case 'v':
        verbose = true;
        break;
      default:
        return vantry_tool_common_option(kName, opt, kUsage);
    }
  }
  // Every command needs at least COMMAND and STORE_ID; the count of the remaining arguments is
  // checked per command below.
  if (args.size() < 2) return vantry_tool_usage_error(kName, "COMMAND and STORE_ID are needed");
  static const char* const kTypes[] = {"string", "int32", "bool", "double", "bytes"};
  // Checked for every command, so a bad --type fails even with keys or stat.
  if (std::find(std::begin(kTypes), std::end(kTypes), type) == std::end(kTypes)) {
    return fail("unknown type '" + type + "' (string, int32, bool, double, bytes)");
  }
  const std::string command = args[0];
  const std::string id = args[1];
  const std::vector<std::string> rest(args.begin() + 2, args.end());
  static const char* const kCommands[] = {"set",  "get",   "rm",   "keys", "dump",
                                          "stat", "check", "trim", "clear"};
  if (std::find(std::begin(kCommands), std::end(kCommands), command) == std::end(kCommands)) {
    return fail("unknown command '" + command + "'\n" + kUsage);
  }
  if (id.empty()) return fail("empty store ID");

  // check prints its own findings; the store log would only repeat them.
  const TavoLogLevel level =
      verbose ? TavoLogInfo : (command == "check" ? TavoLogNone : TavoLogWarning);
  // Called once, before every other Tavo call below.
  Tavo::initializeTavo(root, level, logToStderr);
  // Only set may name a store that does not exist yet, so only set skips the existence check.
  if (command != "set" && !Tavo::isFileExist(id)) {
    return fail("no store '" + id + "' under '" + root + "'");
  }

  // Answered before tavoWithID opens the store; exit 1 here means not trusted, not a usage error.
  if (command == "check") {
    std::string why;
    if (Tavo::checkFiles(id, &why)) {
      printf("ok: the full log of '%s' is trusted\n", id.c_str());
      return 0;
    }
    printf("not trusted:\n%s", why.c_str());
    return 1;
  }

  Tavo* tavo = Tavo::tavoWithID(id, TAVO_MULTI_PROCESS);
  if (tavo == nullptr) return fail("cannot open store '" + id + "'");

  if (command == "set") {
    if (rest.size() != 2) return fail("set needs KEY VALUE");
    return setValue(tavo, type, rest[0], rest[1]);
  }
  if (command == "get") {
    if (rest.size() != 1) return fail("get needs KEY");
    return getValue(tavo, type, rest[0]);
  }
  if (command == "rm") {
    if (rest.empty()) return fail("rm needs at least one KEY");
    if (rest.size() == 1) {
      tavo->removeValueForKey(rest[0]);
    } else {
      tavo->removeValuesForKeys(rest);
    }
    return 0;
  }
  // The commands left, keys through clear, all refuse extra arguments.
  if (!rest.empty()) return fail(command + " takes no arguments");
  if (command == "keys" || command == "dump") {
    std::vector<std::string> keys = tavo->allKeys();
    // Sorted so that the output does not depend on the store's key order.
    std::sort(keys.begin(), keys.end());
    for (const auto& key : keys) {
      if (command == "keys") {
        printf("%s\n", key.c_str());
        continue;
      }
      std::string raw;
      // dump prints the stored value bytes, not a value decoded by --type.
      tavo->getRawValue(key, &raw);
      printf("%s\t%s\n", key.c_str(), toHex(raw.data(), raw.size()).c_str());
    }
    return 0;
  }
  if (command == "stat") {
    TavoStat s = tavo->stat();
    printf("file_size: %zu\nactual_size: %zu\ncrc: %" PRIu32 "\nversion: %" PRIu32
           "\nsequence: %" PRIu32 "\nlast_actual_size: %" PRIu32 "\nlast_actual_crc: %" PRIu32
           "\nflags: %" PRIu64 "\nkeys: %zu\n",
           s.fileSize, s.actualSize, s.crcDigest, s.version, s.sequence, s.lastActualSize,
           s.lastActualCRC, s.flags, s.keyCount);
    return 0;
  }
  // Only trim and clear can reach this point, since kCommands was checked above.
  if (command == "trim") {
    tavo->trim();
  } else {
    tavo->clearAll();
  }
  return 0;
}
