/*
 * Builds a hub's three naming strings from appId, the target's name and env. For appId "a" and env
 * "e", storageId is "a_<target name>_e".
 */
#include "corvax/core/model/corvax_app_info.h"

#include "corvax/core/Util/corvax_path_separator.h"

std::string CorvaxAppInfo::appDescription() const {
  return "appId=" + appId + "_target=" + corvaxTargetName(target) + "_env=" + env;
}

std::string CorvaxAppInfo::storageId() const {
  return appId + "_" + corvaxTargetName(target) + "_" + env;
}

std::string CorvaxAppInfo::relativeDirectory() const {
  return appId + kCorvaxPathSeparator + corvaxTargetName(target) + kCorvaxPathSeparator + env;
}
