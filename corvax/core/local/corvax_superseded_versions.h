// Removes versions that a newer one replaced as soon as nothing holds them
// any more (CorvaxParam::removeSupersededVersions), rather than at the next
// start-up clean.
#ifndef VANTRY_CORVAX_CORE_LOCAL_CORVAX_SUPERSEDED_VERSIONS_H_
#define VANTRY_CORVAX_CORE_LOCAL_CORVAX_SUPERSEDED_VERSIONS_H_

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "corvax/core/cache/corvax_config_cache.h"
#include "corvax/core/cache/corvax_task_config_cache.h"
#include "corvax/core/local/corvax_version_pin.h"
#include "corvax/core/model/corvax_app_info.h"
#include "corvax/core/model/corvax_config_item.h"
#include "corvax/core/model/corvax_param.h"
#include "platform/mutex.h"
#include "platform/thread_annotations.h"

// A retired version goes once it is neither the latest again, nor locked,
// nor being loaded here, nor pinned by another process, nor kept by a task
// record. What cannot go yet is tried again when a lock ends, a load of the
// resource ends, or another process changes the records. Removal does
// nothing when the setting is off or a host lays out the files itself.
// Pins are taken in multiProcess whatever the setting: the start-up clean of
// a main process asks them too.
class CorvaxSupersededVersions {
 public:
  CorvaxSupersededVersions(std::shared_ptr<CorvaxParam> param,
                           std::shared_ptr<CorvaxAppInfo> appInfo,
                           std::shared_ptr<CorvaxConfigCache> configCache,
                           std::shared_ptr<CorvaxTaskConfigCache> taskCache);

  bool enabled() const { return enabled_; }

  // The record left the latest slot.
  void retire(const CorvaxConfigItemPtr& item);
  // Holds the locked version against removal by other processes. Taken
  // under the lock file of the version's downloaded file, so that no remover
  // takes the files between the caller's check and the pin.
  void pin(const CorvaxConfigItemPtr& locked);
  void unpin(const std::string& resId);
  void unpinAll();
  void loadStarted(const std::string& resId);
  void loadEnded(const std::string& resId);
  // Removes the retired versions of resId that nothing holds now.
  void sweep(const std::string& resId);

 private:
  bool mayGo(const CorvaxConfigItem& item) const;
  // False when a check or an unpacking of the files runs somewhere, another
  // process pins the version, or something of it could not be removed.
  bool remove(const CorvaxConfigItem& item) const;
  // "<id>_<version>": the unpacked files, or nothing but an empty folder
  // beside a single file.
  std::string versionFolder(const CorvaxConfigItem& item) const;

  const bool enabled_;
  const bool pinning_;
  std::shared_ptr<CorvaxParam> param_;
  std::shared_ptr<CorvaxAppInfo> app_info_;
  std::shared_ptr<CorvaxConfigCache> config_cache_;
  std::shared_ptr<CorvaxTaskConfigCache> task_cache_;

  platform::Mutex mutex_;
  std::map<std::string, std::vector<CorvaxConfigItemPtr>> retired_ GUARDED_BY(mutex_);
  std::map<std::string, int> loading_ GUARDED_BY(mutex_);
  std::map<std::string, std::unique_ptr<CorvaxVersionPin>> pins_ GUARDED_BY(mutex_);
};

#endif  // VANTRY_CORVAX_CORE_LOCAL_CORVAX_SUPERSEDED_VERSIONS_H_
