// A host that exits while its loads are being checked: it loads the given
// resources and, once one of them has reached `stage` on the progress scale
// (0.8: downloaded, its MD5 check next; 0.95: unpacked, the check of every
// unpacked file next), calls exit() after a random moment up to 20 ms.
// Arguments: root appId serverUrl publicKeyFile caFile seed stage resId...
// Prints "exiting" just before it exits; exit status 0 unless it crashes.
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "corvax/corvax_center.h"
#include "tests/corvax/support/corvax_hub_env.h"

int main(int argc, char** argv) {
  if (argc < 9) return 2;
  const std::string root = argv[1];
  const std::string appId = argv[2];
  corvax_test::useServerOfParent(argv[3], argv[4], argv[5]);
  std::mt19937 random(static_cast<unsigned>(std::strtoul(argv[6], nullptr, 10)));
  const float stage = std::strtof(argv[7], nullptr);

  CorvaxCenter::sharedInstance().initSDK(
      corvax_test::makeHubParam(root, /*multiProcess=*/false, /*isMainProcess=*/true, nullptr));
  std::shared_ptr<Corvax> hub = CorvaxCenter::sharedInstance().corvaxWithAppId(
      appId, zendra_test::kAppKey, corvax_test::kHubEnv);
  if (!hub) return 3;

  // Never destroyed: the hub's threads may still report after main.
  auto* const arrived = new std::atomic<bool>(false);
  for (int i = 8; i < argc; ++i) {
    hub->loadWithId(
        argv[i],
        [arrived, stage](float progress) {
          if (progress >= stage) *arrived = true;
        },
        [arrived](bool, const CorvaxErrorPtr&, const CorvaxModelPtr&) { *arrived = true; });
  }
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!arrived->load() && std::chrono::steady_clock::now() < giveUp) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(random() % 20));
  std::cout << "exiting" << std::endl;
  std::exit(0);
}
