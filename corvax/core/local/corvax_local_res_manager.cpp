/*
 * Keeps the local records and files of resources: a latest record per ID, a locked record per ID
 * and task records, in caches backed by key-value storage from the mediator center. Lookups pick a
 * record by mode, validate it under a file lock that can span processes, and hand out a copy; Lock
 * lookups also lock and pin the version they checked. Saves, locks, unlocks and deletes keep the
 * superseded-versions tracker in step with the caches, and loads and saves notify refresh
 * listeners. The constructor requires a key-value storage factory and runs a cleaning pass before
 * returning.
 */
#include "corvax/core/local/corvax_local_res_manager.h"

#include <stdexcept>
#include <utility>

#include "corvax/core/Util/corvax_file_helper.h"
#include "corvax/core/Util/corvax_unpack_marker.h"
#include "corvax/core/Util/corvax_util.h"
#include "corvax/core/Util/multi_process_file_operate_synchronizer.h"
#include "corvax/core/log/corvax_log.h"
#include "corvax/core/mediator/corvax_mediator_center.h"

namespace {

// Throws runtime_error when no factory is injected, so constructing the manager fails instead of
// running without storage.
std::shared_ptr<CorvaxKVStorageFactoryMediator> kvFactoryOf(const CorvaxParam& param) {
  auto center = param.mediatorCenter();
  if (!center || !center->kvStorageFactoryMediator()) {
    throw std::runtime_error("注入类未实现ZOLTKVStorageFactoryProtocol必要方法");
  }
  return center->kvStorageFactoryMediator();
}

// Removes the unpacked path, its unpack marker, the source file when it is a separate path, and
// the source's lock file.
void removeFilesOf(const CorvaxModel& model) {
  CorvaxFileHelper::removeFileAtPath(model.getLocalPath());
  CorvaxUnpackMarker::remove(model.getLocalPath());
  // A single file is its own source: asked twice, the second removal would
  // report a missing file.
  if (model.getSourceLocalPath() != model.getLocalPath()) {
    CorvaxFileHelper::removeFileAtPath(model.getSourceLocalPath());
  }
  CorvaxFileHelper::removeLockFileOf(model.getSourceLocalPath());
}

}  // namespace

CorvaxLocalResManager::CorvaxLocalResManager(std::shared_ptr<CorvaxParam> param,
                                             std::shared_ptr<CorvaxAppInfo> appInfo)
    : param_(std::move(param)), app_info_(std::move(appInfo)) {
  // Both caches are built first, since the cleaner and the superseded tracker take them.
  auto kvFactory = kvFactoryOf(*param_);
  config_cache_ = std::make_shared<CorvaxConfigCache>(app_info_, kvFactory);
  task_cache_ = std::make_shared<CorvaxTaskConfigCache>(app_info_, kvFactory);
  cleaner_ = std::make_shared<CorvaxResCleaner>(param_, app_info_, config_cache_, task_cache_);
  validator_ = std::make_shared<CorvaxLocalResValidator>(param_, app_info_);
  refresh_manager_ = std::make_shared<CorvaxResRefreshManager>();
  superseded_ =
      std::make_shared<CorvaxSupersededVersions>(param_, app_info_, config_cache_, task_cache_);
  if (superseded_->enabled()) {
    // Another process recorded newer versions: ours are superseded too.
    std::weak_ptr<CorvaxSupersededVersions> weak = superseded_;
    config_cache_->setReloadListener([weak](const std::vector<CorvaxConfigItemPtr>& replaced) {
      auto superseded = weak.lock();
      if (!superseded) return;
      // Every replaced record is retired before any sweep, so each sweep sees all retirements from
      // this reload.
      for (const auto& item : replaced) superseded->retire(item);
      for (const auto& item : replaced) superseded->sweep(item->id);
    });
  }
  // Cleaning runs once, after every helper exists.
  cleaner_->clean();
}

// Task reads only the task record; Lock prefers the locked record and falls back to the latest;
// every other mode reads the latest.
CorvaxConfigItemPtr CorvaxLocalResManager::storedConfig(const std::string& resId,
                                                        const std::string& taskId,
                                                        CorvaxLoadMode mode) const {
  if (mode == CorvaxLoadMode::Task) return task_cache_->configForTaskId(taskId);
  if (mode == CorvaxLoadMode::Lock) {
    if (auto locked = config_cache_->lockedConfigForId(resId)) return locked;
  }
  return config_cache_->latestConfigForId(resId);
}

CorvaxConfigItemPtr CorvaxLocalResManager::validLocalConfig(const std::string& resId,
                                                            const std::string& taskId,
                                                            CorvaxLoadMode mode,
                                                            bool needValidate) {
  return checkUnderFileLock(resId, taskId, mode, needValidate, nullptr);
}

CorvaxConfigItemPtr CorvaxLocalResManager::checkUnderFileLock(const std::string& resId,
                                                              const std::string& taskId,
                                                              CorvaxLoadMode mode,
                                                              bool needValidate,
                                                              const UnderFileLock& passed) {
  CorvaxConfigItemPtr item = storedConfig(resId, taskId, mode);
  if (!item) return nullptr;
  // A lock file next to nothing would land in the working directory.
  const std::string source = item->getSourceLocalPath();
  // The third argument is true only with multiProcess set and a source path known.
  MultiProcessFileOperateSynchronizer fileLock(resId, source,
                                               param_->multiProcess && !source.empty());
  fileLock.lockFileOperate();
  CorvaxErrorPtr error = validator_->checkRes(item, needValidate);
  if (!error) {
    // A folder unpacked by an earlier release still holds its marker; the
    // host is handed the archive's entries alone.
    CorvaxUnpackMarker::moveOutOfFolder(item->getLocalPath(),
                                        item->isEncrypted != 0 ? item->secretMd5 : item->md5);
    // passed runs while the file lock is still held and may replace the returned item; Lock
    // lookups use it to lock and pin the version just checked.
    if (passed) item = passed(item);
    fileLock.unlockFileOperate();
    return item;
  }
  // Only code 3 deletes this version's records and files and unlocks the ID; any other error
  // leaves everything in place and returns null.
  if (error->code() == 3) {
    deleteRecords(resId, item->version);
    // Already gone when the record matched; a task record may point elsewhere.
    CorvaxFileHelper::removeIfPresent(item->getLocalPath());
    CorvaxFileHelper::removeIfPresent(item->getSourceLocalPath());
    unLockWithId(resId);
    fileLock.unlockFileOperate();
    // Once let go: some systems keep an open lock file from being removed.
    CorvaxFileHelper::removeLockFileOf(source);
    return nullptr;
  }
  fileLock.unlockFileOperate();
  return nullptr;
}

CorvaxConfigItemPtr CorvaxLocalResManager::localResWithId(const std::string& resId,
                                                          const std::string& taskId,
                                                          CorvaxLoadMode mode, bool needValidate) {
  CorvaxConfigItemPtr item;
  if (mode != CorvaxLoadMode::Lock) {
    item = validLocalConfig(resId, taskId, mode, needValidate);
  } else {
    // The version checked is the one locked and pinned, under the file lock
    // that every remover takes: no process removes it between the check and
    // the pin. Another lookup may lock another version between this one's
    // check and its lock; that version is then checked in turn.
    for (int attempt = 0; attempt < 3; ++attempt) {
      bool lostRace = false;
      // At most three attempts. Checked v5 while v4 is already locked: lockIfUnlocked returns v4,
      // lostRace is set, and the next attempt reads the locked v4 and checks that.
      item = checkUnderFileLock(
          resId, taskId, mode, needValidate, [this, &lostRace](const CorvaxConfigItemPtr& checked) {
            bool added = false;
            // Returns the locked record, whether it existed or was just made; added tells whether
            // this call created the lock.
            CorvaxConfigItemPtr locked = config_cache_->lockIfUnlocked(checked, &added);
            // Only a lock this call created is pinned, so a version is pinned once.
            if (added) pinNewLock(checked);
            lostRace = locked && locked->version != checked->version;
            return locked;
          });
      if (!lostRace) break;
    }
  }
  if (!item) return nullptr;
  // Listeners hear of the stored record; the caller gets the copy below.
  refresh_manager_->notifyResLoaded(item);
  // The caller may do what it likes with its record; ours stays as stored.
  return std::make_shared<CorvaxConfigItem>(*item);
}

void CorvaxLocalResManager::saveConfig(const CorvaxConfigItemPtr& item, const std::string& taskId,
                                       CorvaxLoadMode mode) {
  if (mode == CorvaxLoadMode::Task) {
    task_cache_->setTaskConfig(item, taskId);
  } else {
    // Read before the write, to know which version this save replaces.
    CorvaxConfigItemPtr previous = item ? config_cache_->peekLatest(item->id) : nullptr;
    config_cache_->setLatestConfig(item);
    // Retires only when the version changed and this item is still the stored latest; a save
    // already overtaken by another neither retires nor sweeps.
    if (previous && item && previous->version != item->version &&
        config_cache_->peekLatest(item->id) == item) {
      superseded_->retire(previous);
      superseded_->sweep(item->id);
    }
    // A refreshed record of the locked version (switched off, new limits)
    // must reach Lock lookups at once too.
    CorvaxConfigItemPtr locked = config_cache_->lockedConfigForId(item->id);
    if (locked && locked->version == item->version) config_cache_->setLockedConfig(item);
  }
  // Task saves notify too.
  refresh_manager_->notifyResLoaded(item);
}

// Null for a missing item or close of zero; otherwise the validator's verdict, checked without
// file validation.
CorvaxErrorPtr CorvaxLocalResManager::switchedOffError(const CorvaxConfigItemPtr& item) const {
  if (!item || item->close == 0) return nullptr;
  return validator_->checkRes(item, false);
}

// Does nothing when a lock already exists or no latest record is stored; otherwise locks the
// latest version.
void CorvaxLocalResManager::lockWithId(const std::string& resId) {
  if (config_cache_->lockedConfigForId(resId)) return;
  CorvaxConfigItemPtr latest = config_cache_->latestConfigForId(resId);
  if (!latest) return;
  bool added = false;
  config_cache_->lockIfUnlocked(latest, &added);
  if (added) pinNewLock(latest);
}

// Shared by lockWithId and Lock lookups, so every new lock is pinned and logged alike.
void CorvaxLocalResManager::pinNewLock(const CorvaxConfigItemPtr& locked) {
  superseded_->pin(locked);
  corvaxWriteLog(ZOLTLogLevel::Info, __FILE__, 100, "CorvaxLocalResManager::lockWithId",
                 "资源已锁定, " + app_info_->appDescription() + ":" + locked->description());
}

// Unpins before sweeping, so the sweep runs with this ID no longer pinned; a missing lock makes
// the call a no-op.
void CorvaxLocalResManager::unLockWithId(const std::string& resId) {
  CorvaxConfigItemPtr locked = config_cache_->lockedConfigForId(resId);
  if (!locked) return;
  config_cache_->unlockConfig(resId);
  superseded_->unpin(resId);
  corvaxWriteLog(ZOLTLogLevel::Info, __FILE__, 110, "CorvaxLocalResManager::unLockWithId",
                 "资源已解锁, " + app_info_->appDescription() + ":" + locked->description());
  superseded_->sweep(resId);
}

// kAnyVersion matches every record; otherwise only records of that version go. Locked, latest and
// task records are checked apart: deleting v3 with latest v4 and locked v3 removes only the lock
// and its files.
void CorvaxLocalResManager::deleteRecords(const std::string& resId, int32_t version) {
  auto matches = [version](const CorvaxConfigItem& item) {
    return version == kAnyVersion || item.version == version;
  };
  if (CorvaxConfigItemPtr locked = config_cache_->lockedConfigForId(resId)) {
    if (matches(*locked)) {
      config_cache_->unlockConfig(resId);
      superseded_->unpin(resId);
      removeFilesOf(*locked);
    }
  }
  if (CorvaxConfigItemPtr latest = config_cache_->latestConfigForId(resId)) {
    if (matches(*latest)) {
      // The version-specific removal is given the version that just matched.
      if (version == kAnyVersion) {
        config_cache_->removeLatestConfig(resId);
      } else {
        config_cache_->removeLatestConfigOfVersion(resId, latest->version);
      }
      removeFilesOf(*latest);
    }
  }
  for (const std::string& taskId : task_cache_->taskIdsForRes(resId, version)) {
    CorvaxConfigItemPtr item = task_cache_->configForTaskId(taskId);
    task_cache_->removeTaskConfig(taskId);
    if (item) removeFilesOf(*item);
  }
}

void CorvaxLocalResManager::deleteWithId(const std::string& resId) {
  deleteRecords(resId, kAnyVersion);
}

// The model's own paths are removed as well, even when no stored record matched its version.
void CorvaxLocalResManager::deleteWithModel(const std::shared_ptr<CorvaxModel>& model) {
  if (!model) return;
  deleteRecords(model->id, model->version);
  CorvaxFileHelper::removeIfPresent(model->getLocalPath());
  CorvaxFileHelper::removeIfPresent(model->getSourceLocalPath());
  CorvaxFileHelper::removeLockFileOf(model->getSourceLocalPath());
}

// The hub directory is removed only when a storage mediator exists.
void CorvaxLocalResManager::deleteAll() {
  config_cache_->clearAll();
  superseded_->unpinAll();
  if (auto mediator = storage()) CorvaxFileHelper::removeFolder(mediator->hubDirectory(app_info_));
}

// True when checkResFile reports no error, with validation on.
bool CorvaxLocalResManager::isValidResFileWithModel(
    const std::shared_ptr<CorvaxModel>& model) const {
  return !validator_->checkResFile(model, true);
}

// True when the version check reports no error.
bool CorvaxLocalResManager::isResVersionValid(const CorvaxConfigItemPtr& item) const {
  return !validator_->checkResVersionWithConfig(item);
}

// Null when no mediator center is set; callers treat that as no storage.
std::shared_ptr<CorvaxDownloadStorageMediator> CorvaxLocalResManager::storage() const {
  auto center = param_->mediatorCenter();
  return center ? center->downloadStorageMediator() : nullptr;
}

// Empty when the item or the storage mediator is missing; otherwise the mediator derives the path
// from app info and the record's fields, as in the next two helpers.
std::string CorvaxLocalResManager::sourceFilePath(const CorvaxConfigItemPtr& item) const {
  auto mediator = storage();
  if (!item || !mediator) return std::string();
  return mediator->sourceFilePath(app_info_, item->id, item->storageName, item->version,
                                  item->downloadUrl);
}

std::string CorvaxLocalResManager::encryptedFilePath(const CorvaxConfigItemPtr& item) const {
  auto mediator = storage();
  if (!item || !mediator) return std::string();
  return mediator->encryptedFilePath(app_info_, item->id, item->storageName, item->version,
                                     item->downloadUrl);
}

std::string CorvaxLocalResManager::unzipDirectoryPath(const CorvaxConfigItemPtr& item) const {
  auto mediator = storage();
  if (!item || !mediator) return std::string();
  return mediator->unzipDirectoryPath(app_info_, item->id, item->storageName, item->version,
                                      item->downloadUrl);
}

// Unlike the other path helpers, only the ID and version are passed.
std::string CorvaxLocalResManager::uncompressedFilePath(const CorvaxConfigItemPtr& item) const {
  auto mediator = storage();
  if (!item || !mediator) return std::string();
  return mediator->uncompressedFilePath(app_info_, item->id, item->version);
}

// Delegates to the superseded tracker; the remote manager calls it under its tasks lock.
void CorvaxLocalResManager::loadStarted(const std::string& resId) {
  superseded_->loadStarted(resId);
}

void CorvaxLocalResManager::loadEnded(const std::string& resId) {
  superseded_->loadEnded(resId);
}

// Listeners are told of each successful local lookup and each save.
void CorvaxLocalResManager::addResRefreshListener(
    const std::shared_ptr<CorvaxResRefreshListener>& listener) {
  refresh_manager_->addListener(listener);
}

void CorvaxLocalResManager::removeResRefreshListener(
    const std::shared_ptr<CorvaxResRefreshListener>& listener) {
  refresh_manager_->removeListener(listener);
}
