/*
 * Turns each data event into calls on every flat listener record that has the matching callback
 * set. Add and change events hand over freshly allocated records, one per receiving listener; the
 * receiver must release them with ZDData_Free, and they are null if memory runs out. Delete and
 * business-data events pass only text pointers borrowed for the duration of the call.
 */
#include "zendra/zendra_mgr/zd_data_change_listener.h"

#include "zendra/zendra_mgr/zd_conversions.h"

namespace zendra {

void ZDDataChangeListener::OnDataAdd(std::string key, ZendraData value) {
  list_->ForEach([&](const ZDEventListener& record) {
    if (record.on_data_add != nullptr) {
      record.on_data_add(key.c_str(), NewZDData(value), record.data_add_user_data);
    }
  });
}

void ZDDataChangeListener::OnDataChange(std::string key, ZendraData old_value,
                                        ZendraData new_value) {
  list_->ForEach([&](const ZDEventListener& record) {
    if (record.on_data_change != nullptr) {
      record.on_data_change(key.c_str(), NewZDData(old_value), NewZDData(new_value),
                            record.data_change_user_data);
    }
  });
}

void ZDDataChangeListener::OnDataDelete(std::string key) {
  list_->ForEach([&](const ZDEventListener& record) {
    if (record.on_data_delete != nullptr) {
      record.on_data_delete(key.c_str(), record.data_delete_user_data);
    }
  });
}

void ZDDataChangeListener::OnBizDataUpdate(const std::string& biz_data) {
  list_->ForEach([&](const ZDEventListener& record) {
    if (record.on_biz_data_update != nullptr) {
      record.on_biz_data_update(biz_data.c_str(), record.biz_data_update_user_data);
    }
  });
}

}  // namespace zendra
