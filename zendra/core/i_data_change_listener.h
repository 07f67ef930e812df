#ifndef ZENDRA_CORE_I_DATA_CHANGE_LISTENER_H_
#define ZENDRA_CORE_I_DATA_CHANGE_LISTENER_H_

#include <string>

#include "platform/vantry_export.h"
#include "zendra/core/zendra_data.h"

namespace zendra {

// Hears what a pull changed. Called on the thread that handled the answer,
// after the data store's lock is released, so a listener may query the
// client from inside a call.
// Arguments are copies the listener may keep.
class VANTRY_API IDataChangeListener {
 public:
  virtual ~IDataChangeListener() = default;
  // A key the store did not hold.
  virtual void OnDataAdd(std::string key, ZendraData value) = 0;
  virtual void OnDataChange(std::string key, ZendraData old_value, ZendraData new_value) = 0;
  // The server removed the key. A fixed key already read is reported
  // neither here nor in OnDataChange.
  virtual void OnDataDelete(std::string key) = 0;
  // Once per answered pull, after the key events: the experiment business
  // data as the server sent it.
  virtual void OnBizDataUpdate(const std::string& biz_data) = 0;
};

}  // namespace zendra

#endif  // ZENDRA_CORE_I_DATA_CHANGE_LISTENER_H_
