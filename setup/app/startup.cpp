/*
 * Runs the start-up in a fixed order. The arguments are scanned for "update", a hidden staging
 * folder is prepared beside the program, and every resource table entry is extracted into it. Then
 * the toolkit starts, the skin is pointed at that folder, and MainWindow is created and shown
 * until the message loop ends. Extraction must come before SetResourcePath and Create, since the
 * skin file and images come from the staging folder.
 */
#include "setup/app/startup.h"

#include <cstdio>
#include <string>
#include <vector>

#include "setup/app/installer_log.h"
#include "setup/app/main_window.h"
#include "setup/app/resource_table.h"
#include "setup/platform/file_system.h"
#include "setup/platform/system.h"
#include "setup/skin/message_loop.h"

namespace zuv {

bool ParseUpdateFlag(const std::vector<std::string>& arguments) {
  bool update = false;
  for (size_t i = 0; i < arguments.size(); ++i) {
    Log("Argument " + std::to_string(i) + ": " + arguments[i]);
    if (arguments[i] == "update") update = true;
  }
  return update;
}

std::string StagingFolderFor(const std::string& program_folder) {
  return program_folder + platform::kPathSeparator + ".ZuvSetupTemp";
}

namespace {

// Why a staging path cannot hold the extracted files; null when it can.
const char* StagingFolderDefect(const std::string& path) {
  switch (platform::InspectPath(path)) {
    case platform::PathKind::kFolder:
      return nullptr;
    case platform::PathKind::kLink:
      return "it is a link";
    case platform::PathKind::kMissing:
      return "it does not exist";
    case platform::PathKind::kFile:
    case platform::PathKind::kOther:
      break;
  }
  return "it is not a folder";
}

}  // namespace

bool PrepareStagingFolder(const std::string& path) {
  // Success means an empty leftover existed; not-found codes are the usual case and stay silent,
  // and a leftover with files fails to remove and is kept.
  platform::ErrorCode removed = platform::RemoveEmptyFolder(path);
  if (removed == platform::kErrorSuccess) {
    Log("dirPath already exists, remove it: " + path);
  } else if (removed != platform::kErrorPathNotFound && removed != platform::kErrorFileNotFound) {
    Log("Failed to remove dirPath: " + path + ", error code: " + std::to_string(removed));
  }
  // Fails when a leftover is kept; the defect check then decides whether it can be used.
  bool created = platform::CreateFolder(path) == platform::kErrorSuccess;
  if (!created) Log("Failed to create dirPath: " + path);
  // A leftover folder is reused, but only a real one: through a link the
  // extraction would write, and the finish delete, wherever it points.
  if (const char* defect = StagingFolderDefect(path)) {
    Log("dirPath cannot be used, " + std::string(defect) + ": " + path);
    return false;
  }
  // A reused folder is not hidden again.
  if (!created) return true;
  Log("dirPath created: " + path);
  if (platform::SetHiddenAttribute(path)) {
    Log("dirPath set to hidden: " + path);
  } else {
    Log("Failed to set dirPath to hidden: " + path);
  }
  return true;
}

bool ExtractResource(int id, const std::string& target_path) {
  platform::ResourceData resource;
  if (!platform::FindDataResource(id, &resource)) {
    Log("Failed to find resource.");
    return false;
  }
  // Null data is accepted only for a zero-size resource, which is written as an empty file.
  if (resource.data == nullptr && resource.size != 0) {
    Log("Failed to load resource.");
    return false;
  }
  // A link planted in a reused staging folder is replaced, not written through.
  std::FILE* out = platform::OpenFileForWriting(target_path);
  if (out == nullptr) {
    Log("Failed to open output file.");
    return false;
  }
  size_t written = resource.size == 0 ? 0 : std::fwrite(resource.data, 1, resource.size, out);
  // Also checked, because buffered data can fail to reach the file at close.
  bool closed = std::fclose(out) == 0;
  // A short write is a failed extraction, not a truncated file passed off as good.
  if (written != resource.size || !closed) {
    Log("Failed to write output file.");
    return false;
  }
  Log("Resource extracted successfully.");
  return true;
}

void ExtractAllResources(const std::string& staging_folder) {
  for (const ResourceFile& file : kResourceTable) {
    std::string target = staging_folder + platform::kPathSeparator + file.name;
    if (ExtractResource(file.id, target)) {
      Log(std::string(file.name) + " extracted successfully!");
    } else {
      Log(std::string("Failed to extract ") + file.name);
    }
  }
}

int RunInstaller(const std::string& command_line) {
  Log("Command line arguments: " + command_line);
  std::vector<std::string> arguments;
  // The arguments come from ProcessCommandLine; command_line is only logged.
  if (!platform::ProcessCommandLine(&arguments)) {
    Log("Failed to parse command line arguments.");
    return 0;
  }
  bool update = ParseUpdateFlag(arguments);

  std::string staging = StagingFolderFor(platform::ProgramFolder());
  // This creates an empty folder, so on a fresh start PrepareStagingFolder removes it, logs
  // "already exists", creates it again and hides it.
  platform::CreateFolder(staging);
  if (!PrepareStagingFolder(staging)) {
    Log("Failed to prepare the staging folder, exiting.");
    return 0;
  }
  ExtractAllResources(staging);

  if (!skin::InitToolkit()) {
    Log("Failed to open the display.");
    return 0;
  }
  skin::WindowImplBase::SetResourcePath(staging);
  // The window owns itself: OnFinalMessage deletes it, so it is deleted here only when Create
  // fails.
  auto* window = new MainWindow(update);
  if (!window->Create("ZuvSetup", 0, 0, 640, 460)) {
    Log("Failed to create the main window: " + window->skin_error());
    delete window;
    return 0;
  }
  window->CenterWindow();
  window->ShowWindow();
  skin::RunMessageLoop();
  return 0;
}

}  // namespace zuv
