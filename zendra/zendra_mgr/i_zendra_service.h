#ifndef ZENDRA_ZENDRA_MGR_I_ZENDRA_SERVICE_H_
#define ZENDRA_ZENDRA_MGR_I_ZENDRA_SERVICE_H_

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/vantry_export.h"
#include "zendra/core/dependency_injector.h"
#include "zendra/core/i_data_change_listener.h"
#include "zendra/core/i_local_data_init_listener.h"
#include "zendra/core/zendra_config.h"
#include "zendra/core/zendra_data.h"
#include "zendra/core/zendra_result_code.h"

namespace zendra {

// The configuration client as an application sees it. The codes passed to
// callbacks are the ZendraResultCode values (zendra_result_code.h).
class VANTRY_API IZendraService {
 public:
  // Keyed by configuration key; each value is the caller's own copy.
  using DataMap = std::map<std::string, std::shared_ptr<ZendraData>>;
  using StringMap = std::map<std::string, std::string>;
  using DataCallback = std::function<void(int32_t code, std::shared_ptr<ZendraData> data)>;
  using DataMapCallback = std::function<void(int32_t code, DataMap data)>;
  using CodeCallback = std::function<void(int32_t code)>;
  // Code 0 on success, else the failure code; values are what the pull brought.
  using RequestCallback = std::function<void(int32_t code, int32_t interval,
                                             std::vector<std::shared_ptr<ZendraData>> values)>;

  virtual ~IZendraService() = default;
  // Opens the configuration space under db_root_path (loading its stored
  // values on the calling thread) and connects to the server. Null members
  // of the injector get the defaults. Bit 0 of config.startup_flags pulls
  // everything right away, bit 1 starts the periodic refresh. False when
  // the store could not be opened; call once.
  virtual bool Init(const std::string& db_root_path, const ZendraConfig& config,
                    DependencyInjector injector) = 0;
  // Stops the refresh thread and closes the store before returning. Results
  // of requests still in flight are dropped. Waits for callbacks and lines
  // to the injected log running on other threads, unless called from inside
  // one; the log hears nothing after. Nothing may be called after.
  virtual void Destroy() = 0;
  // Calls back at once on the calling thread with (0, value) or (104, null);
  // an empty key, an empty callback or an uninitialised client gets no
  // call. The return value carries no meaning; watch the callback.
  virtual bool GetZendraDataByKey(const std::string& key, DataCallback callback) = 0;
  // A copy of the stored value; null when absent, the key is empty or the
  // client is not initialised.
  virtual std::shared_ptr<ZendraData> SyncGetZendraDataByKey(const std::string& key) = 0;
  // Calls back at once on the calling thread with every stored value.
  virtual bool GetZendraAllDataMap(DataMapCallback callback) = 0;
  virtual DataMap SyncGetZendraAllDataMap() = 0;
  // The Request* calls ask the server; custom_properties travel with the
  // request, and a full pull also keeps them for later periodic pulls. The
  // callback (may be empty) runs once on the network thread, after the
  // store is updated and data-change listeners have heard. They return true
  // even when refused (not initialised, empty key list); a refused request
  // is logged and its callback never runs.
  virtual bool RequestFullRemoteData(const StringMap& custom_properties,
                                     RequestCallback callback) = 0;
  virtual bool RequestBatchRemoteDataByScene(int64_t scene_id, const StringMap& custom_properties,
                                             RequestCallback callback) = 0;
  virtual bool RequestBatchRemoteDataByScenes(const std::vector<int64_t>& scene_ids,
                                              const StringMap& custom_properties,
                                              RequestCallback callback) = 0;
  virtual bool RequestSingleRemoteDataByKey(const std::string& key,
                                            const StringMap& custom_properties,
                                            RequestCallback callback) = 0;
  virtual bool RequestRemoteDataByKeys(const std::vector<std::string>& keys,
                                       const StringMap& custom_properties,
                                       RequestCallback callback) = 0;
  // The service keeps the listener until it is removed. Null is ignored;
  // adding twice delivers each event twice. Removing drops every entry.
  virtual void AddDataChangeListener(std::shared_ptr<IDataChangeListener> listener) = 0;
  virtual void RemoveDataChangeListener(std::shared_ptr<IDataChangeListener> listener) = 0;
  // Only after a successful Init. Hears each load of a configuration space;
  // when the current one is already loaded it is called at once on the
  // calling thread.
  virtual void AddLocalDataInitListener(std::shared_ptr<ILocalDataInitListener> listener) = 0;
  virtual void RemoveLocalDataInitListener(std::shared_ptr<ILocalDataInitListener> listener) = 0;
  // Switch to another user's or logical environment's configuration space
  // and load its stored values; an empty user id means "default_user".
  // Queued requests are dropped. The callback (may be empty) gets 0 on the
  // calling thread. False, without a callback, when not initialised.
  virtual bool SwitchUserId(const std::string& user_id, CodeCallback callback) = 0;
  virtual bool SwitchEnvironment(const std::string& environment, CodeCallback callback) = 0;
  // Used by pulls sent after the call.
  virtual void SetTabBizSettings(ZendraTabBizSettings settings) = 0;
  // Restarts the periodic full pull with this period; zero or less stops it.
  virtual void SetUpdateInterval(int32_t seconds) = 0;
  // The library's version, also sent with every pull.
  virtual std::string GetSDKVersion() = 0;
};

}  // namespace zendra

#endif  // ZENDRA_ZENDRA_MGR_I_ZENDRA_SERVICE_H_
