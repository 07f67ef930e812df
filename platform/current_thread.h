// The calling thread's operating-system id, as log lines show it.
#ifndef PLATFORM_CURRENT_THREAD_H_
#define PLATFORM_CURRENT_THREAD_H_

#include <cstdint>

namespace platform {

int32_t CurrentThreadId();

}  // namespace platform

#endif  // PLATFORM_CURRENT_THREAD_H_
