// The hub's authority on local copies: which version a caller may use now,
// checked before it is handed out, locked for "Lock" lookups, deleted on
// request, and where each version's files go.
#ifndef VANTRY_CORVAX_CORE_LOCAL_CORVAX_LOCAL_RES_MANAGER_H_
#define VANTRY_CORVAX_CORE_LOCAL_CORVAX_LOCAL_RES_MANAGER_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "corvax/core/cache/corvax_config_cache.h"
#include "corvax/core/cache/corvax_task_config_cache.h"
#include "corvax/core/local/corvax_local_res_validator.h"
#include "corvax/core/local/corvax_res_cleaner.h"
#include "corvax/core/local/corvax_res_refresh_listener.h"
#include "corvax/core/local/corvax_res_refresh_manager.h"
#include "corvax/core/local/corvax_superseded_versions.h"
#include "corvax/core/model/corvax_app_info.h"
#include "corvax/core/model/corvax_config_item.h"
#include "corvax/core/model/corvax_load_mode.h"
#include "corvax/core/model/corvax_model.h"
#include "corvax/core/model/corvax_param.h"
#include "corvax/core/storage/corvax_download_storage_mediator.h"

// No lock of its own: the caches serialise their maps and stores, and a
// lookup followed by locking is not atomic as a whole.
class CorvaxLocalResManager : public CorvaxResRefreshListener {
 public:
  // Stands for every version in deleteRecords.
  static constexpr int32_t kAnyVersion = 2147483647;

  // Needs the parameters' mediator center. Runs the start-up clean before it
  // returns.
  CorvaxLocalResManager(std::shared_ptr<CorvaxParam> param, std::shared_ptr<CorvaxAppInfo> appInfo);

  // The record, unchecked: mode 4 by task, mode 0 the locked else the latest
  // version, any other mode the latest.
  CorvaxConfigItemPtr storedConfig(const std::string& resId, const std::string& taskId,
                                   CorvaxLoadMode mode) const;
  // The record, checked. A missing or damaged file drops the matching records,
  // their files and the lock; a refused configuration keeps everything.
  CorvaxConfigItemPtr validLocalConfig(const std::string& resId, const std::string& taskId,
                                       CorvaxLoadMode mode, bool needValidate);
  // Checked, locked in mode 0 (the version checked is the one locked and
  // pinned), announced to the refresh listeners; a copy of the record, so
  // nothing a caller does reaches the caches.
  CorvaxConfigItemPtr localResWithId(const std::string& resId, const std::string& taskId,
                                     CorvaxLoadMode mode, bool needValidate);
  // Also replaces the locked record when it is of the same version.
  void saveConfig(const CorvaxConfigItemPtr& item, const std::string& taskId, CorvaxLoadMode mode);

  void lockWithId(const std::string& resId);
  void unLockWithId(const std::string& resId);

  void deleteRecords(const std::string& resId, int32_t version);
  void deleteWithId(const std::string& resId);
  void deleteWithModel(const std::shared_ptr<CorvaxModel>& model);
  void deleteAll();

  bool isValidResFileWithModel(const std::shared_ptr<CorvaxModel>& model) const;
  bool isResVersionValid(const CorvaxConfigItemPtr& item) const;
  // The refusal of a configuration the server switched off, or empty.
  CorvaxErrorPtr switchedOffError(const CorvaxConfigItemPtr& item) const;

  std::string sourceFilePath(const CorvaxConfigItemPtr& item) const;
  std::string encryptedFilePath(const CorvaxConfigItemPtr& item) const;
  std::string unzipDirectoryPath(const CorvaxConfigItemPtr& item) const;
  std::string uncompressedFilePath(const CorvaxConfigItemPtr& item) const;

  void addResRefreshListener(const std::shared_ptr<CorvaxResRefreshListener>& listener);
  void removeResRefreshListener(const std::shared_ptr<CorvaxResRefreshListener>& listener);

  // Loads of resId running in this process (the remote manager says so): a
  // superseded version is not removed under them.
  void loadStarted(const std::string& resId);
  void loadEnded(const std::string& resId);

  std::shared_ptr<CorvaxConfigCache> configCache() const { return config_cache_; }
  std::shared_ptr<CorvaxTaskConfigCache> taskCache() const { return task_cache_; }

 private:
  // Runs on a record that passed its check, still under its file lock;
  // answers what the lookup returns.
  using UnderFileLock = std::function<CorvaxConfigItemPtr(const CorvaxConfigItemPtr&)>;

  CorvaxConfigItemPtr checkUnderFileLock(const std::string& resId, const std::string& taskId,
                                         CorvaxLoadMode mode, bool needValidate,
                                         const UnderFileLock& passed);
  void pinNewLock(const CorvaxConfigItemPtr& locked);
  std::shared_ptr<CorvaxDownloadStorageMediator> storage() const;

  std::shared_ptr<CorvaxConfigCache> config_cache_;
  std::shared_ptr<CorvaxParam> param_;
  std::shared_ptr<CorvaxAppInfo> app_info_;
  std::shared_ptr<CorvaxTaskConfigCache> task_cache_;
  std::shared_ptr<CorvaxResCleaner> cleaner_;
  std::shared_ptr<CorvaxLocalResValidator> validator_;
  std::shared_ptr<CorvaxResRefreshManager> refresh_manager_;
  std::shared_ptr<CorvaxSupersededVersions> superseded_;
};

#endif  // VANTRY_CORVAX_CORE_LOCAL_CORVAX_LOCAL_RES_MANAGER_H_
