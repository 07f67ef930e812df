/*
 * Implements the flat C interface over ZendraService. A handle is the service object's own
 * pointer. Each entry point checks for a null handle, converts flat arguments with the conversion
 * helpers, and wraps C callbacks and their user data in std::function adapters. Results leave as
 * fresh malloc'ed records that the caller frees. Flat event listeners are collected in the
 * service's listener list, which two adapter objects read from; both are registered with the
 * service when the first listener is added.
 */
#include "zendra/zendra_mgr/zd_service.h"

#include <memory>
#include <string>

#include "zendra/core/internal/request_failure_scope.h"
#include "zendra/core/log_impl.h"
#include "zendra/core/zendra_result_code.h"
#include "zendra/zendra_mgr/zd_conversions.h"
#include "zendra/zendra_mgr/zd_data_change_listener.h"
#include "zendra/zendra_mgr/zd_listener_list.h"
#include "zendra/zendra_mgr/zd_local_data_init_listener.h"
#include "zendra/zendra_mgr/zendra_service.h"

namespace {

// The C constants and the C++ enumeration name the same numbers.
static_assert(ZD_RESULT_OK == zendra::kZendraOk &&
                  ZD_RESULT_ENVIRONMENT_CHANGED == zendra::kZendraEnvironmentChanged &&
                  ZD_RESULT_USER_CHANGED == zendra::kZendraUserChanged &&
                  ZD_RESULT_NOT_FOUND == zendra::kZendraNotFound &&
                  ZD_RESULT_CLIENT_STOPPED == zendra::kZendraClientStopped &&
                  ZD_RESULT_NETWORK_FAILURE == zendra::kZendraNetworkFailure &&
                  ZD_RESULT_EMPTY_ANSWER == zendra::kZendraEmptyAnswer &&
                  ZD_RESULT_UNDECODABLE_ANSWER == zendra::kZendraUndecodableAnswer &&
                  ZD_RESULT_STORAGE_FAILURE == zendra::kZendraStorageFailure &&
                  ZD_RESULT_KEY_NOT_ENCRYPTED == zendra::kZendraKeyNotEncrypted,
              "ZD_RESULT_* and ZendraResultCode differ");
// These checks let the functions below cast a C result or failure value straight to its C++
// counterpart and back.
static_assert(ZD_FAILURE_NONE == static_cast<int32_t>(zendra::FailureKind::kNone) &&
                  ZD_FAILURE_TLS == static_cast<int32_t>(zendra::FailureKind::kTls) &&
                  ZD_FAILURE_CONNECT == static_cast<int32_t>(zendra::FailureKind::kConnect) &&
                  ZD_FAILURE_TIMEOUT == static_cast<int32_t>(zendra::FailureKind::kTimeout) &&
                  ZD_FAILURE_HTTP_STATUS ==
                      static_cast<int32_t>(zendra::FailureKind::kHttpStatus) &&
                  ZD_FAILURE_SERVER_CODE ==
                      static_cast<int32_t>(zendra::FailureKind::kServerCode) &&
                  ZD_FAILURE_DECODE == static_cast<int32_t>(zendra::FailureKind::kDecode) &&
                  ZD_FAILURE_DECRYPT == static_cast<int32_t>(zendra::FailureKind::kDecrypt) &&
                  ZD_FAILURE_STOPPED == static_cast<int32_t>(zendra::FailureKind::kStopped) &&
                  ZD_FAILURE_TOO_LARGE == static_cast<int32_t>(zendra::FailureKind::kTooLarge) &&
                  ZD_FAILURE_OTHER == static_cast<int32_t>(zendra::FailureKind::kOther),
              "ZD_FAILURE_* and FailureKind differ");

// A plain reinterpretation: a null handle gives a null object, which is why every entry point
// tests the handle first.
zendra::ZendraService* ServiceOf(ZDServiceHandle handle) {
  return reinterpret_cast<zendra::ZendraService*>(handle);
}

zendra::IZendraService::RequestCallback RequestAdapter(void* user_data,
                                                       ZDRequestCallback callback) {
  // A null C callback becomes an empty function, which the service treats as no callback. The
  // values vector is dropped, so C callers learn only the code and interval.
  if (callback == nullptr) return nullptr;
  return [user_data, callback](int32_t code, int32_t interval,
                               const std::vector<std::shared_ptr<zendra::ZendraData>>&) {
    callback(code, interval, user_data);
  };
}

}  // namespace

extern "C" {

const char* ZDResultCode_Name(int32_t code) {
  return zendra::ZendraResultCodeName(code);
}

void ZDRequestFailure_Current(ZDRequestFailure* failure) {
  if (failure == nullptr) return;
  const zendra::RequestFailure* cause = zendra::InForceRequestFailure();
  failure->kind = cause != nullptr ? static_cast<int32_t>(cause->kind) : ZD_FAILURE_NONE;
  failure->detail = cause != nullptr ? cause->detail : 0;
  // The text is borrowed from the failure in force, not copied; when none is in force every field
  // reads as no failure, with empty text.
  failure->text = cause != nullptr ? cause->text.c_str() : "";
}

const char* ZDFailureKind_Name(int32_t kind) {
  return zendra::FailureKindName(static_cast<zendra::FailureKind>(kind));
}

void ZDConfig_Init(ZDConfig* config) {
  if (config == nullptr) return;
  // Static storage keeps logic_environment pointing at a valid empty string after this function
  // returns.
  static const char kEmpty[] = "";
  *config = ZDConfig{};
  config->logic_environment = kEmpty;
  config->system_id = 10013;
  config->target = 0;
  config->startup_flags = 0;
  config->update_interval = 14400;
  config->platform = 13;
  // Nested settings start zeroed through their own initializer, so every JSON pointer is null.
  ZDTabBizSettings_Init(&config->tab_biz_settings);
  config->host_environment = 0;
}

void ZDTabBizSettings_Init(ZDTabBizSettings* settings) {
  if (settings == nullptr) return;
  *settings = ZDTabBizSettings{};
}

ZDServiceHandle ZDService_Create(void) {
  return reinterpret_cast<ZDServiceHandle>(new zendra::ZendraService());
}

// Destroy runs before delete, so the service stops its threads and closes its store while the
// object is still alive.
void ZDService_Destroy(ZDServiceHandle service) {
  if (service == nullptr) return;
  zendra::ZendraService* object = ServiceOf(service);
  object->Destroy();
  delete object;
}

bool ZDService_Init(ZDServiceHandle service, const char* db_root_path, const ZDConfig* config,
                    void* log_user_data, ZDLogCallback log_callback) {
  // A null database path is allowed and becomes an empty string; a null config refuses the call.
  if (service == nullptr || config == nullptr) return false;
  auto log = std::make_shared<zendra::LogImpl>();
  // The level is set to trace so every line reaches the host's callback, leaving any filtering to
  // the host.
  log->SetLogLevel(zendra::kLogTrace);
  if (log_callback != nullptr) {
    // The line text is valid only during the callback.
    log->SetLevelLogSink([log_user_data, log_callback](int32_t level, const std::string& line) {
      log_callback(level, line.c_str(), log_user_data);
    });
  }
  zendra::DependencyInjector injector;
  injector.log = log;
  return ServiceOf(service)->Init(zendra::TextOrEmpty(db_root_path),
                                  zendra::ConfigFromFlat(*config), injector);
}

// Built once, on the first call, from whichever handle comes first (or from the built-in constant
// when that handle is null); later calls return the same text whatever handle they pass.
const char* ZDService_GetSDKVersion(ZDServiceHandle service) {
  // Never destroyed: the pointer handed out stays valid through exit.
  static const std::string* const version = new std::string(
      ServiceOf(service) != nullptr ? ServiceOf(service)->GetSDKVersion()
                                    : std::string(zendra::ZendraService::kSDKVersion));
  return version->c_str();
}

void ZDService_AddEventListener(ZDServiceHandle service, ZDEventListener* listener) {
  if (service == nullptr || listener == nullptr) return;
  zendra::ZendraService* object = ServiceOf(service);
  // The list stores the caller's pointer, not a copy, so the record must stay alive until it is
  // removed.
  const auto& list = object->flat_listeners();
  list->Add(listener);
  // ClaimAdapters succeeds only once per list, so the two adapters are registered with the service
  // for the first listener only, even after the list has been emptied and refilled.
  if (list->ClaimAdapters()) {
    object->AddDataChangeListener(std::make_shared<zendra::ZDDataChangeListener>(list));
    object->AddLocalDataInitListener(std::make_shared<zendra::ZDLocalDataInitListener>(list));
  }
}

void ZDService_RemoveEventListener(ZDServiceHandle service, ZDEventListener* listener) {
  if (service == nullptr || listener == nullptr) return;
  ServiceOf(service)->flat_listeners()->Remove(listener);
}

bool ZDService_GetZendraDataByKey(ZDServiceHandle service, const char* key, void* user_data,
                                  ZDDataCallback callback) {
  // Every path returns true, so the result tells the caller nothing; a null handle gives no
  // callback at all.
  if (service == nullptr) return true;
  zendra::IZendraService::DataCallback adapter;
  if (callback != nullptr) {
    adapter = [user_data, callback](int32_t code, const std::shared_ptr<zendra::ZendraData>& data) {
      // Each callback receives a fresh record it must free with ZDData_Free; a missing value
      // arrives as null.
      callback(code, data ? zendra::NewZDData(*data) : nullptr, user_data);
    };
  }
  ServiceOf(service)->GetZendraDataByKey(zendra::TextOrEmpty(key), adapter);
  return true;
}

ZDData* ZDService_SyncGetZendraDataByKey(ZDServiceHandle service, const char* key) {
  if (service == nullptr) return nullptr;
  auto data = ServiceOf(service)->SyncGetZendraDataByKey(zendra::TextOrEmpty(key));
  // The caller frees the result with ZDData_Free; null means the service found nothing, the handle
  // was null or memory ran out.
  return data ? zendra::NewZDData(*data) : nullptr;
}

bool ZDService_GetZendraAllDataMap(ZDServiceHandle service, void* user_data,
                                   ZDDataMapCallback callback) {
  if (service == nullptr) return true;
  zendra::IZendraService::DataMapCallback adapter;
  if (callback != nullptr) {
    adapter = [user_data, callback](int32_t code, const zendra::IZendraService::DataMap& data) {
      // The map arrives as a fresh ZDDataMap owned by the callback and freed with ZDDataMap_Free;
      // it is null only if memory runs out.
      callback(code, zendra::NewZDDataMap(data), user_data);
    };
  }
  ServiceOf(service)->GetZendraAllDataMap(adapter);
  return true;
}

ZDDataMap* ZDService_SyncGetZendraAllDataMap(ZDServiceHandle service) {
  // A null handle still yields an empty map, not null unless memory runs out, so callers can free
  // the result the same way.
  if (service == nullptr) return zendra::NewZDDataMap({});
  return zendra::NewZDDataMap(ServiceOf(service)->SyncGetZendraAllDataMap());
}

bool ZDService_RequestFullRemoteData(ZDServiceHandle service, const char* custom_properties_json,
                                     void* user_data, ZDRequestCallback callback) {
  if (service == nullptr) return true;
  // Custom properties arrive as JSON text; bad or null text sends the request with no properties.
  ServiceOf(service)->RequestFullRemoteData(zendra::StringMapFromJson(custom_properties_json),
                                            RequestAdapter(user_data, callback));
  return true;
}

bool ZDService_RequestBatchRemoteDataByScene(ZDServiceHandle service, int64_t scene_id,
                                             const char* custom_properties_json, void* user_data,
                                             ZDRequestCallback callback) {
  if (service == nullptr) return true;
  ServiceOf(service)->RequestBatchRemoteDataByScene(
      scene_id, zendra::StringMapFromJson(custom_properties_json),
      RequestAdapter(user_data, callback));
  return true;
}

bool ZDService_RequestBatchRemoteDataByScenes(ZDServiceHandle service, const char* scene_ids_json,
                                              const char* custom_properties_json, void* user_data,
                                              ZDRequestCallback callback) {
  if (service == nullptr) return true;
  // Scene ids that are not whole numbers are dropped from the JSON list before the request is
  // made.
  ServiceOf(service)->RequestBatchRemoteDataByScenes(
      zendra::SceneIdsFromJson(scene_ids_json), zendra::StringMapFromJson(custom_properties_json),
      RequestAdapter(user_data, callback));
  return true;
}

bool ZDService_RequestRemoteDataByKeys(ZDServiceHandle service, const char* keys_json,
                                       const char* custom_properties_json, void* user_data,
                                       ZDRequestCallback callback) {
  if (service == nullptr) return true;
  // Keys given as numbers or booleans in the JSON list are sent in their text form.
  ServiceOf(service)->RequestRemoteDataByKeys(zendra::KeysFromJson(keys_json),
                                              zendra::StringMapFromJson(custom_properties_json),
                                              RequestAdapter(user_data, callback));
  return true;
}

bool ZDService_RequestSingleRemoteDataByKey(ZDServiceHandle service, const char* key,
                                            const char* custom_properties_json, void* user_data,
                                            ZDRequestCallback callback) {
  if (service == nullptr) return true;
  // A null key becomes an empty string, which the service then handles as it would any empty key.
  ServiceOf(service)->RequestSingleRemoteDataByKey(
      zendra::TextOrEmpty(key), zendra::StringMapFromJson(custom_properties_json),
      RequestAdapter(user_data, callback));
  return true;
}

void ZDService_SetTabBizSettings(ZDServiceHandle service, const ZDTabBizSettings* settings) {
  // Null settings are ignored rather than clearing the current ones.
  if (service == nullptr || settings == nullptr) return;
  ServiceOf(service)->SetTabBizSettings(zendra::TabBizSettingsFromFlat(*settings));
}

bool ZDService_SwitchEnvironment(ZDServiceHandle service, const char* environment, void* user_data,
                                 ZDCodeCallback callback) {
  if (service == nullptr) return false;
  // Unlike the request calls, the C callback is always wrapped, so the service gets a non-empty
  // function and the null check happens at call time.
  return ServiceOf(service)->SwitchEnvironment(zendra::TextOrEmpty(environment),
                                               [user_data, callback](int32_t code) {
                                                 if (callback != nullptr) callback(code, user_data);
                                               });
}

bool ZDService_SwitchUserId(ZDServiceHandle service, const char* user_id, void* user_data,
                            ZDCodeCallback callback) {
  if (service == nullptr) return false;
  return ServiceOf(service)->SwitchUserId(zendra::TextOrEmpty(user_id),
                                          [user_data, callback](int32_t code) {
                                            if (callback != nullptr) callback(code, user_data);
                                          });
}

}  // extern "C"
