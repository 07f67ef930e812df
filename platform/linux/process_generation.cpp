#include "platform/process_generation.h"

#include <pthread.h>

#include <atomic>

#include "platform/platform_log.h"

namespace platform {
namespace {

std::atomic<uint32_t> g_generation{0};

void enterChild() {
  g_generation.fetch_add(1, std::memory_order_relaxed);
}

// At load, before any thread of the library exists and before the host can
// fork with one of its objects alive; handlers added later run after it.
const int g_registered = pthread_atfork(nullptr, nullptr, enterChild);

}  // namespace

uint32_t processGeneration() {
  return g_generation.load(std::memory_order_relaxed);
}

void addForkChildHandler(void (*handler)()) {
  const int failed = pthread_atfork(nullptr, nullptr, handler);
  if (failed != 0 || g_registered != 0) {
    PLATFORM_LOG(kLogError, "addForkChildHandler", "pthread_atfork failed: %d",
                 failed != 0 ? failed : g_registered);
  }
}

}  // namespace platform
