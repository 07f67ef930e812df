// The shared file mappings whose bus errors this library answers itself.
//
// A mapped file that another program cuts short (one that ignores the
// store's locks) turns every access past its new end into SIGBUS, which
// kills the process. A handler installed with the first range replaces the
// pages from the faulting one to the end of its range with zero-filled
// private pages, counts the fault on the range's counter and lets the access
// go on: the owner sees the count at its next check and maps the file again.
// Faults outside every range go to whatever handler was there before (or
// the system's default action). Checking a counter is a memory read: reads
// need no system call to stay safe.
#ifndef VANTRY_PLATFORM_LINUX_MAPPED_RANGES_H_
#define VANTRY_PLATFORM_LINUX_MAPPED_RANGES_H_

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace platform {

class MappedRanges {
 public:
  // False when every slot is taken: the range then stays unguarded.
  static bool add(const void* start, size_t size, std::atomic<uint32_t>* faults);
  static void remove(const void* start);
};

}  // namespace platform

#endif  // VANTRY_PLATFORM_LINUX_MAPPED_RANGES_H_
