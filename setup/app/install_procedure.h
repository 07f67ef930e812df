#ifndef SETUP_APP_INSTALL_PROCEDURE_H_
#define SETUP_APP_INSTALL_PROCEDURE_H_

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>

#include "setup/skin/window_impl_base.h"

namespace zuv {

constexpr std::array<const char*, 9> kCompanionFiles{"tolvar_sdk.dll",
                                                     "nerlo_logger.dll",
                                                     "nerlo_client_ext.dll",
                                                     "wrekka_handler_nerlo.exe",
                                                     "wrekka_handler_extension.exe",
                                                     "ondrix.dll",
                                                     "vantry.dll",
                                                     "Updora.dll",
                                                     "dsa_pub.pem"};

constexpr const char* kAppExecutable = "zuv.marlet.exe";
constexpr const char* kAppWindowTitle = "zuv.marlet";
constexpr const char* kSetupProgram = "mini_installer.exe";
constexpr const char* kRegistryKey = "SOFTWARE\\Zuv.marlet";

// Shared by the install thread and its two monitoring threads; it lives on
// the install thread's stack, which outlives both.
struct InstallThreadRecord {
  skin::WindowId window = 0;
  // Where the monitoring threads' messages go; empty means the window.
  std::function<void(std::uint32_t message, std::intptr_t param)> post;
  std::atomic<int> thread_running{0};
  std::thread progress_thread;
  std::thread monitor_thread;

  void Post(std::uint32_t message, std::intptr_t param) const;
};

// Ends every process whose executable is exactly "zuv.marlet.exe".
void KillTargetApp(const std::string& install_folder);

// Copies from + name to to + name, replacing; logs the outcome.
bool CopyInstallFile(const std::string& name, const std::string& from, const std::string& to);

// Removes the folder with everything below it.
void DeleteAllFilesInDirectory(const std::string& folder);

// Registry, launch of the setup program, then waiting for the monitors.
void InstallThreadMain(skin::WindowId window, const std::string& install_folder);

void LaunchMiniInstaller(InstallThreadRecord* record, const std::string& install_folder);

}  // namespace zuv

#endif  // SETUP_APP_INSTALL_PROCEDURE_H_
