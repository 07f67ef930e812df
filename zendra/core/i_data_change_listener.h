#ifndef ZENDRA_CORE_I_DATA_CHANGE_LISTENER_H_
#define ZENDRA_CORE_I_DATA_CHANGE_LISTENER_H_

#include <string>

#include "platform/vantry_export.h"
#include "zendra/core/zendra_data.h"

namespace zendra {

// Hears what a pull changed. Called on the thread that handled the answer,
// after the data store's lock is released, so a listener may query the
// client from inside a call.
class VANTRY_API IDataChangeListener {
 public:
  virtual ~IDataChangeListener() = default;
  virtual void OnDataAdd(std::string key, ZendraData value) = 0;
  virtual void OnDataChange(std::string key, ZendraData old_value, ZendraData new_value) = 0;
  virtual void OnDataDelete(std::string key) = 0;
  virtual void OnBizDataUpdate(const std::string& biz_data) = 0;
};

}  // namespace zendra

#endif  // ZENDRA_CORE_I_DATA_CHANGE_LISTENER_H_
