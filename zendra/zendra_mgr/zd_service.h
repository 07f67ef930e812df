/* Flat interface of the configuration client; compiles as C.
 *
 * Memory: every ZDData and ZDDataMap the library hands out (query results and
 * event arguments alike) belongs to the receiver. The record, its strings and
 * a map's pair array are allocated with the C library's malloc (strings with
 * strdup); release them with ZDData_Free and ZDDataMap_Free, or with free on
 * every part. The handle, ZDConfig, ZDTabBizSettings and ZDEventListener
 * records belong to the caller; listener records must stay valid until they
 * are removed or the service is destroyed.
 *
 * Threads: query and switch callbacks run on the calling thread before the
 * function returns. Request results and data events run on the network thread
 * that delivered the answer; the log callback on whichever thread logs. */
#ifndef ZENDRA_ZENDRA_MGR_ZD_SERVICE_H_
#define ZENDRA_ZENDRA_MGR_ZD_SERVICE_H_

#include <stdbool.h>
#include <stdint.h>

#include "platform/vantry_export.h"
#include "zendra/zendra_mgr/zd_server_profile.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct ZDTabBizSettings {
  const char* scene_ids_json; /* JSON array of integers */
  int32_t config_type;
  const char* tab_sdk_version;
  const char* model_params_json; /* JSON object */
  const char* extra_params_json; /* JSON object */
} ZDTabBizSettings;

typedef struct ZDConfig {
  const char* app_key;
  int32_t system_id;
  int32_t target;
  int32_t startup_flags;
  int32_t update_interval;
  const char* app_id;
  const char* logic_environment;
  int32_t platform;
  const char* language;
  const char* sdk_version;
  const char* user_id;
  const char* ondrix;
  const char* app_version;
  const char* os_version;
  const char* bundle_id;
  ZDTabBizSettings tab_biz_settings;
  int32_t host_environment;
} ZDConfig;

typedef struct ZDTabData {
  char* exp_data;
  char* condition_id;
} ZDTabData;

/* Strings are never null. */
typedef struct ZDData {
  char* key;
  int32_t config_value_type;
  char* config_value;
  int32_t switch_state;
  ZDTabData tab_data;
  char* debug_info;
} ZDData;

typedef struct ZDDataPair {
  char* key;
  ZDData data;
} ZDDataPair;

typedef struct ZDDataMap {
  ZDDataPair* pairs;
  int32_t count;
} ZDDataMap;

typedef struct ZDEventListener {
  void* local_data_init_user_data;
  void* data_add_user_data;
  void* data_change_user_data;
  void* data_delete_user_data;
  void* biz_data_update_user_data;
  void (*on_local_data_init_complete)(int32_t code, void* user_data);
  void (*on_data_add)(const char* key, ZDData* data, void* user_data);
  void (*on_data_change)(const char* key, ZDData* old_data, ZDData* new_data, void* user_data);
  void (*on_biz_data_update)(const char* biz_data, void* user_data);
  void (*on_data_delete)(const char* key, void* user_data);
} ZDEventListener;

typedef struct ZDServiceOpaque* ZDServiceHandle;

typedef void (*ZDLogCallback)(int32_t level, const char* line, void* user_data);
typedef void (*ZDDataCallback)(int32_t code, ZDData* data, void* user_data);
typedef void (*ZDDataMapCallback)(int32_t code, ZDDataMap* map, void* user_data);
typedef void (*ZDRequestCallback)(int32_t code, int32_t interval, void* user_data);
typedef void (*ZDCodeCallback)(int32_t code, void* user_data);

/* The codes callbacks receive (request results, queries, switches); the same
 * numbers as zendra::ZendraResultCode in zendra/core/zendra_result_code.h. */
#define ZD_RESULT_OK 0
#define ZD_RESULT_ENVIRONMENT_CHANGED 102 /* switched while the request waited */
#define ZD_RESULT_USER_CHANGED 103        /* switched while the request waited */
#define ZD_RESULT_NOT_FOUND 104           /* a query found no value */
#define ZD_RESULT_CLIENT_STOPPED 105      /* not initialised, or destroyed */
#define ZD_RESULT_NETWORK_FAILURE 200     /* transfer, HTTP status or server ret_code */
#define ZD_RESULT_EMPTY_ANSWER 201        /* empty answer, or a request without keys */
#define ZD_RESULT_UNDECODABLE_ANSWER 202  /* answer not parsed, decoded or decrypted */
#define ZD_RESULT_STORAGE_FAILURE 301     /* the space's store could not be opened */
#define ZD_RESULT_KEY_NOT_ENCRYPTED 400   /* the public key could not wrap the AES key */

/* Why a request failed, beside its code; the same numbers as
 * zendra::FailureKind in zendra/core/request_failure.h. */
#define ZD_FAILURE_NONE 0
#define ZD_FAILURE_TLS 1         /* handshake failed, or the certificate is not trusted */
#define ZD_FAILURE_CONNECT 2     /* refused, unreachable, not resolved, or broken */
#define ZD_FAILURE_TIMEOUT 3     /* no answer within a time limit */
#define ZD_FAILURE_HTTP_STATUS 4 /* an HTTP status other than 200 (detail: status) */
#define ZD_FAILURE_SERVER_CODE 5 /* a non-zero ret_code (detail: the code) */
#define ZD_FAILURE_DECODE 6      /* the answer is empty or not the expected document */
#define ZD_FAILURE_DECRYPT 7     /* the answer did not decrypt with the request's key */
#define ZD_FAILURE_STOPPED 8     /* a switch, Destroy or exit ended the request */
#define ZD_FAILURE_TOO_LARGE 9   /* the answer is over the profile's cap */
#define ZD_FAILURE_OTHER 10      /* anything else (no thread, no usable key) */

typedef struct ZDRequestFailure {
  int32_t kind;     /* ZD_FAILURE_* */
  int32_t detail;   /* the HTTP status or the server's ret_code, else 0 */
  const char* text; /* for people, not for matching; never null */
} ZDRequestFailure;

VANTRY_API void ZDConfig_Init(ZDConfig* config);
VANTRY_API void ZDTabBizSettings_Init(ZDTabBizSettings* settings);

/* A short stable English name for a result code ("user changed"), "unknown"
 * for a number the client does not use. Static text; never freed. */
VANTRY_API const char* ZDResultCode_Name(int32_t code);

/* Inside a ZDRequestCallback: why that request failed (kind ZD_FAILURE_NONE
 * after a success and outside a callback). `text` stays valid until the
 * callback returns: copy what must outlive it. */
VANTRY_API void ZDRequestFailure_Current(ZDRequestFailure* failure);
/* The stable name of a kind ("connect", "timeout", ...), "unknown" for any
 * other number. Static text; never freed. */
VANTRY_API const char* ZDFailureKind_Name(int32_t kind);

/* Release what the library handed out; null is ignored. */
VANTRY_API void ZDData_Free(ZDData* data);
VANTRY_API void ZDDataMap_Free(ZDDataMap* map);

VANTRY_API ZDServiceHandle ZDService_Create(void);
/* Waits for callbacks and log lines running on other threads (not when called
   from inside one), then frees the handle; no log line is delivered after. */
VANTRY_API void ZDService_Destroy(ZDServiceHandle service);
/* A null log callback means no log output. */
VANTRY_API bool ZDService_Init(ZDServiceHandle service, const char* db_root_path,
                               const ZDConfig* config, void* log_user_data,
                               ZDLogCallback log_callback);
VANTRY_API const char* ZDService_GetSDKVersion(ZDServiceHandle service);
VANTRY_API void ZDService_AddEventListener(ZDServiceHandle service, ZDEventListener* listener);
VANTRY_API void ZDService_RemoveEventListener(ZDServiceHandle service, ZDEventListener* listener);
VANTRY_API bool ZDService_GetZendraDataByKey(ZDServiceHandle service, const char* key,
                                             void* user_data, ZDDataCallback callback);
VANTRY_API ZDData* ZDService_SyncGetZendraDataByKey(ZDServiceHandle service, const char* key);
VANTRY_API bool ZDService_GetZendraAllDataMap(ZDServiceHandle service, void* user_data,
                                              ZDDataMapCallback callback);
VANTRY_API ZDDataMap* ZDService_SyncGetZendraAllDataMap(ZDServiceHandle service);
VANTRY_API bool ZDService_RequestFullRemoteData(ZDServiceHandle service,
                                                const char* custom_properties_json, void* user_data,
                                                ZDRequestCallback callback);
VANTRY_API bool ZDService_RequestBatchRemoteDataByScene(ZDServiceHandle service, int64_t scene_id,
                                                        const char* custom_properties_json,
                                                        void* user_data,
                                                        ZDRequestCallback callback);
VANTRY_API bool ZDService_RequestBatchRemoteDataByScenes(ZDServiceHandle service,
                                                         const char* scene_ids_json,
                                                         const char* custom_properties_json,
                                                         void* user_data,
                                                         ZDRequestCallback callback);
VANTRY_API bool ZDService_RequestRemoteDataByKeys(ZDServiceHandle service, const char* keys_json,
                                                  const char* custom_properties_json,
                                                  void* user_data, ZDRequestCallback callback);
VANTRY_API bool ZDService_RequestSingleRemoteDataByKey(ZDServiceHandle service, const char* key,
                                                       const char* custom_properties_json,
                                                       void* user_data, ZDRequestCallback callback);
VANTRY_API void ZDService_SetTabBizSettings(ZDServiceHandle service,
                                            const ZDTabBizSettings* settings);
VANTRY_API bool ZDService_SwitchEnvironment(ZDServiceHandle service, const char* environment,
                                            void* user_data, ZDCodeCallback callback);
VANTRY_API bool ZDService_SwitchUserId(ZDServiceHandle service, const char* user_id,
                                       void* user_data, ZDCodeCallback callback);

#ifdef __cplusplus
}
#endif

#endif /* ZENDRA_ZENDRA_MGR_ZD_SERVICE_H_ */
