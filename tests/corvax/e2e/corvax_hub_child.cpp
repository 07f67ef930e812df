// A second process on the same hub stores: creates its hub without the
// start-up clean and answers what it sees of one resource.
// Arguments: root appId serverUrl publicKeyFile caFile resId, then any of
// "remove-superseded" and "main" (the main process: its start cleans the hub
// directory before "ready").
// Commands on stdin: "peek" answers at once, "wait" waits up to a minute for
// the resource to appear; answers are "found <version> <path>" or "missing".
// "locked" takes the resource as a Lock lookup does ("locked <version>" or
// "missing"); "gone" waits up to a minute until that lookup refuses it and
// answers "gone <status>"; "unlock" releases the lock ("unlocked"); "await N"
// waits up to a minute for version N as the latest ("found N" or what it
// found).
#include <chrono>
#include <iostream>
#include <string>
#include <thread>

#include "corvax/corvax_center.h"
#include "tests/corvax/support/corvax_hub_env.h"

namespace {

CorvaxModelPtr lookFor(Corvax& hub, const std::string& resId, std::chrono::seconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  for (;;) {
    if (CorvaxModelPtr model = hub.latestResWithId(resId)) return model;
    if (std::chrono::steady_clock::now() >= end) return nullptr;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 7) return 2;
  const std::string root = argv[1];
  const std::string appId = argv[2];
  const std::string resId = argv[6];
  corvax_test::useServerOfParent(argv[3], argv[4], argv[5]);

  bool removeSuperseded = false;
  bool isMain = false;
  for (int i = 7; i < argc; ++i) {
    const std::string flag = argv[i];
    if (flag == "remove-superseded") {
      removeSuperseded = true;
    } else if (flag == "main") {
      isMain = true;
    } else {
      return 2;
    }
  }
  auto param = corvax_test::makeHubParam(root, /*multiProcess=*/true, isMain, nullptr);
  param->removeSupersededVersions = removeSuperseded;
  CorvaxCenter::sharedInstance().initSDK(param);
  std::shared_ptr<Corvax> hub = CorvaxCenter::sharedInstance().corvaxWithAppId(
      appId, zendra_test::kAppKey, corvax_test::kHubEnv);
  if (!hub) return 3;
  std::cout << "ready" << std::endl;
  std::string command;
  while (std::getline(std::cin, command) && command != "quit") {
    if (command == "locked") {
      CorvaxModelPtr model = hub->resWithId(resId);
      std::cout << (model ? "locked " + std::to_string(model->version) : "missing") << std::endl;
      continue;
    }
    if (command.rfind("await ", 0) == 0) {
      const int32_t version = std::stoi(command.substr(6));
      const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
      CorvaxModelPtr model = hub->latestResWithId(resId, false);
      while ((!model || model->version != version) && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        model = hub->latestResWithId(resId, false);
      }
      std::cout << (model ? "found " + std::to_string(model->version) : "missing") << std::endl;
      continue;
    }
    if (command == "unlock") {
      hub->unlockWithId(resId);
      std::cout << "unlocked" << std::endl;
      continue;
    }
    if (command == "gone") {
      const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
      while (hub->resWithId(resId) && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
      std::cout << "gone " << static_cast<int>(hub->resStatusWithId(resId)) << std::endl;
      continue;
    }
    const auto limit = command == "wait" ? std::chrono::seconds(60) : std::chrono::seconds(0);
    CorvaxModelPtr model = lookFor(*hub, resId, limit);
    if (model) {
      std::cout << "found " << model->version << " " << model->getLocalPath() << std::endl;
    } else {
      std::cout << "missing" << std::endl;
    }
  }
  CorvaxCenter::sharedInstance().destorySDK();
  return 0;
}
