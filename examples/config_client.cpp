// Pulls an application's configuration through the class interface and
// prints it.
//
// usage: config_client_cpp SERVER_URL CA_FILE PUBLIC_KEY_FILE APP_ID APP_KEY DATA_DIR
#include <chrono>
#include <cstdio>
#include <fstream>
#include <future>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <vantry/zendra/core/server_profile.h>
#include <vantry/zendra/zendra_mgr/zendra_service.h>

int main(int argc, char** argv) {
  if (argc != 7) {
    std::fprintf(stderr, "usage: %s SERVER_URL CA_FILE PUBLIC_KEY_FILE APP_ID APP_KEY DATA_DIR\n",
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

  // Results arrive on a network thread.
  auto done = std::make_shared<std::promise<int32_t>>();
  service->RequestFullRemoteData(
      {}, [done](int32_t code, int32_t, std::vector<std::shared_ptr<zendra::ZendraData>>) {
        done->set_value(code);
      });
  auto result = done->get_future();
  if (result.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
    std::fprintf(stderr, "no answer from %s\n", argv[1]);
    return 1;
  }
  const int32_t code = result.get();
  std::printf("pull: code %d\n", code);

  for (const auto& [key, data] : service->SyncGetZendraAllDataMap()) {
    std::printf("%s = %s\n", key.c_str(), data->config_value.c_str());
  }
  service->Destroy();
  return code == 0 ? 0 : 1;
}
