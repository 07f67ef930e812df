// A mutex shared by name between processes.
#ifndef VANTRY_PLATFORM_NAMED_MUTEX_H_
#define VANTRY_PLATFORM_NAMED_MUTEX_H_

#include <mutex>
#include <string>

namespace platform {

// Each object is one holder: two objects with the same name exclude each other
// whether they live in one process or in two, and threads sharing one object
// exclude each other too. The system releases the mutex when its holder's
// process ends, however it ends, so a crash never leaves it held. The name
// exists while some object has it open and goes with the last one.
class NamedMutex {
 public:
  NamedMutex() = default;
  ~NamedMutex();
  NamedMutex(const NamedMutex&) = delete;
  NamedMutex& operator=(const NamedMutex&) = delete;

  // 0 or the system's error number. Names may carry a Windows namespace
  // prefix such as "Global\"; backslashes are mapped to a portable form.
  int open(const std::string& name);
  // Waits without a time-out. 0 or the system's error number.
  int lock();
  // 0 when taken, EWOULDBLOCK when another holder has it, else an error.
  int tryLock();
  // Only the thread that holds the mutex may call it.
  void unlock();
  void close();
#if defined(_WIN32)
  bool isOpen() const {
    return handle_ != nullptr;
  }
#else
  bool isOpen() const {
    return fd_ >= 0;
  }
#endif

 private:
#if defined(_WIN32)
  void* handle_ = nullptr;  // a kernel mutex, released by the system when its holder dies
#else
  int fd_ = -1;
  std::string system_name_;
#endif
  std::mutex thread_lock_;
};

}  // namespace platform

#endif  // VANTRY_PLATFORM_NAMED_MUTEX_H_
