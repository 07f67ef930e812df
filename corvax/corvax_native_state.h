#ifndef CORVAX_CORVAX_NATIVE_STATE_H_
#define CORVAX_CORVAX_NATIVE_STATE_H_

#include <atomic>
#include <cstdint>
#include <string>

#include "corvax/corvax_native.h"

// The flat layer's process-wide state: whether initCorvaxNative ran, and the
// functions its setters installed.
struct CorvaxNativeState {
  std::atomic<bool> initialised{false};
  std::atomic<CorvaxNativeLogFn> logFn{nullptr};
  std::atomic<CorvaxNativeResFn> firstLoadedFn{nullptr};
  std::atomic<CorvaxNativeResFn> refreshedFn{nullptr};
  std::atomic<CorvaxNativeConfigsFn> pullFinishedFn{nullptr};
  std::atomic<CorvaxNativeMinVersionFn> minVersionFn{nullptr};

  static CorvaxNativeState& shared();
};

constexpr const char* kCorvaxNativeServiceTag = "[CorvaxService_C]";
constexpr const char* kCorvaxNativeTag = "[Corvax_C]";

// One line to the host's log function, when one is set.
void corvaxNativeLog(int32_t level, const char* tag, const std::string& text);

#endif  // CORVAX_CORVAX_NATIVE_STATE_H_
