/*
 * Publishes one resource as an entry of an application's hub space (system 10010) and keeps the
 * list of published entries in the state folder. PublishResource checks the options and reads the
 * file's size and MD5, plus the MD5 of each file inside a ZIP archive. It builds the resource item
 * and an update in the shape ConfigSpaceStore::ApplyUpdate takes. It refuses the entry if a full
 * pull answer would pass the client's byte limit, then rewrites published.json and posts the
 * update to the server named in server.json. RecordRunningServer and ForgetRunningServer keep that
 * file for SendLive, and ReadPublished hands the recorded list back.
 */
#include "tools/config_server/resource_publisher.h"

#include <fcntl.h>
#include <httplib.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <map>
#include <system_error>

#include "corvax/core/Util/corvax_file_impl.h"
#include "corvax/core/Util/corvax_util.h"
#include "corvax/core/model/corvax_config_item.h"
#include "tools/config_server/config_space_store.h"
#include "zendra/core/internal/util/json_util.h"

namespace vantry_config_server {
namespace {

namespace fs = std::filesystem;

constexpr int kHubSystemId = 10010;
constexpr const char* kPublishedFile = "published.json";

std::string PublishedPath(const std::string& state_dir) {
  return (fs::path(state_dir) / kPublishedFile).string();
}

// The hub's environment as the hub sends it to the server.
std::string ServerEnv(const std::string& env) {
  if (env == "test") return "1";
  if (env == "online") return "";
  return env;
}

// Compares the four fields of a space ID. Strings go through asString, so a missing app_id equals
// "". system_id and target must be integers on both sides, so a non-integer value never matches,
// not even itself.
bool SameSpace(const Json::Value& a, const Json::Value& b) {
  for (const char* name : {"app_id", "env"}) {
    if (a[name].asString() != b[name].asString()) return false;
  }
  for (const char* name : {"system_id", "target"}) {
    if (!a[name].isIntegral() || !b[name].isIntegral() || a[name].asInt64() != b[name].asInt64())
      return false;
  }
  return true;
}

bool SameSpaceAndKey(const Json::Value& a, const Json::Value& b) {
  // Only the first "set" entry is compared, because every update this file writes holds exactly
  // one entry.
  return SameSpace(a, b) && a["set"][0]["key"].asString() == b["set"][0]["key"].asString();
}

// The size of the body a full pull of the updates' space is answered with,
// built as the server builds it: the styled answer document, encrypted (the
// same length) and in Base64 inside the envelope.
bool FullPullAnswerBytes(const std::vector<Json::Value>& updates, int64_t* bytes,
                         std::string* error) {
  // A fresh store holds only the given updates, so the size reflects just this space and not
  // whatever a running server holds; an ApplyUpdate failure passes its error up.
  ConfigSpaceStore store;
  for (const auto& update : updates) {
    if (!store.ApplyUpdate(update, error)) return false;
  }
  // The pull's space fields come from the last update; callers pass updates of a single space.
  const Json::Value& space = updates.back();
  Json::Value pull(Json::objectValue);
  pull["appID"] = space["app_id"];
  pull["systemID"] = space["system_id"];
  pull["env"] = space["env"];
  pull["target"] = space["target"];
  pull["pullType"] = 4;
  const auto document = static_cast<int64_t>(store.Answer(pull).toStyledString().size());
  Json::Value envelope(Json::objectValue);
  envelope["ret_code"] = 0;
  envelope["cipher_text"] = "";
  *bytes = static_cast<int64_t>(zendra::ToCompactText(envelope).size()) + (document + 2) / 3 * 4;
  return true;
}

// A hub receives an entry only inside a pull answer, and its client refuses
// an answer past its limit while it arrives: an entry too large for that, or
// one that makes every full pull of its space too large, would never arrive,
// and the second would stop every other entry of the space as well.
bool CheckFetchable(const PublishOptions& options, const std::vector<Json::Value>& space,
                    const Json::Value& update, const Json::Value& without_inner,
                    std::string* error) {
  const auto limit = std::to_string(options.max_answer_bytes);
  // "alone" is the entry's space holding only this entry; "whole" is the space with the other
  // published entries as well.
  int64_t alone = 0;
  int64_t whole = 0;
  std::vector<Json::Value> all = space;
  all.push_back(update);
  if (!FullPullAnswerBytes({update}, &alone, error) || !FullPullAnswerBytes(all, &whole, error)) {
    return false;
  }
  if (whole <= options.max_answer_bytes) return true;
  // When even the entry alone is too large, removing other entries cannot help, so the message
  // says no hub could ever fetch it.
  if (alone > options.max_answer_bytes) {
    *error = "the entry of " + options.res_id + " alone makes a pull answer of " +
             std::to_string(alone) + " bytes, more than the " + limit +
             " bytes a client accepts, so no hub could ever fetch it";
  } else {
    *error = "with this entry a full pull of the space would be answered with " +
             std::to_string(whole) + " bytes, more than the " + limit +
             " bytes a client accepts, so no hub could fetch any entry of the space";
  }
  // Measures again with the archive's inner MD5 map left out, only to choose a hint; that
  // measurement's own errors are dropped.
  int64_t lighter = 0;
  std::string ignored;
  all.back() = without_inner;
  if (!without_inner.isNull() && FullPullAnswerBytes(all, &lighter, &ignored) &&
      lighter <= options.max_answer_bytes) {
    *error +=
        "; most of it is the MD5 of every file inside the archive: publish it with "
        "--no-inner-md5 (the hub still checks the archive's own MD5 when it downloads "
        "it, but no longer each unpacked file at later checked lookups)";
  } else if (alone <= options.max_answer_bytes) {
    *error +=
        "; publish it to another application or environment, or remove other "
        "resources of this one";
  }
  return false;
}

// Replaces the file whole: written beside it, flushed, then renamed, so that
// a crash leaves the old list or the new one.
bool WriteFileAtomically(const std::string& path, const std::string& text, std::string* error) {
  // The temporary file has a fixed name beside the target, and a leftover from an earlier run is
  // removed first. O_EXCL then makes a file created by a concurrent writer between unlink and open
  // an error instead of a shared file.
  const std::string temp = path + ".tmp";
  unlink(temp.c_str());
  const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) {
    *error = "cannot write " + temp + ": " + std::generic_category().message(errno);
    return false;
  }
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = write(fd, text.data() + done, text.size() - done);
    // Interrupted writes are retried; any other error or a zero-byte write stops the loop, leaving
    // done short and the write treated as failed.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  const bool written = done == text.size() && fsync(fd) == 0;
  // errno is saved here because close can change it. The message uses this value when the write or
  // fsync failed, and otherwise the errno of close or rename.
  const int saved = errno;
  if (close(fd) != 0 || !written || rename(temp.c_str(), path.c_str()) != 0) {
    *error =
        "cannot write " + path + ": " + std::generic_category().message(written ? errno : saved);
    // The temporary file is removed on every failure path, so a later run starts clean.
    unlink(temp.c_str());
    return false;
  }
  return true;
}

// Flattens an unzip failure into its domain, its code and each userInfo pair, separated by commas.
std::string ErrorText(const CorvaxErrorPtr& failure) {
  std::string text = failure->domain() + " " + std::to_string(failure->code());
  for (const auto& [key, value] : failure->userInfo())
    text.append(", ").append(key).append(": ").append(value);
  return text;
}

// Every regular file of an unpacked archive, by its path inside it.
bool InnerDigests(const std::string& zip, std::map<std::string, std::string>* digests,
                  std::string* error) {
  std::error_code ec;
  // mkdtemp replaces the trailing XXXXXX in place, which is why the pattern is kept in a mutable
  // string.
  fs::path scratch = fs::temp_directory_path(ec) / "vantry-publish-XXXXXX";
  std::string pattern = scratch.string();
  if (ec || mkdtemp(pattern.data()) == nullptr) {
    *error = "cannot make a scratch folder to unpack " + zip;
    return false;
  }
  const fs::path dir(pattern);
  bool ok = true;
  const CorvaxErrorPtr failure =
      CorvaxFileImpl::sharedInstance()->unzipFileAtPath(zip, dir.string(), false, "");
  if (failure) {
    *error = zip + " does not unpack as the hub would unpack it: " + ErrorText(failure);
    ok = false;
  }
  // The walk stops at the first listing error or unreadable file; after an unzip failure it does
  // not start at all.
  for (auto it = fs::recursive_directory_iterator(dir, ec); ok && !ec && it != fs::end(it);
       it.increment(ec)) {
    if (!it->is_regular_file(ec)) continue;
    const std::string digest = CorvaxUtil::md5File(it->path().string());
    // An empty digest means the file could not be read. It is still stored, but ok turns false and
    // ends the walk.
    if (digest.empty()) {
      *error = "cannot read " + it->path().string();
      ok = false;
    }
    (*digests)[it->path().lexically_relative(dir).generic_string()] = digest;
  }
  if (ok && ec) {
    *error = "cannot list the unpacked " + zip + ": " + ec.message();
    ok = false;
  }
  // The scratch folder is removed on every path once it exists, whether unpacking succeeded or
  // not.
  fs::remove_all(dir, ec);
  return ok;
}

bool CheckOptions(const PublishOptions& options, std::string* error) {
  // The same required fields the command line checks are checked again here, so callers other than
  // the command line are covered too.
  if (options.state_dir.empty() || options.app_id.empty() || options.res_id.empty() ||
      options.file.empty() || options.url.empty()) {
    *error = "--state, --app, --id, --file and --url are required";
    return false;
  }
  if (!CorvaxUtil::isValidResId(options.res_id)) {
    *error = "'" + options.res_id + "' is no resource ID the hub accepts";
    return false;
  }
  // rfind with position 0 is a prefix test.
  if (options.url.rfind("http://", 0) != 0 && options.url.rfind("https://", 0) != 0) {
    *error = "--url must be an http:// or https:// address";
    return false;
  }
  if (options.target != "app" && options.target != "common") {
    *error = "--target is app or common";
    return false;
  }
  return true;
}

// Hands the update to a server running from the state folder. False with an
// empty error when none runs there (no address, or nothing listens at it).
bool SendLive(const std::string& state_dir, const Json::Value& update, std::string* error) {
  Json::Value running;
  std::string ignored;
  if (!ConfigSpaceStore::ReadFile(RunningServerFile(state_dir), &running, &ignored) ||
      !running["url"].isString()) {
    return false;
  }
  httplib::Client client(running["url"].asString());
  // The running server's certificate is checked against the CA the server created in the same
  // state folder.
  client.set_ca_cert_path((fs::path(state_dir) / "ca.pem").string().c_str());
  client.enable_server_certificate_verification(true);
  client.set_connection_timeout(std::chrono::seconds(5));
  client.set_read_timeout(std::chrono::seconds(30));
  client.set_write_timeout(std::chrono::seconds(30));
  const auto answer =
      client.Post("/admin/entries", zendra::ToCompactText(update), "application/json");
  if (!answer) {
    // A refused connection is read as a server.json left behind by a server that stopped, not as
    // an error.
    if (answer.error() == httplib::Error::Connection)
      return false;  // left behind by a server that ended
    *error = "the server at " + running["url"].asString() +
             " did not take the entry: " + httplib::to_string(answer.error());
    return false;
  }
  if (answer->status != 200) {
    *error = "the server at " + running["url"].asString() + " refused the entry (HTTP " +
             std::to_string(answer->status) + "): " + answer->body;
    return false;
  }
  return true;
}

}  // namespace

std::string RunningServerFile(const std::string& state_dir) {
  return (fs::path(state_dir) / "server.json").string();
}

// A missing file gives an empty list and success. fs::exists also returns false when it cannot
// check, so that case succeeds empty too.
bool ReadPublished(const std::string& state_dir, std::vector<Json::Value>* updates,
                   std::string* error) {
  // The list is cleared first, so a failure returns an empty list rather than a partial one.
  updates->clear();
  std::error_code ec;
  if (!fs::exists(PublishedPath(state_dir), ec)) return true;
  Json::Value doc;
  if (!ConfigSpaceStore::ReadFile(PublishedPath(state_dir), &doc, error)) return false;
  if (!doc["published"].isArray()) {
    *error = PublishedPath(state_dir) + " holds no \"published\" list";
    return false;
  }
  for (const auto& update : doc["published"]) updates->push_back(update);
  return true;
}

bool RecordRunningServer(const std::string& state_dir, const std::string& url, std::string* error) {
  Json::Value running(Json::objectValue);
  running["url"] = url;
  // Written atomically, so SendLive never reads a half-written address.
  return WriteFileAtomically(RunningServerFile(state_dir), zendra::ToStyledText(running), error);
}

void ForgetRunningServer(const std::string& state_dir, const std::string& url) {
  Json::Value running;
  std::string ignored;
  // Another server may have taken the folder over since; its address stays.
  if (ConfigSpaceStore::ReadFile(RunningServerFile(state_dir), &running, &ignored) &&
      running["url"].asString() == url) {
    unlink(RunningServerFile(state_dir).c_str());
  }
}

// The error is cleared first because the last step, SendLive, reports a failure only through a
// non-empty error.
bool PublishResource(const PublishOptions& options, PublishResult* result, std::string* error) {
  error->clear();
  if (!CheckOptions(options, error)) return false;
  std::error_code ec;
  const auto size = fs::file_size(options.file, ec);
  // file_size fails on a missing path, and the is_regular_file check also rejects directories and
  // other non-regular files.
  if (ec || !fs::is_regular_file(options.file, ec)) {
    *error = "cannot read " + options.file;
    return false;
  }
  // The item's size field is int32_t, so anything above 2147483647 bytes would not fit.
  if (size > static_cast<uintmax_t>(std::numeric_limits<int32_t>::max())) {
    *error = options.file + " is larger than a resource's size field can hold (2 GiB)";
    return false;
  }
  std::vector<Json::Value> published;
  if (!ReadPublished(options.state_dir, &published, error)) return false;

  Json::Value update(Json::objectValue);
  update["app_id"] = options.app_id;
  update["system_id"] = kHubSystemId;
  update["env"] = ServerEnv(options.env);
  update["target"] = options.target == "app" ? 1 : 0;
  if (!options.app_key.empty()) update["app_key"] = options.app_key;
  update["set"][0]["key"] = options.res_id;

  int version = options.version;
  // With no version given, it is one more than the highest earlier entry of the same space and
  // key. With earlier versions 3 and 5 it becomes 6; with none it is 1. The same key in another
  // env or target does not count.
  if (version <= 0) {
    version = 1;
    for (const auto& earlier : published) {
      if (!SameSpaceAndKey(earlier, update)) continue;
      CorvaxConfigItem item(earlier["set"][0]["value"]["config_value"].asString());
      version = std::max(version, item.version + 1);
    }
  }

  CorvaxConfigItem item;
  item.id = options.res_id;
  item.version = version;
  // Default task id: resource "fonts" at version 6 gives "fonts_6".
  item.taskId =
      options.task_id.empty() ? options.res_id + "_" + std::to_string(version) : options.task_id;
  item.size = static_cast<int32_t>(size);
  item.md5 = CorvaxUtil::md5File(options.file);
  if (item.md5.empty()) {
    *error = "cannot read " + options.file;
    return false;
  }
  item.downloadUrl = options.url;
  item.app_min_ver = options.app_min_ver;
  item.app_max_ver = options.app_max_ver;
  // The hub unpacks what its address names a ZIP archive, unless told not to.
  const std::string extension = CorvaxUtil::toLowerCase(CorvaxUtil::urlPathExtension(options.url));
  result->archive = extension == "zip";
  item.noNeedUnZip = result->archive ? 0 : 1;
  // With --no-inner-md5 the inner map stays empty, so without_inner below stays null and no hint
  // is computed.
  if (result->archive && options.inner_md5 && !InnerDigests(options.file, &item.innerMd5, error)) {
    return false;
  }

  // Builds a copy of the update carrying the given item, so two variants can be made: with and
  // without the inner MD5 map.
  const auto with_item = [&update](const CorvaxConfigItem& entry_item) {
    Json::Value value(Json::objectValue);
    value["config_value_type"] = 1;
    value["config_value"] = entry_item.toJsonString();
    value["switch_state"] = 1;
    Json::Value out = update;
    out["set"][0]["value"] = value;
    return out;
  };
  Json::Value without_inner;
  if (!item.innerMd5.empty()) {
    CorvaxConfigItem lighter = item;
    lighter.innerMd5.clear();
    without_inner = with_item(lighter);
  }
  update = with_item(item);

  std::vector<Json::Value> kept;
  std::vector<Json::Value> space;
  // An earlier entry of the same space and key is dropped and replaced. Others of the same space
  // are collected for the size check, and kept keeps the file's order with the new entry last.
  for (auto& earlier : published) {
    if (SameSpaceAndKey(earlier, update)) continue;
    if (SameSpace(earlier, update)) space.push_back(earlier);
    kept.push_back(std::move(earlier));
  }
  // The check runs before anything is written, so a refused entry leaves published.json unchanged.
  if (!CheckFetchable(options, space, update, without_inner, error)) return false;
  kept.push_back(update);
  Json::Value doc(Json::objectValue);
  doc["published"] = Json::Value(Json::arrayValue);
  for (auto& entry : kept) doc["published"].append(std::move(entry));
  // Errors creating the folder are not reported here; the write that follows reports them.
  fs::create_directories(options.state_dir, ec);
  if (!WriteFileAtomically(PublishedPath(options.state_dir), zendra::ToStyledText(doc), error)) {
    return false;
  }
  result->update = update;
  result->item_json = update["set"][0]["value"]["config_value"].asString();
  result->version = version;
  // live is false with an empty error when no server runs there; that is a success.
  result->live = SendLive(options.state_dir, update, error);
  if (!error->empty()) {
    *error = "recorded in " + PublishedPath(options.state_dir) + ", but " + *error;
    return false;
  }
  return true;
}

}  // namespace vantry_config_server
