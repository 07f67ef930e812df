// The calling thread: its operating-system id, as log lines show it, and
// how it reacts to broken connections.
#ifndef PLATFORM_CURRENT_THREAD_H_
#define PLATFORM_CURRENT_THREAD_H_

#include <cstdint>

namespace platform {

int32_t CurrentThreadId();

// A write to a connection the peer or a stop has closed must fail on the
// calling thread, not end the process. For threads the library starts.
void BlockBrokenPipeSignal();

}  // namespace platform

#endif  // PLATFORM_CURRENT_THREAD_H_
