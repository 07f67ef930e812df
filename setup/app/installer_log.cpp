/*
 * Writes each message with a newline to the debug output, then hands it to the single registered
 * observer while holding a mutex. Because of the mutex, the observer is never replaced during a
 * call, and two Log calls never run it at once.
 */
#include "setup/app/installer_log.h"

#include <mutex>
#include <utility>

#include "setup/platform/system.h"

namespace zuv {

namespace {
std::mutex& ObserverMutex() {
  static std::mutex mutex;
  return mutex;
}
std::function<void(const std::string&)>& Observer() {
  static std::function<void(const std::string&)> observer;
  return observer;
}
}  // namespace

void Log(const std::string& message) {
  platform::DebugOutput(message + "\n");
  std::lock_guard<std::mutex> lock(ObserverMutex());
  // An observer that calls Log would wait on the mutex it already holds.
  if (Observer()) Observer()(message);
}

void SetLogObserver(std::function<void(const std::string&)> observer) {
  std::lock_guard<std::mutex> lock(ObserverMutex());
  Observer() = std::move(observer);
}

}  // namespace zuv
