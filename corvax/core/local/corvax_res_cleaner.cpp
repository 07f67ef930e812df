#include "corvax/core/local/corvax_res_cleaner.h"

#include <filesystem>
#include <map>
#include <memory>
#include <system_error>
#include <utility>
#include <vector>

#include "corvax/core/Util/corvax_file_helper.h"
#include "corvax/core/Util/corvax_path_separator.h"
#include "corvax/core/Util/corvax_unpack_marker.h"
#include "corvax/core/Util/corvax_util.h"
#include "corvax/core/Util/multi_process_file_operate_synchronizer.h"
#include "corvax/core/local/corvax_version_pin.h"
#include "corvax/core/log/corvax_log.h"
#include "corvax/core/mediator/corvax_mediator_center.h"
#include "platform/directory_listing.h"

namespace {

constexpr char kLockSuffix[] = ".lock";
constexpr size_t kLockSuffixSize = sizeof(kLockSuffix) - 1;

bool endsWithLockSuffix(const std::string& path) {
  return path.size() > kLockSuffixSize &&
         path.compare(path.size() - kLockSuffixSize, kLockSuffixSize, kLockSuffix) == 0;
}

std::filesystem::file_status entryStatus(const std::string& path) {
  std::error_code ec;
  return std::filesystem::symlink_status(CorvaxUtil::toFsPath(path), ec);
}

// The entries of one version share a slot: its folder "<id>_<version>", its
// files "<id>_<version>.<extension>" (an extension never holds a dot) and
// their lock files, a file's path plus ".lock".
std::string slotOf(const std::string& path) {
  if (std::filesystem::is_directory(entryStatus(path))) return path;
  std::string file =
      endsWithLockSuffix(path) ? path.substr(0, path.size() - kLockSuffixSize) : path;
  const size_t dot = file.rfind('.');
  const size_t separator = file.find_last_of("/\\");
  if (dot == std::string::npos || (separator != std::string::npos && dot < separator)) return file;
  return file.substr(0, dot);
}

bool isLockFile(const std::string& path) {
  return endsWithLockSuffix(path) && std::filesystem::is_regular_file(entryStatus(path));
}

// Every cold-launch removal writes this line, whether or not it succeeded.
void removeEntry(const std::string& path, bool othersMayRemoveIt) {
  // Another process removing the same version meanwhile is no fault.
  if (othersMayRemoveIt) {
    CorvaxFileHelper::removeIfPresent(path);
  } else {
    CorvaxFileHelper::removeFileAtPath(path);
  }
  corvaxWriteLog(ZOLTLogLevel::Warn, __FILE__, 31, "CorvaxResCleaner::clean",
                 "cold launch remove file at paths:" + path);
}

}  // namespace

CorvaxResCleaner::CorvaxResCleaner(std::shared_ptr<CorvaxParam> param,
                                   std::shared_ptr<CorvaxAppInfo> appInfo,
                                   std::shared_ptr<CorvaxConfigCache> configCache,
                                   std::shared_ptr<CorvaxTaskConfigCache> taskCache)
    : param_(std::move(param)),
      app_info_(std::move(appInfo)),
      config_cache_(std::move(configCache)),
      task_cache_(std::move(taskCache)) {}

void CorvaxResCleaner::clean() {
  if (param_->multiProcess && !param_->isMainProcess) return;
  auto center = param_->mediatorCenter();
  if (!center || !center->downloadStorageMediator() ||
      center->downloadStorageMediator()->hasCustomStorage()) {
    return;
  }
  const std::set<std::string> all = allFiles();
  std::set<std::string> keep;
  for (const CorvaxConfigItemPtr& item : config_cache_->allLatestConfigs()) {
    const std::string local = item->getLocalPath();
    if (!local.empty()) {
      keep.insert(local);
      keep.insert(CorvaxUnpackMarker::pathFor(local));
    }
    const std::string source = item->getSourceLocalPath();
    if (!source.empty()) {
      keep.insert(source);
      keep.insert(source + ".lock");
    }
  }
  std::map<std::string, std::vector<std::string>> slots;
  for (const std::string& path : all) {
    if (keep.count(path) == 0) slots[slotOf(path)].push_back(path);
  }
  for (const auto& slot : slots) {
    if (!param_->multiProcess) {
      for (const std::string& path : slot.second) removeEntry(path, false);
      continue;
    }
    removeUnlessInUse(slot.first, slot.second, all);
  }
}

void CorvaxResCleaner::removeUnlessInUse(const std::string& slot,
                                         const std::vector<std::string>& entries,
                                         const std::set<std::string>& listed) {
  // The lock of each file of the version, which its writers (download,
  // unpacking) hold and under which a lookup checks and pins it: held here,
  // nobody starts either until the version is gone.
  std::vector<std::unique_ptr<MultiProcessFileOperateSynchronizer>> locks;
  std::set<std::string> guarded;
  bool inUse = false;
  for (const std::string& path : entries) {
    // A folder or a link is guarded through the files beside it.
    if (!std::filesystem::is_regular_file(entryStatus(path))) continue;
    const std::string file =
        endsWithLockSuffix(path) ? path.substr(0, path.size() - kLockSuffixSize) : path;
    if (!guarded.insert(file).second) continue;
    // A lock file is opened for writing: never through a link.
    const auto lockStatus = entryStatus(file + kLockSuffix);
    if (std::filesystem::exists(lockStatus) && !std::filesystem::is_regular_file(lockStatus)) {
      continue;
    }
    auto lock = std::make_unique<MultiProcessFileOperateSynchronizer>(slot, file, true);
    if (!lock->tryLockFileOperate()) {
      inUse = true;
      break;
    }
    locks.push_back(std::move(lock));
  }
  for (size_t i = 0; !inUse && i < entries.size(); ++i) {
    const std::string& path = entries[i];
    inUse = !isLockFile(path) && std::filesystem::is_regular_file(entryStatus(path)) &&
            CorvaxVersionPin::isPinnedAnywhere(path);
  }
  if (inUse) {
    // Left for a later clean.
    CORVAX_LOG_INFO("cold launch keeps a version another process uses: " + slot);
    return;
  }
  for (const std::string& path : entries) {
    if (!isLockFile(path)) removeEntry(path, true);
  }
  // Let go first: some systems keep an open lock file from being removed.
  for (auto& lock : locks) lock->unlockFileOperate();
  locks.clear();
  for (const std::string& path : entries) {
    if (isLockFile(path)) removeEntry(path, true);
  }
  // The lock files this clean made.
  for (const std::string& file : guarded) {
    if (listed.count(file + kLockSuffix) == 0) CorvaxFileHelper::removeLockFileOf(file);
  }
}

std::set<std::string> CorvaxResCleaner::allFiles() {
  std::set<std::string> files;
  auto center = param_->mediatorCenter();
  if (!center || !center->downloadStorageMediator()) return files;
  const std::string dir = center->downloadStorageMediator()->hubDirectory(app_info_);
  std::vector<std::string> names;
  std::string error;
  if (platform::listDirectory(dir, &names, &error) != 0) {
    std::string message = "get resource files failed";
    message += error;
    corvaxWriteLog(ZOLTLogLevel::Error, __FILE__, 59, "CorvaxResCleaner::allFiles", message);
    return files;
  }
  for (const std::string& name : names) {
    std::string path = dir;
    path.append(1, kCorvaxPathSeparator).append(name);
    files.insert(std::move(path));
  }
  return files;
}
