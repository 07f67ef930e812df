#include "platform/transfer_runtime.h"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <set>
#include <system_error>
#include <thread>
#include <utility>

#include "platform/current_thread.h"
#include "platform/platform_log.h"

namespace platform {
namespace {

using Clock = std::chrono::steady_clock;

// How long exit waits for transfers and OpenSSL users to end. Stopped
// transfers end within moments; this only bounds a host callback that keeps
// a transfer thread busy.
constexpr std::chrono::seconds kExitWait{3};

// What the calling thread itself counts for, so that an exit called from a
// transfer thread or inside a CryptoUse does not wait for itself.
thread_local bool t_isTransferThread = false;
thread_local int t_cryptoDepth = 0;

std::atomic<bool> g_exiting{false};

int64_t ticks(Clock::time_point at) {
  return at.time_since_epoch().count();
}

Clock::time_point fromTicks(int64_t value) {
  return Clock::time_point(Clock::duration(value));
}

void onProcessExit();

// Exit handlers run in reverse order of registration. The HTTP library builds
// parts of its state, each with its own clean-up, only when first needed: its
// URL parser with the first client, its status-line parser with the first
// answer, its redirect parser with the first redirect. The handler is
// registered again once each of these exists, so exit stops the exchanges
// before that state is torn down under them. Once per kind: the count stays
// bounded and the handler itself runs its course only once.
enum HttpStateBuilt : unsigned {
  kClientMade = 1U << 0,
  kAnswerRead = 1U << 1,
  kSecondSocket = 1U << 2,
};
std::atomic<unsigned> g_handlerAfter{0};

void keepExitHandlerFirst(HttpStateBuilt built) {
  if ((g_handlerAfter.load(std::memory_order_relaxed) & built) != 0) return;
  if ((g_handlerAfter.fetch_or(built) & built) != 0 || g_exiting.load()) return;
  if (std::atexit(onProcessExit) != 0) {
    PLATFORM_LOG(kLogError, "TransferRegistry", "cannot register the exit handler again");
  }
}

}  // namespace

// Process-wide bookkeeping. Never destroyed: threads still running after
// exit's wait find it intact. Lock order: mutex_ before any Transfer's.
class TransferRegistry {
 public:
  static TransferRegistry& get() {
    static auto* const registry = new TransferRegistry;
    return *registry;
  }

  // A transfer made while the process exits is stopped at once.
  void add(Transfer* transfer) EXCLUDES(mutex_) {
    MutexLock lock(&mutex_);
    active_.insert(transfer);
    if (exiting_) {
      transfer->stop(TransferStop::kExiting);
      return;
    }
    const TransferLimits& limits = transfer->limits();
    if (limits.deadline.count() <= 0 && limits.stallLimit.count() <= 0) return;
    if (!watchdogStarted_) startWatchdog();
    watch_.NotifyAll();
  }

  void remove(Transfer* transfer) EXCLUDES(mutex_) {
    MutexLock lock(&mutex_);
    active_.erase(transfer);
  }

  bool enterThread() EXCLUDES(mutex_) {
    MutexLock lock(&mutex_);
    if (exiting_) return false;
    ++threads_;
    return true;
  }

  void leaveThread() EXCLUDES(mutex_) {
    MutexLock lock(&mutex_);
    --threads_;
    idle_.NotifyAll();
  }

  int threads() EXCLUDES(mutex_) {
    MutexLock lock(&mutex_);
    return threads_;
  }

  bool waitForThreads(std::chrono::milliseconds timeout) EXCLUDES(mutex_) {
    const auto deadline = Clock::now() + timeout;
    MutexLock lock(&mutex_);
    while (threads_ > 0) {
      if (!idle_.WaitUntil(&mutex_, deadline)) return threads_ == 0;
    }
    return true;
  }

  // Lock-free unless exit has begun: digests call this for every block.
  bool enterCrypto() EXCLUDES(mutex_) {
    cryptoUsers_.fetch_add(1);
    if (!g_exiting.load()) return true;
    leaveCrypto();
    return false;
  }

  void leaveCrypto() EXCLUDES(mutex_) {
    cryptoUsers_.fetch_sub(1);
    // Exit waits for the count under the lock: notify under it too, or the
    // wake-up could slip in between its check and its wait.
    if (g_exiting.load()) {
      MutexLock lock(&mutex_);
      idle_.NotifyAll();
    }
  }

  void exit() EXCLUDES(mutex_) {
    MutexLock lock(&mutex_);
    // Registered more than once (see keepExitHandlerFirst): the first run
    // does the work.
    if (exiting_) return;
    exiting_ = true;
    g_exiting = true;
    for (Transfer* transfer : active_) transfer->stop(TransferStop::kExiting);
    const int ownThreads = t_isTransferThread ? 1 : 0;
    const int ownCrypto = t_cryptoDepth;
    const auto deadline = Clock::now() + kExitWait;
    while (threads_ > ownThreads || cryptoUsers_.load() > ownCrypto) {
      if (!idle_.WaitUntil(&mutex_, deadline)) break;
    }
  }

 private:
  TransferRegistry() = default;

  void startWatchdog() REQUIRES(mutex_) {
    try {
      std::thread([this] { watchdog(); }).detach();
      watchdogStarted_ = true;
    } catch (const std::system_error& e) {
      // Tried again with the next transfer that has limits.
      PLATFORM_LOG(kLogError, "TransferRegistry", "cannot start the transfer watchdog: %s",
                   e.what());
    }
  }

  // Stops each transfer at its due time; sleeps until the nearest one.
  void watchdog() EXCLUDES(mutex_) {
    BlockBrokenPipeSignal();
    MutexLock lock(&mutex_);
    for (;;) {
      const auto now = Clock::now();
      auto next = Clock::time_point::max();
      for (Transfer* transfer : active_) {
        const auto due = transfer->dueAt();
        if (due == Clock::time_point::max()) continue;
        if (due <= now) {
          const auto& limits = transfer->limits();
          const bool pastDeadline =
              limits.deadline.count() > 0 && now >= transfer->started_ + limits.deadline;
          transfer->stop(pastDeadline ? TransferStop::kDeadline : TransferStop::kStalled);
        } else {
          next = std::min(next, due);
        }
      }
      if (next == Clock::time_point::max()) {
        watch_.Wait(&mutex_);
      } else {
        watch_.WaitUntil(&mutex_, next);
      }
    }
  }

  Mutex mutex_;
  // Transfer threads and CryptoUse holders ended.
  CondVar idle_;
  // A transfer with limits arrived.
  CondVar watch_;
  bool exiting_ GUARDED_BY(mutex_) = false;
  int threads_ GUARDED_BY(mutex_) = 0;
  // Not under the lock: see enterCrypto().
  std::atomic<int> cryptoUsers_{0};
  std::set<Transfer*> active_ GUARDED_BY(mutex_);
  bool watchdogStarted_ GUARDED_BY(mutex_) = false;
};

namespace {

void onProcessExit() {
  TransferRegistry::get().exit();
}

void runTransferThread(const std::function<void()>& body) {
  t_isTransferThread = true;
  BlockBrokenPipeSignal();
  try {
    body();
  } catch (const std::exception& e) {
    PLATFORM_LOG(kLogError, "TransferThread", "transfer ended by an exception: %s", e.what());
  } catch (...) {
    PLATFORM_LOG(kLogError, "TransferThread", "transfer ended by an unknown exception");
  }
  // Now, not at thread exit, where it could still run while OpenSSL cleans up
  // after exit's wait has seen this thread end.
  OPENSSL_thread_stop();
  TransferRegistry::get().leaveThread();
}

}  // namespace

const char* transferStopText(TransferStop reason) {
  switch (reason) {
    case TransferStop::kNone:
      return "running";
    case TransferStop::kStopped:
      return "stopped";
    case TransferStop::kDeadline:
      return "deadline passed";
    case TransferStop::kStalled:
      return "no data arrived within the stall limit";
    case TransferStop::kExiting:
      return "the process is exiting";
  }
  return "unknown";
}

Transfer::Transfer(const TransferLimits& limits)
    : limits_(limits), started_(Clock::now()), lastByteTicks_(ticks(started_)) {
  prepareTransferRuntime();
  TransferRegistry::get().add(this);
}

Transfer::~Transfer() {
  finish();
}

void Transfer::attachSocket(NativeSocket socket) {
  const int own = ::fcntl(socket, F_DUPFD_CLOEXEC, 0);
  if (own < 0) {
    PLATFORM_LOG(kLogWarning, "Transfer", "cannot keep a handle on socket %d: %s", socket,
                 std::strerror(errno));
    return;
  }
  bool later = false;
  {
    MutexLock lock(&mutex_);
    if (finished_) {
      ::close(own);
      return;
    }
    later = !sockets_.empty();
    sockets_.push_back(own);
    if (reason_ != TransferStop::kNone) ::shutdown(own, SHUT_RDWR);
  }
  // A client exists; a later socket of the same exchange follows a redirect.
  keepExitHandlerFirst(later ? kSecondSocket : kClientMade);
}

void Transfer::progressed() {
  lastByteTicks_.store(ticks(Clock::now()), std::memory_order_relaxed);
  keepExitHandlerFirst(kAnswerRead);
}

bool Transfer::stop(TransferStop reason) {
  MutexLock lock(&mutex_);
  if (reason_ != TransferStop::kNone || finished_) return false;
  reason_ = reason;
  // Wakes a connect, TLS handshake, read or write blocked on the socket.
  for (const NativeSocket socket : sockets_) ::shutdown(socket, SHUT_RDWR);
  return true;
}

TransferStop Transfer::stopReason() const {
  MutexLock lock(&mutex_);
  return reason_;
}

Transfer::Clock::time_point Transfer::dueAt() const {
  {
    MutexLock lock(&mutex_);
    if (reason_ != TransferStop::kNone || finished_) return Clock::time_point::max();
  }
  auto due = Clock::time_point::max();
  if (limits_.deadline.count() > 0) due = started_ + limits_.deadline;
  if (limits_.stallLimit.count() > 0) {
    due = std::min(due,
                   fromTicks(lastByteTicks_.load(std::memory_order_relaxed)) + limits_.stallLimit);
  }
  return due;
}

void Transfer::finish() {
  TransferRegistry::get().remove(this);
  MutexLock lock(&mutex_);
  finished_ = true;
  for (const NativeSocket socket : sockets_) ::close(socket);
  sockets_.clear();
}

TransferStart startTransferThread(std::function<void()> body) {
  prepareTransferRuntime();
  TransferRegistry& registry = TransferRegistry::get();
  if (!registry.enterThread()) return TransferStart::kExiting;
  try {
    std::thread([body = std::move(body)] { runTransferThread(body); }).detach();
  } catch (const std::system_error& e) {
    registry.leaveThread();
    PLATFORM_LOG(kLogError, "startTransferThread", "cannot start a transfer thread: %s", e.what());
    return TransferStart::kNoThread;
  }
  return TransferStart::kStarted;
}

int runningTransferThreads() {
  return TransferRegistry::get().threads();
}

bool waitForTransferThreads(std::chrono::milliseconds timeout) {
  return TransferRegistry::get().waitForThreads(timeout);
}

CryptoUse::CryptoUse() {
  prepareTransferRuntime();
  granted_ = TransferRegistry::get().enterCrypto();
  if (granted_) ++t_cryptoDepth;
}

CryptoUse::~CryptoUse() {
  if (!granted_) return;
  --t_cryptoDepth;
  TransferRegistry::get().leaveCrypto();
}

bool CryptoUse::exiting() {
  return g_exiting.load();
}

void prepareTransferRuntime() {
  // OpenSSL registers its clean-up when it is first initialised; handlers run
  // in reverse order of registration, so ours, registered after, runs first.
  // The options must ask for something: OpenSSL answers a call with none at
  // once, without initialising anything.
  static const bool prepared = [] {
    OPENSSL_init_crypto(OPENSSL_INIT_ADD_ALL_CIPHERS | OPENSSL_INIT_ADD_ALL_DIGESTS, nullptr);
    return std::atexit(onProcessExit) == 0;
  }();
  (void)prepared;
}

}  // namespace platform
