#ifndef CORVAX_CORE_CONFIG_FETCH_CORVAX_DATA_CHANGE_LISTENER_H_
#define CORVAX_CORE_CONFIG_FETCH_CORVAX_DATA_CHANGE_LISTENER_H_

#include <string>

#include "zendra/core/i_data_change_listener.h"

// Only writes what changed to the hub's log; configuration changes reach the
// hub through its next request or lookup.
class CorvaxDataChangeListener : public zendra::IDataChangeListener {
 public:
  void OnDataAdd(std::string key, zendra::ZendraData value) override;
  void OnDataChange(std::string key, zendra::ZendraData old_value,
                    zendra::ZendraData new_value) override;
  void OnDataDelete(std::string key) override;
  void OnBizDataUpdate(const std::string& biz_data) override;

  // The value text with the key of an encrypted file masked, fit for a log.
  static std::string loggableValue(const std::string& value);
  // Any log text with the whole value of every "secretKey" member masked, as
  // read by a JSON parser (escaped names, quotes inside the value, items
  // carried as text inside another document such as the client's decrypted
  // answer). A document that changed is written back compactly; text that is
  // no JSON and might hold the key is withheld.
  static std::string loggableLine(const std::string& line);
};

#endif  // CORVAX_CORE_CONFIG_FETCH_CORVAX_DATA_CHANGE_LISTENER_H_
