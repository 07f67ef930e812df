#ifndef TOOLS_CONFIG_SERVER_RESOURCE_PUBLISHER_H_
#define TOOLS_CONFIG_SERVER_RESOURCE_PUBLISHER_H_

#include <json/value.h>

#include <cstdint>
#include <string>
#include <vector>

#include "zendra/core/server_profile.h"

namespace vantry_config_server {

// What the publish command is told about one resource.
struct PublishOptions {
  std::string state_dir;
  std::string app_id;
  std::string app_key;  // optional: recorded as the application's key
  std::string res_id;
  std::string file;  // the file the resource server serves at `url`
  std::string url;
  int version = 0;             // 0: one more than the version last published, else 1
  std::string task_id;         // empty: "<res_id>_<version>"
  std::string env = "online";  // the hub's environment: online, test or another text
  std::string target = "app";  // app or common
  std::string app_min_ver;
  std::string app_max_ver;
  // For an archive: record the MD5 of every file inside it.
  bool inner_md5 = true;
  // The largest pull answer the hubs' clients accept (their server profile's
  // max_answer_bytes): an entry that would not fit is refused.
  int64_t max_answer_bytes = zendra::ServerProfile::kDefaultMaxAnswerBytes;
};

struct PublishResult {
  Json::Value update;     // the entry as an /admin/entries update
  std::string item_json;  // the resource's configuration item
  int version = 0;
  bool archive = false;  // unpacked by the hub, with its inner digests
  bool live = false;     // a server running from the state folder took it at once
};

// Computes the resource's configuration item (size, MD5, and for an archive
// every inner MD5, from the same unpack the hub runs), records the entry in
// the state folder and hands it to a server running from that folder.
bool PublishResource(const PublishOptions& options, PublishResult* result, std::string* error);

// The entries published into a state folder, as /admin/entries updates in
// the order they were published; none when nothing was published.
bool ReadPublished(const std::string& state_dir, std::vector<Json::Value>* updates,
                   std::string* error);

// The file in which a running server leaves its address for publishers.
std::string RunningServerFile(const std::string& state_dir);
bool RecordRunningServer(const std::string& state_dir, const std::string& url, std::string* error);
// Removes the address unless another server has written its own since.
void ForgetRunningServer(const std::string& state_dir, const std::string& url);

}  // namespace vantry_config_server

#endif  // TOOLS_CONFIG_SERVER_RESOURCE_PUBLISHER_H_
