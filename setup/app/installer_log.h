#ifndef SETUP_APP_INSTALLER_LOG_H_
#define SETUP_APP_INSTALLER_LOG_H_

#include <functional>
#include <string>

namespace zuv {

// Every step of the installer: one line to the debugger output.
void Log(const std::string& message);

// Also hands each message to `observer` (an empty one stops it). Tests use
// this to read the log of the code they run in-process.
void SetLogObserver(std::function<void(const std::string&)> observer);

}  // namespace zuv

#endif  // SETUP_APP_INSTALLER_LOG_H_
