/*
 * Declares the adapter that forwards the end of a local data load, with its result code, to every
 * flat listener record of the service that set the matching callback.
 */
#ifndef ZENDRA_ZENDRA_MGR_ZD_LOCAL_DATA_INIT_LISTENER_H_
#define ZENDRA_ZENDRA_MGR_ZD_LOCAL_DATA_INIT_LISTENER_H_

#include <memory>

#include "zendra/core/i_local_data_init_listener.h"
#include "zendra/zendra_mgr/zd_listener_list.h"

namespace zendra {

// Tells a service's flat listener records that local data finished loading.
class ZDLocalDataInitListener : public ILocalDataInitListener {
 public:
  explicit ZDLocalDataInitListener(std::shared_ptr<ZDListenerList> list) : list_(std::move(list)) {}

  // The code is captured by value, and each record is called with its own user data; records
  // without this callback are skipped.
  void OnLocalDataInitComplete(int32_t code) override {
    list_->ForEach([code](const ZDEventListener& record) {
      if (record.on_local_data_init_complete != nullptr) {
        record.on_local_data_init_complete(code, record.local_data_init_user_data);
      }
    });
  }

 private:
  std::shared_ptr<ZDListenerList> list_;
};

}  // namespace zendra

#endif  // ZENDRA_ZENDRA_MGR_ZD_LOCAL_DATA_INIT_LISTENER_H_
