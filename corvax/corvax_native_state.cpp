#include "corvax/corvax_native_state.h"

CorvaxNativeState& CorvaxNativeState::shared() {
  // Never destroyed: callbacks may still arrive from threads during exit.
  static auto* const state = new CorvaxNativeState;
  return *state;
}

void corvaxNativeLog(int32_t level, const char* tag, const std::string& text) {
  CorvaxNativeLogFn fn = CorvaxNativeState::shared().logFn.load();
  if (fn == nullptr) return;
  const std::string line = std::string(tag) + text;
  fn(level, line.c_str());
}
