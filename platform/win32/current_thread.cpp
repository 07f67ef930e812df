#include "platform/current_thread.h"

#include <windows.h>

namespace platform {

int32_t CurrentThreadId() {
  return static_cast<int32_t>(GetCurrentThreadId());
}

void BlockBrokenPipeSignal() {
  // Writes to a closed socket fail with an error here; there is no signal.
}

}  // namespace platform
