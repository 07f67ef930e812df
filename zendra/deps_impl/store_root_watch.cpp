#include "zendra/deps_impl/store_root_watch.h"

#include <filesystem>
#include <map>
#include <utility>
#include <vector>

#include "platform/mutex.h"
#include "zendra/core/zendra_log.h"

namespace zendra {
namespace {

struct Client {
  std::string root;
  std::weak_ptr<ILog> log;
};

struct Registry {
  platform::Mutex mutex;
  uint64_t next_ticket GUARDED_BY(mutex) = 1;
  // What the library's stores were last set to open under; asking the store
  // itself would start it before its log handler is set.
  std::string root GUARDED_BY(mutex);
  std::map<uint64_t, Client> clients GUARDED_BY(mutex);
};

// Never destroyed: clients may stop during exit.
Registry& TheRegistry() {
  static auto* const registry = new Registry;
  return *registry;
}

// "/data/kv/" and "/data/./kv" are one folder; the text is all there is to
// compare before the folder exists.
std::string Normal(const std::string& root) {
  std::string text = std::filesystem::path(root).lexically_normal().string();
  while (text.size() > 1 && (text.back() == '/' || text.back() == '\\')) text.pop_back();
  return text;
}

}  // namespace

uint64_t StoreRootWatch::Enter(const std::string& root, const std::shared_ptr<ILog>& log) {
  Registry& registry = TheRegistry();
  platform::MutexLock<platform::Mutex> lock(&registry.mutex);
  const uint64_t ticket = registry.next_ticket++;
  registry.clients.emplace(ticket, Client{Normal(root), log});
  return ticket;
}

void StoreRootWatch::Leave(uint64_t ticket) {
  Registry& registry = TheRegistry();
  platform::MutexLock<platform::Mutex> lock(&registry.mutex);
  registry.clients.erase(ticket);
}

void StoreRootWatch::BeforeRootChange(const std::string& root) {
  const std::string next = Normal(root);
  std::vector<std::pair<std::shared_ptr<ILog>, std::string>> told;
  {
    Registry& registry = TheRegistry();
    platform::MutexLock<platform::Mutex> lock(&registry.mutex);
    // Setting the root it already has moves nothing.
    if (registry.root == next) return;
    registry.root = next;
    for (const auto& [ticket, client] : registry.clients) {
      if (client.root == next) continue;
      if (auto log = client.log.lock()) told.emplace_back(std::move(log), client.root);
    }
  }
  // Unlocked: a host's log may call back into the library.
  for (const auto& [log, old_root] : told) {
    std::string text = "store root changes from ";
    text += old_root;
    text += " to ";
    text += next;
    text +=
        " while this client runs; the stores it opens from now on (a user switch) go under the "
        "new root. Give the client and the hub the same root folder.";
    LogTextTo(log, kLogWarn, __FILE__, __LINE__, "BeforeRootChange", text);
  }
}

}  // namespace zendra
