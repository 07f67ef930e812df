/* Flat interface of the resource hub; compiles as C.
 *
 * Texts are NUL-terminated UTF-8. Every text the caller passes must be
 * non-null; an empty text stands for a value that is not given.
 *
 * Memory:
 * - Blocks: the library takes every block record it is given and releases it
 *   with free() once the request can no longer call it. Allocate blocks with
 *   malloc() and do not touch them after the call.
 * - Records returned by resWithIdNative and latestResWithIdNative belong to
 *   the caller. The record, its texts, its innerMd5 list with the list's pair
 *   array, keys and values are each allocated with malloc() (texts with
 *   strdup()); release the whole tree with releaseCorvaxModelNative, or with
 *   free() on every part.
 * - isResFileValidNative takes the record it is given and releases it as
 *   releaseCorvaxModelNative does, so build that record from malloc()ed parts
 *   too (a record returned by a query qualifies).
 * - Records passed to callbacks (models, errors, lists) live only during the
 *   call; copy what you need.
 *
 * Threads: completions and progress arrive on the hub's worker threads; batch
 * and scene calls block until every resource has completed and may call their
 * blocks on the calling thread before they return. Setters are plain stores:
 * set them once, before initCorvaxNative. */
#ifndef CORVAX_CORVAX_NATIVE_H_
#define CORVAX_CORVAX_NATIVE_H_

#include <stdbool.h>
#include <stdint.h>

#include "platform/vantry_export.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct CorvaxParamC {
  const char* appVersion;
  const char* ondrix;
  const char* deviceType;
  const char* systemVersion;
  bool isDebugPackage;
  const char* resRootPath;
  const char* kvRootPath;
  const char* extraPath;
  bool multiProcess;
  bool isMainProcess;
  int32_t hostEnvironment; /* 1 or 2; anything else means 0 */
  int32_t platform;        /* 0 to 13; anything else means -1 */
} CorvaxParamC;

typedef struct CorvaxAppInfoC {
  const char* appId;
  const char* appKey;
  const char* env;
  int32_t target;
} CorvaxAppInfoC;

typedef struct CorvaxStringListC {
  int32_t count;
  const char** items;
} CorvaxStringListC;

/* The value is a text (innerMd5), a CorvaxErrorC* (error maps) or a
 * CorvaxModelC* (model maps), as the function that hands the list out says. */
typedef struct CorvaxPairC {
  char* key;
  void* value;
} CorvaxPairC;

typedef struct CorvaxPairListC {
  CorvaxPairC* pairs;
  int32_t count;
} CorvaxPairListC;

typedef struct CorvaxErrorC {
  char* domain;
  int32_t code;
  char* localizedDescription;
} CorvaxErrorC;

/* A resource, or an error record: then every field is zero or null except
 * errorCode and errorMessage (see the codes below). */
typedef struct CorvaxModelC {
  char* id;
  int32_t version;
  int32_t size;
  char* md5;
  CorvaxPairListC* innerMd5; /* file name -> digest text */
  char* downloadUrl;
  char* fileExtra;
  int32_t noNeedUnZip;
  char* localPath;
  char* homeDirectory;
  char* sourceRelativeLocalPath;
  char* relativeLocalPath;
  char* sourceLocalPath;
  int32_t timestamp;
  bool reserved;
  int32_t errorCode;
  char* errorMessage;
} CorvaxModelC;

/* errorCode of an error record. */
#define CORVAX_NATIVE_ERROR_INSTANCE 90000  /* unusable handle */
#define CORVAX_NATIVE_ERROR_NOT_EXIST 90001 /* no usable local copy */
#define CORVAX_NATIVE_ERROR_NO_MODEL 90002  /* completion carried no model */

/* Error domains (CorvaxErrorC.domain). A code means something only together
 * with its domain: 1004 of CORVAX_ERROR_DOMAIN is an empty configuration
 * answer, 1004 of CORVAX_DOWNLOADER_ERROR_DOMAIN a target file that cannot
 * be written. The same numbers as the C++ enumerations of
 * corvax/core/model/corvax_error_code.h. */
#define CORVAX_ERROR_DOMAIN "CorvaxErrorDomain"
#define CORVAX_LOCAL_RES_ERROR_DOMAIN "CorvaxLocalResErrorDomain"
#define CORVAX_UNZIP_ERROR_DOMAIN "CorvaxUnzipErrorDomain"
#define CORVAX_DOWNLOADER_ERROR_DOMAIN "com.corvax.error.downloader"
#define CORVAX_FILE_ERROR_DOMAIN "com.corvax.error.file"

/* CORVAX_ERROR_DOMAIN; a failed configuration fetch also passes on the
 * configuration client's ZD_RESULT_* code here (a failed scene fetch in
 * CORVAX_LOCAL_RES_ERROR_DOMAIN). 90000 (CORVAX_NATIVE_ERROR_INSTANCE) fails
 * the loads of an unusable handle. */
#define CORVAX_ERROR_EMPTY_ANSWER 1004    /* no configuration entry for it */
#define CORVAX_ERROR_INVALID_CONFIG 1005  /* entry lacks ID, digest or URL */
#define CORVAX_ERROR_INVALID_ID 1009      /* empty or unusable resource or scene ID */
#define CORVAX_ERROR_STEP_FAILED 1010     /* a load step could not run */
#define CORVAX_ERROR_HUB_UNAVAILABLE 1011 /* the hub went away (destorySDK, exit) */
#define CORVAX_ERROR_BAD_PARAMETER 10002  /* parameter or injected service missing */

/* CORVAX_LOCAL_RES_ERROR_DOMAIN */
#define CORVAX_LOCAL_RES_CLOSED 1                 /* the resource is switched off */
#define CORVAX_LOCAL_RES_VERSION_REFUSED 2        /* minimum or application version */
#define CORVAX_LOCAL_RES_FILE_INVALID 3           /* local file missing or digest wrong */
#define CORVAX_LOCAL_RES_DOWNLOAD_HTTP_ERROR 2001 /* HTTP status not 200, or none */
#define CORVAX_LOCAL_RES_DOWNLOAD_FAILED 2002     /* other transfer failure, or cancelled */
#define CORVAX_LOCAL_RES_DIGEST_MISMATCH 2006     /* downloaded file has another MD5 */
#define CORVAX_LOCAL_RES_NO_ROOM 2007             /* too little free space to download or unpack */
#define CORVAX_LOCAL_RES_UNZIP_FAILED 3001        /* the archive could not be unpacked */
#define CORVAX_LOCAL_RES_INNER_FILE_INVALID 3002  /* an unpacked file fails its MD5 */

/* CORVAX_UNZIP_ERROR_DOMAIN */
#define CORVAX_UNZIP_NO_SERVICE (-1) /* no file service to unpack with */

/* CORVAX_DOWNLOADER_ERROR_DOMAIN */
#define CORVAX_DOWNLOAD_INVALID_URL 1000
#define CORVAX_DOWNLOAD_HTTP_FAILURE 1001
#define CORVAX_DOWNLOAD_NO_RESPONSE 1002 /* refused, closed or timed out */
#define CORVAX_DOWNLOAD_CANCELLED 1003
#define CORVAX_DOWNLOAD_TARGET_FILE 1004 /* the target file cannot be written */
#define CORVAX_DOWNLOAD_UNSUPPORTED_SCHEME 1005
#define CORVAX_DOWNLOAD_NO_SERVICE 1006
#define CORVAX_DOWNLOAD_NO_ROOM 1007 /* the answer is larger than the free space */

/* CORVAX_FILE_ERROR_DOMAIN */
#define CORVAX_FILE_OPEN_ARCHIVE 1
#define CORVAX_FILE_GLOBAL_INFO 2
#define CORVAX_FILE_ENTRY_INFO 3
#define CORVAX_FILE_EXISTS 4
#define CORVAX_FILE_OPEN_ENTRY 5
#define CORVAX_FILE_CREATE_OUTPUT 6
#define CORVAX_FILE_NEXT_ENTRY 7
#define CORVAX_FILE_UNSAFE_NAME 8
#define CORVAX_FILE_DAMAGED_ENTRY 9 /* read error, corrupt data, CRC or size */
#define CORVAX_FILE_WRITE_OUTPUT 10 /* a full disk, for example */

/* Blocks: the caller's context, passed back unchanged, then the function. */
typedef struct LoadProgressBlock {
  void* context;
  void (*fn)(void* context, float progress);
} LoadProgressBlock;

typedef struct LoadCompleteBlock {
  void* context;
  void (*fn)(void* context, bool success, CorvaxErrorC* error, CorvaxModelC* model);
} LoadCompleteBlock;

typedef struct BatchLoadProgressBlock {
  void* context;
  void (*fn)(void* context, uint32_t finished, uint32_t total, float progress);
} BatchLoadProgressBlock;

/* errors: resId -> CorvaxErrorC*; models: resId -> CorvaxModelC*. */
typedef struct BatchLoadCompleteBlock {
  void* context;
  void (*fn)(void* context, bool success, CorvaxPairListC* errors, CorvaxPairListC* models);
} BatchLoadCompleteBlock;

/* Values of getStatusNative. */
enum {
  CorvaxNativeStatusLatest = 0,
  CorvaxNativeStatusNotDownloaded = 1,
  CorvaxNativeStatusOutdated = 2,
  CorvaxNativeStatusUnavailable = 3,
  CorvaxNativeStatusFileInvalid = 4,
  CorvaxNativeStatusUnknown = 5,
  CorvaxNativeStatusLocalOnly = 6
};

typedef struct CorvaxInstanceHolder CorvaxInstanceHolder;

typedef void (*CorvaxNativeLogFn)(int32_t level, const char* message);
typedef void (*CorvaxNativeResFn)(const char* resId, CorvaxModelC* model);
typedef void (*CorvaxNativeConfigsFn)(CorvaxPairListC* models);
typedef int32_t (*CorvaxNativeMinVersionFn)(CorvaxAppInfoC* appInfo, const char* resId);

VANTRY_API void initCorvaxNative(CorvaxParamC* param);
/* Null before initCorvaxNative. A handle whose hub could not be made (empty
 * appId or env) is returned too; its calls fail with 90000. The notification
 * functions hear each event of a hub once, however many handles to it are
 * open. */
VANTRY_API CorvaxInstanceHolder* getCorvaxNative(CorvaxAppInfoC* info);
/* Frees the handle; with the last handle to its hub the hub's notifications
 * stop reaching the notification functions. The hub itself stays registered
 * (its loads go on). A null handle is logged and ignored. */
VANTRY_API void releaseCorvaxNative(CorvaxInstanceHolder* handle);

/* Each returns 0; the outcome arrives through the blocks exactly once, also
 * for an unusable handle (a 90000 error and a 90000 record as model). */
VANTRY_API int32_t loadWithIdNative(CorvaxInstanceHolder* handle, const char* resId,
                                    LoadProgressBlock* progress, LoadCompleteBlock* complete);
VANTRY_API int32_t loadLatestWithIdNative(CorvaxInstanceHolder* handle, const char* resId,
                                          LoadProgressBlock* progress, LoadCompleteBlock* complete);
VANTRY_API int32_t loadRealtimeLatestWithIdNative(CorvaxInstanceHolder* handle, const char* resId,
                                                  LoadProgressBlock* progress,
                                                  LoadCompleteBlock* complete);
VANTRY_API int32_t preloadLatestWithIdNative(CorvaxInstanceHolder* handle, const char* resId,
                                             LoadProgressBlock* progress,
                                             LoadCompleteBlock* complete);
VANTRY_API int32_t batchLoadWithIdsNative(CorvaxInstanceHolder* handle, CorvaxStringListC* ids,
                                          BatchLoadProgressBlock* progress,
                                          BatchLoadCompleteBlock* complete);
VANTRY_API int32_t batchLoadLatestWithIdsNative(CorvaxInstanceHolder* handle,
                                                CorvaxStringListC* ids,
                                                BatchLoadProgressBlock* progress,
                                                BatchLoadCompleteBlock* complete);
VANTRY_API int32_t batchLoadWithSceneIdNative(CorvaxInstanceHolder* handle, const char* sceneId,
                                              BatchLoadProgressBlock* progress,
                                              BatchLoadCompleteBlock* complete);
VANTRY_API int32_t batchLoadLatestWithSceneIdNative(CorvaxInstanceHolder* handle,
                                                    const char* sceneId,
                                                    BatchLoadProgressBlock* progress,
                                                    BatchLoadCompleteBlock* complete);

/* Never null: the model, or an error record 90000 or 90001. */
VANTRY_API CorvaxModelC* resWithIdNative(CorvaxInstanceHolder* handle, const char* resId,
                                         bool needValidate);
VANTRY_API CorvaxModelC* latestResWithIdNative(CorvaxInstanceHolder* handle, const char* resId,
                                               bool needValidate);
/* Releases a record returned by the queries above, with everything it points
 * to; null is ignored. */
VANTRY_API void releaseCorvaxModelNative(CorvaxModelC* model);

/* Checks homeDirectory + relativeLocalPath, not localPath. Takes `model`. */
VANTRY_API bool isResFileValidNative(CorvaxInstanceHolder* handle, CorvaxModelC* model);
/* True only when a running transfer of resId was stopped (its load then ends
 * with 2002); false for an unusable handle. */
VANTRY_API bool cancelDownloadWithIdNative(CorvaxInstanceHolder* handle, const char* resId);
/* CorvaxNativeStatus*; Unknown for an unusable handle. */
VANTRY_API int32_t getStatusNative(CorvaxInstanceHolder* handle, const char* resId);
/* 0; nothing happens for an unusable handle. */
VANTRY_API int32_t deleteResNative(CorvaxInstanceHolder* handle, const char* resId);
VANTRY_API int32_t deleteAllNative(CorvaxInstanceHolder* handle);

/* A short stable English name for `code` of `domain` ("hub unavailable"),
 * the client's name for a ZD_RESULT_* code passed on, "unknown" for a number
 * the domain does not use or a domain the hub does not know. A null domain is
 * CORVAX_ERROR_DOMAIN, so an error record's errorCode can be named too.
 * Static text; never freed. */
VANTRY_API const char* corvaxErrorCodeNameNative(const char* domain, int32_t code);
/* The same for a getStatusNative value ("outdated"); "unknown" outside 0-6. */
VANTRY_API const char* corvaxStatusNameNative(int32_t status);

VANTRY_API void setCorvaxLogImpl(CorvaxNativeLogFn fn);
VANTRY_API void setOnResFirstLoaded(CorvaxNativeResFn fn);
VANTRY_API void setOnResRefreshed(CorvaxNativeResFn fn);
VANTRY_API void setOnResConfigInfoPullTypeAllFinished(CorvaxNativeConfigsFn fn);
VANTRY_API void setGetMinVersionDelegate(CorvaxNativeMinVersionFn fn);

#ifdef __cplusplus
}
#endif

#endif /* CORVAX_CORVAX_NATIVE_H_ */
