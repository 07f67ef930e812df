/*
 * Declares the abstract client core and its factory. A caller builds one with CreateZendra, and
 * nothing runs until Init is called. Reads come in two forms: a synchronous one that returns the
 * value, and one that hands a status code and the value to a std::function. Server pulls come in
 * pairs, one taking a source and custom properties and one without them. Pull listeners are held
 * as weak_ptr, so the core never keeps them alive.
 */
#ifndef ZENDRA_CORE_I_ZENDRA_H_
#define ZENDRA_CORE_I_ZENDRA_H_

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "zendra/core/dependency_injector.h"
#include "zendra/core/i_data_change_listener.h"
#include "zendra/core/i_local_data_init_listener.h"
#include "zendra/core/internal/net/i_request_batch_result_listener.h"
#include "zendra/core/internal/net/i_request_full_result_listener.h"
#include "zendra/core/internal/net/i_request_single_result_listener.h"
#include "zendra/core/zendra_config.h"
#include "zendra/core/zendra_data.h"

namespace zendra {

// The client core: live settings, the data store and the request manager of
// the current configuration space.
class IZendra {
 public:
  using DataMap = std::map<std::string, std::shared_ptr<ZendraData>>;
  using StringMap = std::map<std::string, std::string>;
  using DataCallback = std::function<void(int32_t, std::shared_ptr<ZendraData>)>;
  using DataMapCallback = std::function<void(int32_t, DataMap)>;
  using CodeCallback = std::function<void(int32_t)>;

  virtual ~IZendra() = default;
  // Must come before the other calls; null members of the injector are given their defaults here.
  virtual bool Init() = 0;
  virtual void Destroy() = 0;
  // Returns the injector by value; copying its shared_ptr members shares ownership with the core.
  virtual DependencyInjector GetDependencyInjector() = 0;
  virtual std::shared_ptr<ZendraData> SyncGetZendraDataByKey(const std::string& key) = 0;
  // The bool reports whether the lookup was started; the value arrives through the callback
  // together with an int32_t code.
  virtual bool GetZendraDataByKey(const std::string& key, const DataCallback& callback) = 0;
  virtual DataMap SyncGetZendraAllDataMap() = 0;
  virtual bool GetZendraAllDataMap(const DataMapCallback& callback) = 0;
  virtual bool RequestFullRemoteData(int32_t source, StringMap custom_properties,
                                     std::weak_ptr<IRequestFullResultListener> listener) = 0;
  virtual bool RequestFullRemoteData(std::weak_ptr<IRequestFullResultListener> listener) = 0;
  virtual bool RequestBatchRemoteDataByScene(
      const std::vector<int64_t>& scene_ids, StringMap custom_properties,
      std::weak_ptr<IRequestBatchResultListener> listener) = 0;
  virtual bool RequestBatchRemoteDataByScene(
      const std::vector<int64_t>& scene_ids,
      std::weak_ptr<IRequestBatchResultListener> listener) = 0;
  virtual bool RequestRemoteDataByKeys(const std::vector<std::string>& keys,
                                       StringMap custom_properties,
                                       std::weak_ptr<IRequestSingleResultListener> listener) = 0;
  virtual bool RequestRemoteDataByKeys(const std::vector<std::string>& keys,
                                       std::weak_ptr<IRequestSingleResultListener> listener) = 0;
  // Takes a raw pointer, so ownership stays with the caller.
  virtual void AddDataChangeListener(IDataChangeListener* listener) = 0;
  virtual void RemoveDataChangeListener(IDataChangeListener* listener) = 0;
  // Shares ownership of the listener, unlike AddDataChangeListener's raw pointer.
  virtual void AddLocalDataInitListener(std::shared_ptr<ILocalDataInitListener> listener) = 0;
  virtual void RemoveLocalDataInitListener(std::shared_ptr<ILocalDataInitListener> listener) = 0;
  // Each switch reports its outcome as an int32_t code through the callback.
  virtual bool SwitchUserId(const std::string& user_id, const CodeCallback& callback) = 0;
  virtual bool SwitchEnvironment(const std::string& environment, const CodeCallback& callback) = 0;
  virtual bool SwitchHostEnvironment(int32_t host_environment, const CodeCallback& callback) = 0;
  virtual void SetUpdateInterval(int32_t seconds) = 0;
  virtual void SetCustomProperties(StringMap properties) = 0;
  virtual StringMap GetCustomProperties() = 0;
  virtual void SetTabBizSettings(ZendraTabBizSettings settings) = 0;
};

// A core for `config`; a system id of 0 becomes 10001. Nothing runs until Init.
std::shared_ptr<IZendra> CreateZendra(ZendraConfig config, DependencyInjector injector);

}  // namespace zendra

#endif  // ZENDRA_CORE_I_ZENDRA_H_
