/*
 * Removes resource versions that a newer record replaced, and keeps the cross-process pins that
 * guard versions in use. retire queues a version per resource id, and loadStarted and loadEnded
 * count the loads in progress. When the last load ends, sweep claims the queue, skips versions
 * that are current again or used by a task, and asks remove to delete the rest. Versions that are
 * locked, pinned, busy or only partly removed go back on the queue for a later sweep. One mutex
 * guards the queue, the load counts and the pins, and file work runs outside it.
 */
#include "corvax/core/local/corvax_superseded_versions.h"

#include <algorithm>
#include <set>
#include <utility>

#include "corvax/core/Util/corvax_file_helper.h"
#include "corvax/core/Util/corvax_unpack_marker.h"
#include "corvax/core/Util/multi_process_file_operate_synchronizer.h"
#include "corvax/core/log/corvax_log.h"
#include "corvax/core/mediator/corvax_mediator_center.h"

namespace {

// With host storage this hub neither removes nor pins anything.
bool hostLaysOutFiles(const CorvaxParam& param) {
  auto center = param.mediatorCenter();
  auto storage = center ? center->downloadStorageMediator() : nullptr;
  return storage && storage->hasCustomStorage();
}

}  // namespace

CorvaxSupersededVersions::CorvaxSupersededVersions(std::shared_ptr<CorvaxParam> param,
                                                   std::shared_ptr<CorvaxAppInfo> appInfo,
                                                   std::shared_ptr<CorvaxConfigCache> configCache,
                                                   std::shared_ptr<CorvaxTaskConfigCache> taskCache)
    : enabled_(param && param->removeSupersededVersions && !hostLaysOutFiles(*param)),
      pinning_(param && param->multiProcess && !hostLaysOutFiles(*param)),
      param_(std::move(param)),
      app_info_(std::move(appInfo)),
      config_cache_(std::move(configCache)),
      task_cache_(std::move(taskCache)) {}

void CorvaxSupersededVersions::retire(const CorvaxConfigItemPtr& item) {
  if (!enabled_ || !item) return;
  platform::MutexLock guard(&mutex_);
  auto& retired = retired_[item->id];
  // Retiring the same version twice, e.g. version 3, keeps a single entry.
  const bool known = std::any_of(retired.begin(), retired.end(), [&](const auto& other) {
    return other->version == item->version;
  });
  if (!known) retired.push_back(item);
}

void CorvaxSupersededVersions::pin(const CorvaxConfigItemPtr& locked) {
  // Within one process the lock itself keeps a version; the pin is for the
  // others.
  if (!pinning_ || !locked) return;
  // The file is opened and locked before the mutex is taken. Assigning over an earlier pin of the
  // same id releases that pin.
  auto pin = std::make_unique<CorvaxVersionPin>(locked->getSourceLocalPath());
  platform::MutexLock guard(&mutex_);
  pins_[locked->id] = std::move(pin);
}

void CorvaxSupersededVersions::unpin(const std::string& resId) {
  // Declared before the guard, so the dropped pin and its file lock are released after the mutex
  // is let go.
  std::unique_ptr<CorvaxVersionPin> dropped;
  platform::MutexLock guard(&mutex_);
  auto it = pins_.find(resId);
  if (it == pins_.end()) return;
  dropped = std::move(it->second);
  pins_.erase(it);
}

void CorvaxSupersededVersions::unpinAll() {
  platform::MutexLock guard(&mutex_);
  pins_.clear();
}

void CorvaxSupersededVersions::loadStarted(const std::string& resId) {
  if (!enabled_) return;
  platform::MutexLock guard(&mutex_);
  // Loads nest: two starts need two ends before the sweep runs.
  ++loading_[resId];
}

void CorvaxSupersededVersions::loadEnded(const std::string& resId) {
  if (!enabled_) return;
  {
    platform::MutexLock guard(&mutex_);
    auto it = loading_.find(resId);
    // An end without a matching start is ignored.
    if (it == loading_.end()) return;
    if (--it->second > 0) return;
    loading_.erase(it);
  }
  sweep(resId);
}

bool CorvaxSupersededVersions::mayGo(const CorvaxConfigItem& item) const {
  if (CorvaxConfigItemPtr locked = config_cache_->peekLocked(item.id)) {
    // The version this process has locked stays, whatever else holds.
    if (locked->version == item.version) return false;
  }
  return true;
}

std::string CorvaxSupersededVersions::versionFolder(const CorvaxConfigItem& item) const {
  auto center = param_->mediatorCenter();
  auto storage = center ? center->downloadStorageMediator() : nullptr;
  if (!storage) return std::string();
  return storage->unzipDirectoryPath(app_info_, item.id, item.storageName, item.version,
                                     item.downloadUrl);
}

bool CorvaxSupersededVersions::remove(const CorvaxConfigItem& item) const {
  // Excludes checks, unpacking and new pins of these files in every process
  // meanwhile: a pin is only taken under this lock, so the one asked below
  // cannot come after the answer.
  const std::string source = item.getSourceLocalPath();
  MultiProcessFileOperateSynchronizer fileLock(item.id, source,
                                               param_->multiProcess && !source.empty());
  // Busy elsewhere: returns false, and sweep queues the version again.
  if (!fileLock.tryLockFileOperate()) return false;
  if (param_->multiProcess && CorvaxVersionPin::isPinnedAnywhere(source)) {
    fileLock.unlockFileOperate();
    return false;
  }
  // A single file is its own local path; unpacked files are the folder.
  // The unpack marker lies beside the unpacked folder, not inside it.
  std::set<std::string> paths{item.getLocalPath(), CorvaxUnpackMarker::pathFor(item.getLocalPath()),
                              source, versionFolder(item)};
  // Every path is tried even after one fails, so as much as possible is removed.
  bool removed = true;
  for (const std::string& path : paths) {
    if (!CorvaxFileHelper::removeIfPresent(path)) removed = false;
  }
  fileLock.unlockFileOperate();
  // After a partial removal the lock file stays, and the version is tried again later.
  if (!removed) return false;
  CorvaxFileHelper::removeLockFileOf(source);
  CORVAX_LOG_INFO("removed superseded version, " + app_info_->appDescription() + ":" +
                  item.description());
  return true;
}

void CorvaxSupersededVersions::sweep(const std::string& resId) {
  if (!enabled_) return;
  std::vector<CorvaxConfigItemPtr> candidates;
  {
    platform::MutexLock guard(&mutex_);
    // A load still running leaves the queue alone; its loadEnded sweeps again.
    if (loading_.count(resId) != 0) return;
    auto it = retired_.find(resId);
    if (it == retired_.end()) return;
    // Claimed: a concurrent sweep finds nothing to do twice.
    candidates.swap(it->second);
    retired_.erase(it);
  }
  CorvaxConfigItemPtr latest = config_cache_->peekLatest(resId);
  std::vector<CorvaxConfigItemPtr> kept;
  for (const auto& item : candidates) {
    // Current again, or the files of a task record: not superseded.
    if (latest && latest->version == item->version) continue;
    if (!task_cache_->taskIdsForRes(resId, item->version).empty()) continue;
    if (!mayGo(*item) || !remove(*item)) kept.push_back(item);
  }
  if (kept.empty()) return;
  // Appended to whatever retire queued meanwhile.
  platform::MutexLock guard(&mutex_);
  auto& retired = retired_[resId];
  retired.insert(retired.end(), kept.begin(), kept.end());
}
