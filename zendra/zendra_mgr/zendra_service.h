#ifndef ZENDRA_ZENDRA_MGR_ZENDRA_SERVICE_H_
#define ZENDRA_ZENDRA_MGR_ZENDRA_SERVICE_H_

#include <memory>
#include <string>

#include "platform/vantry_export.h"
#include "zendra/zendra_mgr/i_zendra_service.h"

namespace zendra {

class CallGate;
class ZendraManager;
class ZDListenerList;

// One configuration client. Create it, Init it once, use it from any thread,
// then Destroy it; nothing may be called after Destroy. The destructor
// destroys it too. Several services may live side by side; the log of the
// last one initialised receives every client's lines.
class VANTRY_API ZendraService : public IZendraService,
                                 public std::enable_shared_from_this<ZendraService> {
 public:
  static constexpr const char* kSDKVersion = "0.1.19";

  // Cheap; nothing is opened or started before Init.
  ZendraService();
  ~ZendraService() override;
  ZendraService(const ZendraService&) = delete;
  ZendraService& operator=(const ZendraService&) = delete;

  // config.sdk_version is replaced by kSDKVersion.
  bool Init(const std::string& db_root_path, const ZendraConfig& config,
            DependencyInjector injector) override;
  void Destroy() override;
  bool GetZendraDataByKey(const std::string& key, DataCallback callback) override;
  std::shared_ptr<ZendraData> SyncGetZendraDataByKey(const std::string& key) override;
  bool GetZendraAllDataMap(DataMapCallback callback) override;
  DataMap SyncGetZendraAllDataMap() override;
  bool RequestFullRemoteData(const StringMap& custom_properties, RequestCallback callback) override;
  bool RequestBatchRemoteDataByScene(int64_t scene_id, const StringMap& custom_properties,
                                     RequestCallback callback) override;
  bool RequestBatchRemoteDataByScenes(const std::vector<int64_t>& scene_ids,
                                      const StringMap& custom_properties,
                                      RequestCallback callback) override;
  bool RequestSingleRemoteDataByKey(const std::string& key, const StringMap& custom_properties,
                                    RequestCallback callback) override;
  bool RequestRemoteDataByKeys(const std::vector<std::string>& keys,
                               const StringMap& custom_properties,
                               RequestCallback callback) override;
  void AddDataChangeListener(std::shared_ptr<IDataChangeListener> listener) override;
  void RemoveDataChangeListener(std::shared_ptr<IDataChangeListener> listener) override;
  void AddLocalDataInitListener(std::shared_ptr<ILocalDataInitListener> listener) override;
  void RemoveLocalDataInitListener(std::shared_ptr<ILocalDataInitListener> listener) override;
  bool SwitchUserId(const std::string& user_id, CodeCallback callback) override;
  bool SwitchEnvironment(const std::string& environment, CodeCallback callback) override;
  void SetTabBizSettings(ZendraTabBizSettings settings) override;
  void SetUpdateInterval(int32_t seconds) override;
  std::string GetSDKVersion() override;

  // The flat interface's listener records for this service; not for C++
  // callers.
  const std::shared_ptr<ZDListenerList>& flat_listeners() const { return flat_listeners_; }

 private:
  // Null (a stopped client) in a child forked after this client was made,
  // with a line saying why: the client's threads are the parent's.
  std::shared_ptr<ZendraManager> Manager() const;

  std::shared_ptr<ZDListenerList> flat_listeners_;
  // The host's result, query and switch callbacks and its log pass through
  // it, so that Destroy can wait for those running on other threads; shared, since a
  // callback the library still holds may outlive this object.
  std::shared_ptr<CallGate> callbacks_;
  // Read and written only through std::atomic_load / atomic_exchange.
  std::shared_ptr<ZendraManager> manager_;
  const uint32_t generation_;
};

}  // namespace zendra

#endif  // ZENDRA_ZENDRA_MGR_ZENDRA_SERVICE_H_
