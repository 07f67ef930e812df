// A hub's local side on real files in a temporary root.
#ifndef TESTS_CORVAX_LOCAL_CORVAX_LOCAL_TEST_SUPPORT_H_
#define TESTS_CORVAX_LOCAL_CORVAX_LOCAL_TEST_SUPPORT_H_

#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "corvax/core/Util/corvax_util.h"
#include "corvax/core/local/corvax_local_res_manager.h"
#include "corvax/core/local/corvax_remote_config_source.h"
#include "corvax/core/mediator/corvax_version_control_protocol.h"
#include "tests/corvax/storage/corvax_storage_test_support.h"

namespace corvax_test {

// Reports the same minimum version for every call and ignores both arguments, so a test fixes the
// minimum a version-control protocol answers.
class FixedMinVersion final : public CorvaxVersionControlProtocol {
 public:
  explicit FixedMinVersion(int32_t min) : min_(min) {}
  int32_t minVersionWithAppInfo(std::shared_ptr<CorvaxAppInfo>, const std::string&) override {
    return min_;
  }

 private:
  int32_t min_;
};

// What the configuration client currently holds, kept in memory.
class InMemoryRemoteConfigs final : public CorvaxRemoteConfigSource {
 public:
  // Returns nullptr for any id missing from `items`; tests fill the public map directly to stand
  // for what the client holds.
  CorvaxConfigItemPtr remoteConfigForId(const std::string& resId) override {
    auto it = items.find(resId);
    return it == items.end() ? nullptr : it->second;
  }
  std::map<std::string, CorvaxConfigItemPtr> items;
};

// `hubDir` hard-codes "a1" and "test", so a change to `appId` or `env` here needs a matching
// change there.
inline std::shared_ptr<CorvaxAppInfo> testAppInfo() {
  auto info = std::make_shared<CorvaxAppInfo>();
  info->appId = "a1";
  info->target = CorvaxTargetApp;
  info->env = "test";
  return info;
}

inline CorvaxConfigItemPtr configItem(const std::string& id, int32_t version,
                                      const std::string& taskId = "") {
  auto item = std::make_shared<CorvaxConfigItem>();
  item->id = id;
  item->version = version;
  item->taskId = taskId.empty() ? "task" + std::to_string(version) : taskId;
  item->md5 = "0123456789abcdef0123456789abcdef";
  item->downloadUrl = "http://127.0.0.1/" + id + ".zip";
  return item;
}

class LocalHub {
 public:
  // Fields are built in declaration order (root, factory, hub, appInfo), so `root` and `factory`
  // exist before the hub's lambda can read them; reordering the fields would break that. The
  // caller's `configure` runs after the defaults, so it can override any of them.
  explicit LocalHub(std::function<void(CorvaxParam&)> configure = nullptr)
      : factory(std::make_shared<InMemoryKVFactory>()),
        hub([this, configure](CorvaxParam& p) {
          p.resRootPath = root.path();
          // The key-value store sits in a "kv" subdirectory of the same temporary root, next to
          // the resources.
          p.kvRootPath = root.path() + "/kv";
          p.depends.kvStorageFactory = factory;
          if (configure) configure(p);
        }),
        appInfo(testAppInfo()) {}

  // Each call builds a new manager over the same parameters and app info, so a test can call it
  // again to repeat whatever the manager does while it is being built.
  std::shared_ptr<CorvaxLocalResManager> makeManager() {
    return std::make_shared<CorvaxLocalResManager>(hub.param, appInfo);
  }

  std::string hubDir() const { return root.path() + "/corvax/a1/app/test"; }

  // A downloaded single file, as the update step records it.
  CorvaxConfigItemPtr downloadFile(CorvaxLocalResManager& manager, const std::string& id,
                                   int32_t version, const std::string& content) {
    // `noNeedUnZip` marks the record as a single file, so both local paths point at the source
    // file. The md5 is taken from the bytes just written, so the record's digest matches the file
    // on disk.
    auto item = configItem(id, version);
    item->noNeedUnZip = 1;
    const std::string source = manager.sourceFilePath(item);
    writeFile(source, content);
    item->md5 = CorvaxUtil::md5File(source);
    item->sourceRelativeLocalPath = source;
    item->relativeLocalPath = source;
    return item;
  }

  // A downloaded archive with its unpacked directory.
  CorvaxConfigItemPtr downloadArchive(CorvaxLocalResManager& manager, const std::string& id,
                                      int32_t version,
                                      const std::map<std::string, std::string>& files) {
    // The source file holds placeholder bytes and the md5 is taken over them. Each inner file is
    // written under the unpack directory, and its digest is stored in `innerMd5` under its
    // relative name, for example "a.txt". `relativeLocalPath` points at that directory.
    auto item = configItem(id, version);
    const std::string source = manager.sourceFilePath(item);
    writeFile(source, "archive bytes");
    item->md5 = CorvaxUtil::md5File(source);
    const std::string dir = manager.unzipDirectoryPath(item);
    for (const auto& f : files) {
      writeFile(dir + "/" + f.first, f.second);
      item->innerMd5[f.first] = CorvaxUtil::md5File(dir + "/" + f.first);
    }
    item->sourceRelativeLocalPath = source;
    item->relativeLocalPath = dir;
    return item;
  }

  // Declaration order matters: the hub's parameter lambda reads `root` and `factory`.
  TempDir root;
  std::shared_ptr<InMemoryKVFactory> factory;
  ScopedHubParam hub;
  std::shared_ptr<CorvaxAppInfo> appInfo;
};

}  // namespace corvax_test

#endif  // TESTS_CORVAX_LOCAL_CORVAX_LOCAL_TEST_SUPPORT_H_
