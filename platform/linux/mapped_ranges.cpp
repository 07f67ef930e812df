/*
 * Keeps a fixed table of address ranges that a SIGBUS handler consults. add claims a free slot and
 * publishes its start, end and fault counter; remove clears the slot with a matching start; the
 * handler, installed by the first add, scans the claimed part of the table. A fault inside a range
 * has that range, from the faulting page on, replaced by private zero pages, and its counter is
 * bumped. Any other fault goes to the handler that was there before. Each slot moves from null
 * (free) to kClaimed (being written) to a counter pointer (live), and back.
 */
#include "platform/linux/mapped_ranges.h"

#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/platform_log.h"
#include "platform/thread_once.h"

namespace platform {

namespace {

// Two files per open store; a process holding more stores than this has its
// further mappings unguarded (and says so once).
constexpr size_t kSlots = 4096;

// Read by the signal handler, so lock-free: a slot is claimed by swapping its
// counter from null to kClaimed, filled, then published with the counter.
struct Slot {
  std::atomic<uintptr_t> start{0};
  std::atomic<uintptr_t> end{0};
  std::atomic<std::atomic<uint32_t>*> faults{nullptr};
};

Slot g_slots[kSlots];
// One past the highest slot index ever claimed; it only grows, so scans stay bounded by it after
// slots are freed.
std::atomic<uint32_t> g_claimed{0};
// Address 1 is never a counter, so it marks a slot that is held but not live.
auto* const kClaimed = reinterpret_cast<std::atomic<uint32_t>*>(uintptr_t{1});
// Saved by install so that passOn can chain to it.
struct sigaction g_previous;
ThreadOnceToken g_installToken{0};
std::atomic<bool> g_fullReported{false};
// Page size minus one: 4096 gives 0xfff. Set before the handler is installed.
uintptr_t g_pageMask = 0;

// Calls the earlier handler in the form it was installed with; with none to call, it restores the
// earlier action.
void passOn(int signal, siginfo_t* info, void* context) {
  if ((g_previous.sa_flags & SA_SIGINFO) != 0 && g_previous.sa_sigaction != nullptr) {
    g_previous.sa_sigaction(signal, info, context);
    return;
  }
  if (g_previous.sa_handler != SIG_DFL && g_previous.sa_handler != SIG_IGN &&
      g_previous.sa_handler != nullptr) {
    g_previous.sa_handler(signal);
    return;
  }
  // The default action: returning re-runs the access, which now faults
  // without this handler.
  sigaction(SIGBUS, &g_previous, nullptr);
}

void onBusError(int signal, siginfo_t* info, void* context) {
  const auto address = reinterpret_cast<uintptr_t>(info->si_addr);
  const uint32_t claimed = g_claimed.load(std::memory_order_acquire);
  for (uint32_t i = 0; i < claimed && i < kSlots; i++) {
    std::atomic<uint32_t>* faults = g_slots[i].faults.load(std::memory_order_acquire);
    if (faults == nullptr || faults == kClaimed) continue;
    const uintptr_t start = g_slots[i].start.load(std::memory_order_relaxed);
    const uintptr_t end = g_slots[i].end.load(std::memory_order_relaxed);
    if (address < start || address >= end) continue;
    // Rounded down to its page: with 4096-byte pages, 0x10234 gives 0x10000, and the zero pages
    // cover 0x10000 up to end.
    const uintptr_t page = address & ~g_pageMask;
    // mmap may set errno; restoring it leaves the interrupted code's errno as it was.
    const int savedErrno = errno;
    void* zeros = mmap(reinterpret_cast<void*>(page), end - page, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
    errno = savedErrno;
    // A failed remap is passed on as if the address were outside every range.
    if (zeros == MAP_FAILED) break;
    faults->fetch_add(1, std::memory_order_relaxed);
    return;
  }
  passOn(signal, info, context);
}

void install() {
  g_pageMask = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE)) - 1;
  struct sigaction action;
  memset(&action, 0, sizeof(action));
  action.sa_sigaction = onBusError;
  // SA_ONSTACK runs the handler on the thread's alternate signal stack when it has one.
  action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESTART;
  sigemptyset(&action.sa_mask);
  if (sigaction(SIGBUS, &action, &g_previous) != 0) {
    PLATFORM_LOG(kLogError, "MappedRanges", "cannot install the bus error handler, %d", errno);
  }
}

}  // namespace

bool MappedRanges::add(const void* start, size_t size, std::atomic<uint32_t>* faults) {
  threadOnce(&g_installToken, install);
  for (size_t i = 0; i < kSlots; i++) {
    std::atomic<uint32_t>* expected = nullptr;
    // Only a null slot can be claimed, so a slot another thread is filling or removing is skipped.
    if (!g_slots[i].faults.compare_exchange_strong(expected, kClaimed)) continue;
    g_slots[i].start.store(reinterpret_cast<uintptr_t>(start), std::memory_order_relaxed);
    g_slots[i].end.store(reinterpret_cast<uintptr_t>(start) + size, std::memory_order_relaxed);
    // Release ordering makes start and end visible before the handler, which loads faults with
    // acquire, treats the slot as live.
    g_slots[i].faults.store(faults, std::memory_order_release);
    // The handler scans only the slots ever claimed.
    uint32_t claimed = g_claimed.load(std::memory_order_relaxed);
    // Raises g_claimed to i + 1 unless another add already raised it at least that far; a failed
    // exchange reloads claimed and tries again.
    while (claimed < i + 1 &&
           !g_claimed.compare_exchange_weak(claimed, static_cast<uint32_t>(i + 1))) {
    }
    return true;
  }
  // Logged once per process, however many adds fail.
  if (!g_fullReported.exchange(true)) {
    PLATFORM_LOG(kLogWarning, "MappedRanges",
                 "more than %zu mapped files: further ones are not guarded against being cut "
                 "short",
                 kSlots);
  }
  return false;
}

// Does nothing when no live slot starts at start.
void MappedRanges::remove(const void* start) {
  const auto address = reinterpret_cast<uintptr_t>(start);
  const uint32_t claimed = g_claimed.load(std::memory_order_acquire);
  for (uint32_t i = 0; i < claimed && i < kSlots; i++) {
    std::atomic<uint32_t>* faults = g_slots[i].faults.load(std::memory_order_acquire);
    if (faults == nullptr || faults == kClaimed) continue;
    if (g_slots[i].start.load(std::memory_order_relaxed) != address) continue;
    // Taking the slot back to kClaimed first means a concurrent remove of the same start cannot
    // clear it twice, and the handler skips it from here on.
    if (!g_slots[i].faults.compare_exchange_strong(faults, kClaimed)) continue;
    g_slots[i].start.store(0, std::memory_order_relaxed);
    g_slots[i].end.store(0, std::memory_order_relaxed);
    g_slots[i].faults.store(nullptr, std::memory_order_release);
    return;
  }
}

}  // namespace platform
