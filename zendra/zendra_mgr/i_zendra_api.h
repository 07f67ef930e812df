/*
 * Declares the narrower interface the manager offers the facade: lookups by key or of every stored
 * value, synchronous or through callbacks, and the remote pulls. It reuses the service's map and
 * callback types, so results pass between the two interfaces unchanged. Unlike the service, it
 * takes read callbacks by const reference and batch pulls only as a list of scene ids.
 */
#ifndef ZENDRA_ZENDRA_MGR_I_ZENDRA_API_H_
#define ZENDRA_ZENDRA_MGR_I_ZENDRA_API_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "zendra/zendra_mgr/i_zendra_service.h"

namespace zendra {

// What the manager does for the facade.
class IZendraAPI {
 public:
  using DataMap = IZendraService::DataMap;
  using StringMap = IZendraService::StringMap;
  using DataCallback = IZendraService::DataCallback;
  using DataMapCallback = IZendraService::DataMapCallback;
  using RequestCallback = IZendraService::RequestCallback;

  // Virtual so implementations can be deleted through this interface.
  virtual ~IZendraAPI() = default;
  virtual std::shared_ptr<ZendraData> SyncGetZendraDataByKey(const std::string& key) = 0;
  virtual bool GetZendraDataByKey(const std::string& key, const DataCallback& callback) = 0;
  virtual bool GetZendraAllDataMap(const DataMapCallback& callback) = 0;
  virtual DataMap SyncGetZendraAllDataMap() = 0;
  virtual bool RequestFullRemoteData(const StringMap& custom_properties,
                                     RequestCallback callback) = 0;
  // Same pull as the overload above, with an extra source value passed to the implementation.
  virtual bool RequestFullRemoteData(int32_t source, const StringMap& custom_properties,
                                     RequestCallback callback) = 0;
  virtual bool RequestBatchRemoteDataByScene(const std::vector<int64_t>& scene_ids,
                                             const StringMap& custom_properties,
                                             RequestCallback callback) = 0;
  virtual bool RequestRemoteDataByKeys(const std::vector<std::string>& keys,
                                       const StringMap& custom_properties,
                                       RequestCallback callback) = 0;
};

}  // namespace zendra

#endif  // ZENDRA_ZENDRA_MGR_I_ZENDRA_API_H_
