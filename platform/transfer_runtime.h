// The one place that knows about the library's transfer threads, the network
// exchanges they run and the process's exit. The configuration client's
// requests and the hub's downloads both use it:
//
// - startTransferThread() runs a transfer on a detached thread of its own that
//   ignores broken connections (SIGPIPE) and releases its TLS state before it
//   is counted as ended;
// - a Transfer is one exchange with a server: any thread can stop it at any
//   moment (also while it still connects), and it stops by itself when it
//   passes its deadline or no byte arrived for its stall limit;
// - when the process exits, every transfer still running is stopped and the
//   transfer threads and CryptoUse holders are waited for (a few seconds at
//   most) before OpenSSL cleans up, so no library thread is inside OpenSSL
//   while it tears down.
//
// Nothing here includes OpenSSL or the HTTP library; platform/http_transfer.h
// ties a Transfer to an HTTP client.
#ifndef PLATFORM_TRANSFER_RUNTIME_H_
#define PLATFORM_TRANSFER_RUNTIME_H_

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/mutex.h"
#include "platform/thread_annotations.h"
#include "platform/transfer_settings.h"

namespace platform {

#if defined(_WIN32)
using NativeSocket = uintptr_t;
#else
using NativeSocket = int;
#endif

// Why an exchange was stopped. The first reason given sticks.
enum class TransferStop {
  kNone = 0,
  // Its owner stopped it (a cancel, a switch, Destroy).
  kStopped,
  // It passed its deadline.
  kDeadline,
  // No byte arrived for its stall limit.
  kStalled,
  // The process is exiting.
  kExiting,
};

// A short English name of the reason ("stopped", "deadline passed", ...).
const char* transferStopText(TransferStop reason);

// One exchange with a server. Make it before the exchange starts and call
// finish() when the exchange has returned; stop() may come from any thread at
// any time.
class Transfer {
 public:
  explicit Transfer(const TransferLimits& limits);
  ~Transfer();
  Transfer(const Transfer&) = delete;
  Transfer& operator=(const Transfer&) = delete;

  // Every socket the exchange opens, as soon as it exists (before it
  // connects), so a stop can break it. Called by the HTTP client's hook.
  void attachSocket(NativeSocket socket) EXCLUDES(mutex_);
  // Some bytes of an answer arrived: restarts the stall clock. Call it from
  // the answer's handlers (the first call also keeps the exit handler ahead of
  // the HTTP library's clean-up of its parsers).
  void progressed();
  // Breaks the exchange now: a connect, read or write in progress fails at
  // once and later ones fail too. False when it had already been stopped.
  bool stop(TransferStop reason = TransferStop::kStopped) EXCLUDES(mutex_);
  TransferStop stopReason() const EXCLUDES(mutex_);
  bool stopped() const { return stopReason() != TransferStop::kNone; }
  const TransferLimits& limits() const { return limits_; }
  // The exchange has returned: its sockets are let go, its limits no longer
  // watched, and stop() does nothing more. The destructor calls it too.
  void finish() EXCLUDES(mutex_);

 private:
  friend class TransferRegistry;
  using Clock = std::chrono::steady_clock;
  // The time at which the exchange is due to be stopped, or max() for never.
  Clock::time_point dueAt() const EXCLUDES(mutex_);

  const TransferLimits limits_;
  const Clock::time_point started_;
  std::atomic<int64_t> lastByteTicks_;
  mutable Mutex mutex_;
  TransferStop reason_ GUARDED_BY(mutex_) = TransferStop::kNone;
  bool finished_ GUARDED_BY(mutex_) = false;
  // Our own duplicates of the exchange's sockets: a stop never reaches a
  // descriptor number the HTTP client has closed and the process reused.
  std::vector<NativeSocket> sockets_ GUARDED_BY(mutex_);
};

enum class TransferStart {
  kStarted,
  // The process is exiting; nobody waits for the answer any more.
  kExiting,
  // The system refused another thread.
  kNoThread,
};

// Runs `body` on a new detached transfer thread. When it answers anything but
// kStarted, `body` has not run and never will.
TransferStart startTransferThread(std::function<void()> body);

// Transfer threads running now (for tests and diagnostics).
int runningTransferThreads();
// Waits until no transfer thread runs; false on time-out.
bool waitForTransferThreads(std::chrono::milliseconds timeout);

// Library code calls OpenSSL only while it holds a CryptoUse, so that the
// process's exit can let it finish before OpenSSL cleans up. Once exit has
// begun a new use is refused: the caller then fails its operation. Long work
// (hashing a large file) looks at exiting() between steps and gives up.
class CryptoUse {
 public:
  CryptoUse();
  ~CryptoUse();
  CryptoUse(const CryptoUse&) = delete;
  CryptoUse& operator=(const CryptoUse&) = delete;

  bool granted() const { return granted_; }
  static bool exiting();

 private:
  bool granted_;
};

// Makes sure the exit handler is in place. It must run before OpenSSL's own
// clean-up, so it is registered after OpenSSL has been initialised; every
// function above calls this, so callers rarely need to.
void prepareTransferRuntime();

}  // namespace platform

#endif  // PLATFORM_TRANSFER_RUNTIME_H_
