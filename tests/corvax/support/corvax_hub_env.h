// A whole hub on real parts: the local configuration server holding system
// 10010 entries, a resource server, real stores and files in a fresh root.
#ifndef TESTS_CORVAX_SUPPORT_CORVAX_HUB_ENV_H_
#define TESTS_CORVAX_SUPPORT_CORVAX_HUB_ENV_H_

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "corvax/core/model/corvax_config_item.h"
#include "corvax/core/model/corvax_param.h"
#include "corvax/corvax.h"
#include "tests/corvax/support/corvax_resource_server.h"
#include "tests/corvax/support/zip_writer.h"
#include "tests/zendra/e2e_support/zendra_test_env.h"

namespace corvax_test {

constexpr std::chrono::seconds kHubWait{60};
// The hub's environment text and the form its configuration client sends.
constexpr const char* kHubEnv = "test";
constexpr const char* kServerEnv = "1";

// Hub log lines, searchable and awaitable.
class HubLog {
 public:
  void add(const std::string& line);
  bool contains(const std::string& text) const;
  int count(const std::string& text) const;
  bool waitFor(const std::string& text, std::chrono::milliseconds limit = kHubWait) const;

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable cv_;
  std::vector<std::string> lines_;
};

// In a helper process: points the configuration client at the server that
// HubEnv::childCommand names (its URL, public key file and CA file).
void useServerOfParent(const std::string& url, const std::string& publicKeyFile,
                       const std::string& caFile);

// Parameters with the library's own services; `log` may be empty.
std::shared_ptr<CorvaxParam> makeHubParam(const std::string& root, bool multiProcess,
                                          bool isMainProcess, const std::shared_ptr<HubLog>& log);

// Records one single-resource request: every progress value and each call of
// its completion.
class LoadProbe {
 public:
  Corvax::ProgressBlock progress();
  Corvax::CompletionBlock completion();
  bool wait(std::chrono::milliseconds limit = kHubWait) const;
  int calls() const;
  bool success() const;
  CorvaxErrorPtr error() const;
  CorvaxModelPtr model() const;
  std::vector<float> progressValues() const;

 private:
  struct State {
    mutable std::mutex mutex;
    std::condition_variable cv;
    int calls = 0;
    bool success = false;
    CorvaxErrorPtr error;
    CorvaxModelPtr model;
    std::vector<float> progress;
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

// What a batch completion delivered, with every batch progress report.
struct BatchOutcome {
  int calls = 0;
  bool success = false;
  std::map<std::string, CorvaxErrorPtr> errors;
  std::map<std::string, CorvaxModelPtr> models;
  std::vector<uint32_t> totals;
  std::vector<float> fractions;
};

struct HubEnvOptions {
  bool multiProcess = false;
  bool isMainProcess = true;
  bool batchLoadContext = false;
  bool logger = true;
  bool removeSupersededVersions = false;
};

class HubEnv {
 public:
  explicit HubEnv(HubEnvOptions options = HubEnvOptions());
  ~HubEnv();
  HubEnv(const HubEnv&) = delete;
  HubEnv& operator=(const HubEnv&) = delete;

  // The registered hub of this environment's identity.
  std::shared_ptr<Corvax> hub();

  // A ZIP archive served under `<id>_v<version>.zip`, described by an item
  // with its MD5 and inner MD5s.
  CorvaxConfigItem zipItem(const std::string& id, int32_t version,
                           const std::map<std::string, std::string>& files);
  // The archive as written, served and described like zipItem but without
  // inner MD5s.
  CorvaxConfigItem archiveItem(const std::string& id, int32_t version, ZipWriter& zip);
  // A single file, not to be unpacked.
  CorvaxConfigItem fileItem(const std::string& id, int32_t version, const std::string& content);

  // Sets the entries of this hub's space on the configuration server.
  void publish(const std::vector<CorvaxConfigItem>& items, int64_t sceneId = 0);
  void publishRaw(const std::string& id, const std::string& value);
  // Has the hub's configuration client pull everything again and waits.
  bool refreshConfigs();

  // The command line of the helper `program` (corvax_hub_child) working on
  // this hub's stores and files for resource resId.
  std::vector<std::string> childCommand(const std::string& program, const std::string& resId);

  BatchOutcome runBatch(const std::function<void(const Corvax::BatchProgressBlock&,
                                                 const Corvax::BatchCompletionBlock&)>& call);

  const std::string& root() const { return root_.path(); }
  const std::string& appId() const { return appId_; }
  ResourceServer& files() { return *files_; }
  zendra_test::LocalServer& config() { return *config_; }
  HubLog& log() { return *log_; }
  const std::shared_ptr<CorvaxParam>& param() const { return param_; }

 private:
  zendra_test::TempDir root_;
  std::string appId_;
  std::unique_ptr<zendra_test::LocalServer> config_;
  std::unique_ptr<ResourceServer> files_;
  std::shared_ptr<HubLog> log_;
  std::shared_ptr<CorvaxParam> param_;
};

}  // namespace corvax_test

#endif  // TESTS_CORVAX_SUPPORT_CORVAX_HUB_ENV_H_
