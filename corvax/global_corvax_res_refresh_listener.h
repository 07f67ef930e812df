/*
 * Declares the listener that passes a hub's first loads, refreshes and finished full pulls on to
 * the flat interface's callbacks.
 */
#ifndef CORVAX_GLOBAL_CORVAX_RES_REFRESH_LISTENER_H_
#define CORVAX_GLOBAL_CORVAX_RES_REFRESH_LISTENER_H_

#include <map>
#include <memory>
#include <string>
#include <utility>

#include "corvax/core/local/corvax_res_refresh_listener.h"

// Hands a hub's notifications to the functions set through the flat
// interface.
class GlobalCorvaxResRefreshListener : public CorvaxResRefreshListener {
 public:
  // The prefix starts each line this listener sends to the host's log function.
  explicit GlobalCorvaxResRefreshListener(std::string logPrefix)
      : logPrefix_(std::move(logPrefix)) {}

  void onResFirstLoaded(const std::string& resId,
                        const std::shared_ptr<CorvaxModel>& model) override;
  void onResRefreshed(const std::string& resId, const std::shared_ptr<CorvaxModel>& model) override;
  void onResConfigInfoPullTypeAllFinished(
      const std::map<std::string, std::shared_ptr<CorvaxConfigItem>>& configs) override;

 private:
  std::string logPrefix_;
};

#endif  // CORVAX_GLOBAL_CORVAX_RES_REFRESH_LISTENER_H_
