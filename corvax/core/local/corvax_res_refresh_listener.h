// Told when resources are handed out and when their records change.
#ifndef VANTRY_CORVAX_CORE_LOCAL_CORVAX_RES_REFRESH_LISTENER_H_
#define VANTRY_CORVAX_CORE_LOCAL_CORVAX_RES_REFRESH_LISTENER_H_

#include <map>
#include <memory>
#include <string>

#include "corvax/core/model/corvax_config_item.h"
#include "corvax/core/model/corvax_model.h"
#include "platform/vantry_export.h"

class VANTRY_API CorvaxResRefreshListener {
 public:
  virtual ~CorvaxResRefreshListener() = default;
  // The first time this process hands the resource out.
  virtual void onResFirstLoaded(const std::string& resId,
                                const std::shared_ptr<CorvaxModel>& model) {
    (void)resId;
    (void)model;
  }
  // A later record of the resource differs from the one last announced.
  virtual void onResRefreshed(const std::string& resId, const std::shared_ptr<CorvaxModel>& model) {
    (void)resId;
    (void)model;
  }
  virtual void onResConfigInfoPullTypeAllFinished(
      const std::map<std::string, std::shared_ptr<CorvaxConfigItem>>& configs) {
    (void)configs;
  }
};

#endif  // VANTRY_CORVAX_CORE_LOCAL_CORVAX_RES_REFRESH_LISTENER_H_
