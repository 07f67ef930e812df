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

namespace zendra {

// The configuration client as an application sees it.
class VANTRY_API IZendraService {
 public:
  using DataMap = std::map<std::string, std::shared_ptr<ZendraData>>;
  using StringMap = std::map<std::string, std::string>;
  using DataCallback = std::function<void(int32_t code, std::shared_ptr<ZendraData> data)>;
  using DataMapCallback = std::function<void(int32_t code, DataMap data)>;
  using CodeCallback = std::function<void(int32_t code)>;
  // Code 0 on success, else the failure code; values are what the pull brought.
  using RequestCallback = std::function<void(int32_t code, int32_t interval,
                                             std::vector<std::shared_ptr<ZendraData>> values)>;

  virtual ~IZendraService() = default;
  virtual bool Init(const std::string& db_root_path, const ZendraConfig& config,
                    DependencyInjector injector) = 0;
  virtual void Destroy() = 0;
  virtual bool GetZendraDataByKey(const std::string& key, DataCallback callback) = 0;
  virtual std::shared_ptr<ZendraData> SyncGetZendraDataByKey(const std::string& key) = 0;
  virtual bool GetZendraAllDataMap(DataMapCallback callback) = 0;
  virtual DataMap SyncGetZendraAllDataMap() = 0;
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
  virtual void AddDataChangeListener(std::shared_ptr<IDataChangeListener> listener) = 0;
  virtual void RemoveDataChangeListener(std::shared_ptr<IDataChangeListener> listener) = 0;
  virtual void AddLocalDataInitListener(std::shared_ptr<ILocalDataInitListener> listener) = 0;
  virtual void RemoveLocalDataInitListener(std::shared_ptr<ILocalDataInitListener> listener) = 0;
  virtual bool SwitchUserId(const std::string& user_id, CodeCallback callback) = 0;
  virtual bool SwitchEnvironment(const std::string& environment, CodeCallback callback) = 0;
  virtual void SetTabBizSettings(ZendraTabBizSettings settings) = 0;
  virtual void SetUpdateInterval(int32_t seconds) = 0;
  virtual std::string GetSDKVersion() = 0;
};

}  // namespace zendra

#endif  // ZENDRA_ZENDRA_MGR_I_ZENDRA_SERVICE_H_
