// Start-up clean of the hub directory.
#ifndef VANTRY_CORVAX_CORE_LOCAL_CORVAX_RES_CLEANER_H_
#define VANTRY_CORVAX_CORE_LOCAL_CORVAX_RES_CLEANER_H_

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "corvax/core/cache/corvax_config_cache.h"
#include "corvax/core/cache/corvax_task_config_cache.h"
#include "corvax/core/model/corvax_app_info.h"
#include "corvax/core/model/corvax_param.h"

// Keeps, of every latest record, its usable path, its downloaded file and that
// file's lock file; removes every other entry of the hub directory. Only the
// main process cleans in multi-process mode, and nobody cleans a layout a
// host injected. In multi-process mode a version that another process pins
// (a lock) or writes (a download, an unpacking) stays whole for a later
// clean.
class CorvaxResCleaner {
 public:
  CorvaxResCleaner(std::shared_ptr<CorvaxParam> param, std::shared_ptr<CorvaxAppInfo> appInfo,
                   std::shared_ptr<CorvaxConfigCache> configCache,
                   std::shared_ptr<CorvaxTaskConfigCache> taskCache);

  void clean();
  // Every entry directly inside the hub directory, as full paths.
  std::set<std::string> allFiles();

 private:
  // The entries of one version that no latest record uses, unless another
  // process uses the version; `listed` is the directory as found.
  void removeUnlessInUse(const std::string& slot, const std::vector<std::string>& entries,
                         const std::set<std::string>& listed);

  std::shared_ptr<CorvaxParam> param_;
  std::shared_ptr<CorvaxAppInfo> app_info_;
  std::shared_ptr<CorvaxConfigCache> config_cache_;
  std::shared_ptr<CorvaxTaskConfigCache> task_cache_;
};

#endif  // VANTRY_CORVAX_CORE_LOCAL_CORVAX_RES_CLEANER_H_
