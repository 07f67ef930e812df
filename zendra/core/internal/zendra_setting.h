#ifndef ZENDRA_CORE_INTERNAL_ZENDRA_SETTING_H_
#define ZENDRA_CORE_INTERNAL_ZENDRA_SETTING_H_

#include <cstdint>
#include <map>
#include <string>

#include "platform/mutex.h"
#include "platform/thread_annotations.h"
#include "zendra/core/zendra_config.h"

namespace zendra {

// The live settings shared by the core, the data store and every request.
// Its lock is a leaf: taken for one field at a time, never across a call.
class ZendraSetting {
 public:
  explicit ZendraSetting(ZendraConfig config);

  ZendraConfig Snapshot() const;

  std::string GetAppId() const;
  int32_t GetSystemId() const;
  int32_t GetTarget() const;
  std::string GetLogicEnvironment() const;
  std::string GetUserId() const;
  int32_t GetHostEnvironment() const;
  int32_t GetUpdateInterval() const;
  std::map<std::string, std::string> GetCustomProperties() const;
  ZendraTabBizSettings GetTabBizSettings() const;
  bool IsFixedKey(const std::string& key) const;

  void SetLogicEnvironment(const std::string& environment);
  void SetUserId(const std::string& user_id);
  void SetHostEnvironment(int32_t host_environment);
  void SetUpdateInterval(int32_t seconds);
  void SetCustomProperties(std::map<std::string, std::string> properties);
  void SetTabBizSettings(ZendraTabBizSettings settings);

 private:
  mutable platform::SharedMutex mutex_;
  ZendraConfig config_ GUARDED_BY(mutex_);
};

}  // namespace zendra

#endif  // ZENDRA_CORE_INTERNAL_ZENDRA_SETTING_H_
