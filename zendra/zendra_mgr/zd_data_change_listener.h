#ifndef ZENDRA_ZENDRA_MGR_ZD_DATA_CHANGE_LISTENER_H_
#define ZENDRA_ZENDRA_MGR_ZD_DATA_CHANGE_LISTENER_H_

#include <memory>
#include <string>

#include "zendra/core/i_data_change_listener.h"
#include "zendra/zendra_mgr/zd_listener_list.h"

namespace zendra {

// Fans data events out to a service's flat listener records, each call with
// fresh records that the receiver owns.
class ZDDataChangeListener : public IDataChangeListener {
 public:
  explicit ZDDataChangeListener(std::shared_ptr<ZDListenerList> list) : list_(std::move(list)) {}

  void OnDataAdd(std::string key, ZendraData value) override;
  void OnDataChange(std::string key, ZendraData old_value, ZendraData new_value) override;
  void OnDataDelete(std::string key) override;
  void OnBizDataUpdate(const std::string& biz_data) override;

 private:
  std::shared_ptr<ZDListenerList> list_;
};

}  // namespace zendra

#endif  // ZENDRA_ZENDRA_MGR_ZD_DATA_CHANGE_LISTENER_H_
