#ifndef CORVAX_CORE_MODEL_CORVAX_APP_INFO_H_
#define CORVAX_CORE_MODEL_CORVAX_APP_INFO_H_

#include <memory>
#include <string>

#include "corvax/core/model/corvax_extra_param.h"
#include "corvax/core/model/corvax_target.h"
#include "platform/vantry_export.h"

// Identity of one hub; the derived texts name its stores and directories.
struct VANTRY_API CorvaxAppInfo {
  std::string appId;
  std::string appKey;
  CorvaxTarget target = CorvaxTargetApp;
  std::string env;
  std::shared_ptr<CorvaxExtraParam> extraParam;

  std::string appDescription() const;
  std::string storageId() const;
  // Uses the native separator between the three names.
  std::string relativeDirectory() const;
};

#endif  // CORVAX_CORE_MODEL_CORVAX_APP_INFO_H_
