#include "corvax/core/local/corvax_res_cleaner.h"

#include <utility>
#include <vector>

#include "corvax/core/Util/corvax_file_helper.h"
#include "corvax/core/Util/corvax_path_separator.h"
#include "corvax/core/Util/corvax_unpack_marker.h"
#include "corvax/core/log/corvax_log.h"
#include "corvax/core/mediator/corvax_mediator_center.h"
#include "platform/directory_listing.h"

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
  for (const std::string& path : all) {
    if (keep.count(path) != 0) continue;
    CorvaxFileHelper::removeFileAtPath(path);
    corvaxWriteLog(ZOLTLogLevel::Warn, __FILE__, 31, "CorvaxResCleaner::clean",
                   "cold launch remove file at paths:" + path);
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
