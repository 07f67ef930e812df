// Pulls an application's configuration through the class interface and
// prints it; given a resource ID, also loads that resource through the
// resource hub and prints where it lies.
//
// usage: config_client_cpp SERVER_URL CA_FILE PUBLIC_KEY_FILE APP_ID APP_KEY DATA_DIR [RES_ID]
#include <chrono>
#include <cstdio>
#include <fstream>
#include <future>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <vantry/corvax/core/Util/corvax_file_impl.h>
#include <vantry/corvax/core/download/corvax_download_impl.h>
#include <vantry/corvax/core/log/corvax_logger_impl.h>
#include <vantry/corvax/corvax_center.h>
#include <vantry/corvax/default_injectImpl/kv/corvax_tavo_factory_impl.h>
#include <vantry/zendra/core/request_failure.h>
#include <vantry/zendra/core/server_profile.h>
#include <vantry/zendra/zendra_mgr/zendra_service.h>

namespace {

struct PullOutcome {
  int32_t code = -1;
  // Why the pull failed; only the result callback can read it.
  zendra::RequestFailure failure;
};

// One full pull; false when no answer came within a minute.
bool Pull(zendra::ZendraService& service, PullOutcome* outcome) {
  // Results arrive on a network thread.
  auto done = std::make_shared<std::promise<PullOutcome>>();
  service.RequestFullRemoteData(
      {}, [done](int32_t code, int32_t, std::vector<std::shared_ptr<zendra::ZendraData>>) {
        done->set_value({code, zendra::CurrentRequestFailure()});
      });
  auto result = done->get_future();
  if (result.wait_for(std::chrono::seconds(60)) != std::future_status::ready) return false;
  *outcome = result.get();
  return true;
}

// A server that could not be reached may be back a moment later; one that
// answered wrongly, or with a certificate or key that do not match, will not be.
bool WorthRetrying(zendra::FailureKind kind) {
  return kind == zendra::FailureKind::kConnect || kind == zendra::FailureKind::kTimeout;
}

// Loads one resource through the hub of the application; true when it is
// there afterwards.
bool LoadResource(const std::string& data_dir, const std::string& app_id,
                  const std::string& app_key, const std::string& res_id) {
  auto param = std::make_shared<CorvaxParam>();
  param->appVersion = "1.0.0";
  param->ondrix = "example-device";
  param->deviceType = "desktop";
  param->systemVersion = "linux";
  param->resRootPath = data_dir + "/resources";
  param->kvRootPath = data_dir + "/hub";
  param->isMainProcess = true;
  param->depends.kvStorageFactory = CorvaxTavoFactoryImpl::sharedInstance();
  param->depends.download = CorvaxDownloadImpl::sharedInstance();
  param->depends.file = CorvaxFileImpl::sharedInstance();
  // The hub's log lines go where the host says: here, errors to standard error.
  auto logger = std::make_shared<CorvaxLoggerImpl>();
  logger->SetLevelLogCallback([](int32_t level, const std::string& line) {
    if (level >= 4) std::fprintf(stderr, "hub: %s\n", line.c_str());
  });
  param->depends.log = logger;
  if (CorvaxErrorPtr error = param->checkValid()) {
    std::fprintf(stderr, "hub parameters: %s %d\n", error->domain().c_str(), error->code());
    return false;
  }
  CorvaxCenter::sharedInstance().initSDK(param);
  std::shared_ptr<Corvax> hub =
      CorvaxCenter::sharedInstance().corvaxWithAppId(app_id, app_key, "online");
  if (!hub) return false;

  // The completion runs on a hub thread.
  auto done = std::make_shared<std::promise<CorvaxModelPtr>>();
  hub->loadWithId(res_id, nullptr,
                  [done, res_id](bool success, CorvaxErrorPtr error, CorvaxModelPtr model) {
                    if (!success && error) {
                      std::fprintf(stderr, "load %s: %s %d\n", res_id.c_str(),
                                   error->domain().c_str(), error->code());
                    }
                    done->set_value(success ? model : nullptr);
                  });
  auto loaded = done->get_future();
  if (loaded.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
    std::fprintf(stderr, "no answer for %s\n", res_id.c_str());
    return false;
  }
  CorvaxModelPtr model = loaded.get();
  if (!model) {
    std::printf("load %s failed\n", res_id.c_str());
    return false;
  }
  std::printf("load %s: version %d\n", res_id.c_str(), model->version);
  std::printf("%s lies at %s\n", res_id.c_str(), model->getLocalPath().c_str());
  CorvaxCenter::sharedInstance().destorySDK();
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 7 && argc != 8) {
    std::fprintf(stderr,
                 "usage: %s SERVER_URL CA_FILE PUBLIC_KEY_FILE APP_ID APP_KEY DATA_DIR [RES_ID]\n",
                 argv[0]);
    return 2;
  }
  std::ifstream key_file(argv[3]);
  std::stringstream public_key;
  public_key << key_file.rdbuf();

  // One profile serves every client of the process; set it before Init.
  zendra::ServerProfile profile;
  profile.release_url = profile.test_url = profile.pre_release_url = argv[1];
  profile.ca_file = argv[2];
  profile.public_key_pem = public_key.str();
  zendra::SetServerProfile(profile);

  zendra::ZendraConfig config;
  config.app_id = argv[4];
  config.app_key = argv[5];
  config.system_id = 10013;
  config.app_version = "1.0.0";

  auto service = std::make_shared<zendra::ZendraService>();
  if (!service->Init(argv[6], config, zendra::DependencyInjector())) {
    std::fprintf(stderr, "Init failed\n");
    return 1;
  }

  PullOutcome outcome;
  for (int attempt = 1;; ++attempt) {
    if (!Pull(*service, &outcome)) {
      std::fprintf(stderr, "no answer from %s\n", argv[1]);
      return 1;
    }
    if (outcome.code == 0) break;
    std::fprintf(stderr, "pull failed: %s: %s\n", zendra::FailureKindName(outcome.failure.kind),
                 outcome.failure.text.c_str());
    if (attempt > 1 || !WorthRetrying(outcome.failure.kind)) {
      std::fprintf(stderr, "giving up\n");
      break;
    }
    std::fprintf(stderr, "retrying once\n");
    std::this_thread::sleep_for(std::chrono::seconds(1));
  }
  const int32_t code = outcome.code;
  std::printf("pull: code %d\n", code);

  for (const auto& [key, data] : service->SyncGetZendraAllDataMap()) {
    std::printf("%s = %s\n", key.c_str(), data->config_value.c_str());
  }
  service->Destroy();
  if (code != 0) return 1;
  if (argc == 8 && !LoadResource(argv[6], argv[4], argv[5], argv[7])) return 1;
  return 0;
}
