// Runs a function exactly once per token, even when several threads race.
#ifndef PLATFORM_THREAD_ONCE_H_
#define PLATFORM_THREAD_ONCE_H_

#include <atomic>
#include <cstdint>

namespace platform {

// 0 not run, 1 running, 2 done.
using ThreadOnceToken = std::atomic<int32_t>;

// Callers that arrive while another runs the function wait until it finished.
void threadOnce(ThreadOnceToken* token, void (*function)());

}  // namespace platform

#endif  // PLATFORM_THREAD_ONCE_H_
