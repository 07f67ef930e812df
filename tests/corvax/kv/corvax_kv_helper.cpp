// Child process for the cross-process tests. Talks line by line on
// stdin/stdout; store log lines may be interleaved on stdout and are ignored.
//   hold-mutex NAME                    take the named mutex, print "locked",
//                                      hold it until EOF on stdin
//   listen ROOT STORE MEMORY MUTEX     run a multi-process adapter; print
//                                      "ready", then "update" per callback;
//                                      stdin "sync" syncs, EOF ends
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <iostream>
#include <string>

#include "corvax/default_injectImpl/kv/corvax_tavo_factory_impl.h"
#include "corvax/default_injectImpl/kv/corvax_tavo_impl.h"
#include "platform/named_mutex.h"

namespace {

void say(const std::string& line) {
  std::string text = line + "\n";
  // One write per line keeps lines whole next to other output.
  (void)!::write(STDOUT_FILENO, text.data(), text.size());
}

int holdMutex(const std::string& name) {
  platform::NamedMutex mutex;
  if (mutex.open(name) != 0 || mutex.lock() != 0) return 3;
  say("locked");
  std::string line;
  while (std::getline(std::cin, line)) {
  }
  mutex.unlock();
  return 0;
}

int listen(const std::string& root, const std::string& store, const std::string& memory,
           const std::string& mutexName) {
  CorvaxTavoFactoryImpl::sharedInstance()->initializeKVStorage(root);
  CorvaxTavoImpl::SignalNames names;
  names.sharedMemory = memory;
  names.mutex = mutexName;
  CorvaxTavoImpl adapter(store, true, names);
  adapter.setUpdateCallback([] { say("update"); });
  if (!adapter.waitUntilListening(std::chrono::seconds(30))) return 4;
  say("ready");
  std::string line;
  while (std::getline(std::cin, line)) {
    if (line == "sync") {
      adapter.sync();
      say("synced");
    }
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "hold-mutex" && argc == 3) return holdMutex(argv[2]);
  if (mode == "listen" && argc == 6) return listen(argv[2], argv[3], argv[4], argv[5]);
  std::fprintf(stderr,
               "usage: corvax_kv_helper hold-mutex NAME | listen ROOT STORE MEMORY MUTEX\n");
  return 2;
}
