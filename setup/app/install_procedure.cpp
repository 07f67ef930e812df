/*
 * Carries out an install. It writes an uninstall command and the install folder under one registry
 * key, then starts the setup program through the shell. It then runs a progress thread and a
 * monitor thread that share one InstallThreadRecord, and joins both before returning. Helpers end
 * running copies of the application by executable name, copy a single file with replacement, and
 * empty and remove a folder tree. Failures at each step are logged and do not stop the steps that
 * follow.
 */
#include "setup/app/install_procedure.h"

#include <chrono>
#include <thread>
#include <vector>

#include "setup/app/installer_log.h"
#include "setup/app/progress_monitor.h"
#include "setup/platform/file_system.h"
#include "setup/platform/process.h"
#include "setup/platform/registry.h"

namespace zuv {

namespace {

std::string Join(const std::string& folder, const std::string& name) {
  return folder + platform::kPathSeparator + name;
}

// Logs the same text whichever value name is being written.
void SetRegistryValue(const char* name, const std::string& data) {
  if (platform::RegistryWriteString(kRegistryKey, name, data)) {
    Log("InstallPath registry value set successfully.");
  } else {
    Log("Failed to set InstallPath registry value.");
  }
}

}  // namespace

// Uses the post callback when one is set and otherwise posts to the window, so the monitoring
// threads' messages can be redirected.
void InstallThreadRecord::Post(std::uint32_t message, std::intptr_t param) const {
  if (post) {
    post(message, param);
  } else {
    skin::PostWindowMessage(window, message, param);
  }
}

// install_folder only shapes the logged path; processes are matched by exact executable name
// alone, wherever they were started from.
void KillTargetApp(const std::string& install_folder) {
  std::string path = Join(install_folder, kAppExecutable);
  Log("killTargetApp processName: " + path);
  std::vector<platform::ProcessEntry> processes;
  if (!platform::SnapshotProcesses(&processes)) {
    Log("Failed to create process snapshot.");
    return;
  }
  // An empty snapshot is logged, and the loop below then does nothing.
  if (processes.empty()) {
    Log("Failed to retrieve first process.");
  }
  for (const platform::ProcessEntry& process : processes) {
    Log("processName: " + process.exe_name);
    if (process.exe_name != kAppExecutable) {
      Log("processName not match: " + process.exe_name);
      continue;
    }
    platform::ProcessHandle handle;
    if (!handle.Open(process.pid, true)) {
      Log("Failed to open process: " + path);
      continue;
    }
    if (handle.Terminate()) {
      Log("Successfully terminated process: " + path);
    } else {
      Log("Failed to terminate process: " + path);
    }
  }
  // Returns one second after the loop, whether or not any process was ended.
  std::this_thread::sleep_for(std::chrono::seconds(1));
}

bool CopyInstallFile(const std::string& name, const std::string& from, const std::string& to) {
  if (platform::CopyFileReplacing(Join(from, name), Join(to, name))) {
    Log(name + " copied successfully.");
    return true;
  }
  Log("Failed to copy " + name + ".");
  return false;
}

// Subfolders go back through this same function, so a linked subfolder is unlinked rather than
// followed. The results of the file deletes are not checked.
void DeleteAllFilesInDirectory(const std::string& folder) {
  Log("DeleteAllFilesInDirectory: " + folder);
  std::string pattern = Join(folder, "*");
  Log("DeleteAllFilesInDirectory searchPath: " + pattern);
  // A link is removed as a link; what it points to is not ours to empty.
  if (platform::InspectPath(folder) == platform::PathKind::kLink) {
    Log(platform::RemoveLink(folder)
            ? "DeleteAllFilesInDirectory removed the link: " + folder
            : "DeleteAllFilesInDirectory failed to remove the link: " + folder);
    return;
  }
  std::vector<platform::FolderEntry> entries;
  if (platform::ListFolder(folder, &entries)) {
    for (const platform::FolderEntry& entry : entries) {
      // Skipping these keeps the recursion from revisiting the folder itself or climbing into its
      // parent.
      if (entry.name == "." || entry.name == "..") continue;
      if (entry.is_folder) {
        DeleteAllFilesInDirectory(Join(folder, entry.name));
      } else {
        platform::DeleteFileAt(Join(folder, entry.name));
      }
    }
  }
  Log("DeleteAllFilesInDirectory end");
  platform::ClearAttributes(folder);
  platform::RemoveEmptyFolder(folder);
}

void LaunchMiniInstaller(InstallThreadRecord* record, const std::string& install_folder) {
  std::string path = Join(install_folder, kSetupProgram);
  Log("LaunchMiniInstaller installerPath: " + path);
  long result = platform::ShellOpen(path);  // NOLINT(google-runtime-int)
  // Shell results of 32 or below count as failure: 2 logs a failure and 33 logs success.
  if (result <= 32) {
    Log("ShellExecute failed: Result: " + std::to_string(result));
  } else {
    Log("ShellExecute success");
  }
  // Started whatever the result: without a setup process the monitor
  // finishes at once.
  record->thread_running = 1;
  // Set before either thread is created, so both see 1 from their first read.
  record->progress_thread = std::thread(ProgressThreadMain, record);
  record->monitor_thread = std::thread(MonitorThreadMain, record);
}

void InstallThreadMain(skin::WindowId window, const std::string& install_folder) {
  InstallThreadRecord record;
  record.window = window;
  if (!platform::RegistryCreateKey(kRegistryKey)) {
    Log("Failed to create or open registry key.");
  } else {
    Log("Registry key created successfully : " + install_folder);
    // The uninstall command points at a fixed path inside the install folder.
    SetRegistryValue("UninstallString",
                     Join(Join(Join(install_folder, "129.0.6668.0"), "Installer"), "setup.exe"));
    SetRegistryValue("ZuvInstallPath", install_folder);
  }
  LaunchMiniInstaller(&record, install_folder);
  // Reset to 0 as soon as both threads are started. This thread then blocks until each has
  // finished, which keeps the stack-held record alive for as long as they use it.
  record.thread_running = 0;
  record.progress_thread.join();
  record.monitor_thread.join();
}

}  // namespace zuv
