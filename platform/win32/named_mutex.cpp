#include "platform/named_mutex.h"

#include <windows.h>

#include <cerrno>

#include "platform/win32/utf16.h"

namespace platform {

// A kernel mutex by name. Its ownership belongs to a thread and a thread may
// take it again, so the object's own thread lock keeps a second thread of
// this process waiting here instead. A holder that dies abandons the mutex,
// and the next waiter gets it.
NamedMutex::~NamedMutex() {
  close();
}

int NamedMutex::open(const std::string& name) {
  close();
  HANDLE mutex = CreateMutexW(nullptr, FALSE, toUtf16(name).c_str());
  if (mutex == nullptr) return static_cast<int>(GetLastError());
  handle_ = mutex;
  return 0;
}

int NamedMutex::lock() {
  if (handle_ == nullptr) return EBADF;
  thread_lock_.lock();
  const DWORD rc = WaitForSingleObject(handle_, INFINITE);
  if (rc == WAIT_OBJECT_0 || rc == WAIT_ABANDONED) return 0;
  const int err = rc == WAIT_FAILED ? static_cast<int>(GetLastError()) : EINVAL;
  thread_lock_.unlock();
  return err;
}

int NamedMutex::tryLock() {
  if (handle_ == nullptr) return EBADF;
  if (!thread_lock_.try_lock()) return EWOULDBLOCK;
  const DWORD rc = WaitForSingleObject(handle_, 0);
  if (rc == WAIT_OBJECT_0 || rc == WAIT_ABANDONED) return 0;
  thread_lock_.unlock();
  if (rc == WAIT_TIMEOUT) return EWOULDBLOCK;
  return rc == WAIT_FAILED ? static_cast<int>(GetLastError()) : EINVAL;
}

void NamedMutex::unlock() {
  if (handle_ == nullptr) return;
  ReleaseMutex(handle_);
  thread_lock_.unlock();
}

void NamedMutex::close() {
  if (handle_ != nullptr) {
    CloseHandle(handle_);
    handle_ = nullptr;
  }
}

}  // namespace platform
