/*
 * Exposes the hub to C callers through opaque CorvaxInstanceHolder handles. initCorvaxNative
 * builds the process parameters with the built-in service implementations and hands them to
 * CorvaxCenter; getCorvaxNative wraps a hub in a new handle, and releaseCorvaxNative frees it.
 * Every entry point resolves its handle against a process-wide set of live handles under one
 * mutex, so a released or unknown handle is logged and answered with an error rather than
 * dereferenced. Host callback blocks are adopted and later freed with free(), results become C
 * records released right after the host callback returns, and one refresh listener per hub is
 * shared by all handles to it.
 */
#include "corvax/corvax_native.h"

#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "corvax/core/Util/corvax_file_impl.h"
#include "corvax/core/download/corvax_download_impl.h"
#include "corvax/core/log/corvax_logger_impl.h"
#include "corvax/core/model/corvax_error_code.h"
#include "corvax/corvax.h"
#include "corvax/corvax_center.h"
#include "corvax/corvax_instance_holder.h"
#include "corvax/corvax_native_records.h"
#include "corvax/corvax_native_state.h"
#include "corvax/corvax_version_control_protocol_impl.h"
#include "corvax/default_injectImpl/kv/corvax_tavo_factory_impl.h"
#include "corvax/global_corvax_res_refresh_listener.h"

namespace {

// The C constants and the C++ enumerations name the same numbers and texts.
static_assert(CORVAX_NATIVE_ERROR_INSTANCE == kCorvaxErrorUnusableHandle &&
                  CORVAX_NATIVE_ERROR_NOT_EXIST == kCorvaxErrorResNotExist &&
                  CORVAX_NATIVE_ERROR_NO_MODEL == kCorvaxErrorNoModel &&
                  CORVAX_ERROR_EMPTY_ANSWER == kCorvaxErrorEmptyAnswer &&
                  CORVAX_ERROR_INVALID_CONFIG == kCorvaxErrorInvalidConfig &&
                  CORVAX_ERROR_INVALID_ID == kCorvaxErrorInvalidId &&
                  CORVAX_ERROR_STEP_FAILED == kCorvaxErrorStepFailed &&
                  CORVAX_ERROR_HUB_UNAVAILABLE == kCorvaxErrorHubUnavailable &&
                  CORVAX_ERROR_BAD_PARAMETER == kCorvaxErrorBadParameter,
              "CORVAX_ERROR_* and CorvaxErrorCode differ");
static_assert(CORVAX_LOCAL_RES_CLOSED == kCorvaxLocalResClosed &&
                  CORVAX_LOCAL_RES_VERSION_REFUSED == kCorvaxLocalResVersionRefused &&
                  CORVAX_LOCAL_RES_FILE_INVALID == kCorvaxLocalResFileInvalid &&
                  CORVAX_LOCAL_RES_DOWNLOAD_HTTP_ERROR == kCorvaxLocalResDownloadHttpError &&
                  CORVAX_LOCAL_RES_DOWNLOAD_FAILED == kCorvaxLocalResDownloadFailed &&
                  CORVAX_LOCAL_RES_DIGEST_MISMATCH == kCorvaxLocalResDigestMismatch &&
                  CORVAX_LOCAL_RES_NO_ROOM == kCorvaxLocalResNoRoom &&
                  CORVAX_LOCAL_RES_UNZIP_FAILED == kCorvaxLocalResUnzipFailed &&
                  CORVAX_LOCAL_RES_INNER_FILE_INVALID == kCorvaxLocalResInnerFileInvalid &&
                  CORVAX_UNZIP_NO_SERVICE == kCorvaxUnzipNoService,
              "CORVAX_LOCAL_RES_* and CorvaxLocalResErrorCode differ");
static_assert(CORVAX_DOWNLOAD_INVALID_URL == kCorvaxDownloadInvalidUrl &&
                  CORVAX_DOWNLOAD_HTTP_FAILURE == kCorvaxDownloadHttpFailure &&
                  CORVAX_DOWNLOAD_NO_RESPONSE == kCorvaxDownloadNoResponse &&
                  CORVAX_DOWNLOAD_CANCELLED == kCorvaxDownloadCancelled &&
                  CORVAX_DOWNLOAD_TARGET_FILE == kCorvaxDownloadTargetFile &&
                  CORVAX_DOWNLOAD_UNSUPPORTED_SCHEME == kCorvaxDownloadUnsupportedScheme &&
                  CORVAX_DOWNLOAD_NO_SERVICE == kCorvaxDownloadNoService &&
                  CORVAX_DOWNLOAD_NO_ROOM == kCorvaxDownloadNoRoom,
              "CORVAX_DOWNLOAD_* and CorvaxDownloaderErrorCode differ");
static_assert(CORVAX_FILE_OPEN_ARCHIVE == kCorvaxFileOpenArchive &&
                  CORVAX_FILE_GLOBAL_INFO == kCorvaxFileGlobalInfo &&
                  CORVAX_FILE_ENTRY_INFO == kCorvaxFileEntryInfo &&
                  CORVAX_FILE_EXISTS == kCorvaxFileExists &&
                  CORVAX_FILE_OPEN_ENTRY == kCorvaxFileOpenEntry &&
                  CORVAX_FILE_CREATE_OUTPUT == kCorvaxFileCreateOutput &&
                  CORVAX_FILE_NEXT_ENTRY == kCorvaxFileNextEntry &&
                  CORVAX_FILE_UNSAFE_NAME == kCorvaxFileUnsafeName &&
                  CORVAX_FILE_DAMAGED_ENTRY == kCorvaxFileDamagedEntry &&
                  CORVAX_FILE_WRITE_OUTPUT == kCorvaxFileWriteOutput,
              "CORVAX_FILE_* and CorvaxFileErrorCode differ");
// Only these two statuses have C names, yet getStatusNative casts every status straight to
// int32_t, so at least these must line up numerically.
static_assert(CorvaxNativeStatusLatest ==
                      static_cast<int32_t>(CorvaxLocalResStatus::statusLatest) &&
                  CorvaxNativeStatusLocalOnly ==
                      static_cast<int32_t>(CorvaxLocalResStatus::statusLocalOnly),
              "CorvaxNativeStatus* and CorvaxLocalResStatus differ");
// Compares two strings at compile time one character at a time. It stops with true at a shared
// terminator and with false at the first difference, which includes a terminator in only one
// string. Example: "ab" against "ac" matches 'a', then stops false on 'b' against 'c'.
constexpr bool sameText(const char* a, const char* b) {
  return *a == *b && (*a == '\0' || sameText(a + 1, b + 1));
}
static_assert(sameText(CORVAX_ERROR_DOMAIN, kCorvaxErrorDomain) &&
                  sameText(CORVAX_LOCAL_RES_ERROR_DOMAIN, kCorvaxLocalResErrorDomain) &&
                  sameText(CORVAX_UNZIP_ERROR_DOMAIN, kCorvaxUnzipErrorDomain) &&
                  sameText(CORVAX_DOWNLOADER_ERROR_DOMAIN, kCorvaxDownloaderErrorDomain) &&
                  sameText(CORVAX_FILE_ERROR_DOMAIN, kCorvaxFileErrorDomain),
              "CORVAX_*_DOMAIN and kCorvax*Domain differ");

// Levels passed to corvaxNativeLog and on to the host's log function; failure paths log at kError.
constexpr int32_t kDebug = 1;
constexpr int32_t kInfo = 2;
constexpr int32_t kError = 4;
// Text of the placeholder record handed to a completion when a load produced no model, so the host
// always receives a non-null model record.
constexpr const char* kNoModelText =
    "Corvax CorvaxModel is null, Res not available. Pls check Corvax res config.";

CorvaxNativeState& state() {
  return CorvaxNativeState::shared();
}

// Entries about initialisation and handle management carry the service tag; logHub below tags
// entries about calls on a hub.
void logService(int32_t level, const std::string& text) {
  corvaxNativeLog(level, kCorvaxNativeServiceTag, text);
}

void logHub(int32_t level, const std::string& text) {
  corvaxNativeLog(level, kCorvaxNativeTag, text);
}

// Handles given out and not yet released. A handle missing here reads as
// released instead of being dereferenced after it was freed.
// Both never destroyed: a host thread may still call in during exit.
std::mutex& holderMutex() {
  static auto* const mutex = new std::mutex;
  return *mutex;
}
std::set<CorvaxInstanceHolder*>& liveHolders() {
  static auto* const holders = new std::set<CorvaxInstanceHolder*>;
  return *holders;
}

// One notification forwarder per hub, shared by every handle to it: a host
// with two handles hears each event once, and the last release removes it.
struct Forwarder {
  // handles counts the live handles to this hub; the listener is created when the count goes from
  // 0 to 1 and removed when it returns to 0.
  std::shared_ptr<CorvaxResRefreshListener> listener;
  int handles = 0;
};
// Keyed by hub address and guarded by holderMutex(), like liveHolders().
std::map<const Corvax*, Forwarder>& forwarders() {
  static auto* const map = new std::map<const Corvax*, Forwarder>;
  return *map;
}

// Checks in order: a null pointer, then membership in the live set and the released flag, then a
// hub inside the holder. The first failure writes its message to *failure and returns null. A
// holder can lack a hub because getCorvaxNative issues a handle even when the center returns none.
// The returned copy keeps the hub alive for the call even if the handle is released meanwhile.
std::shared_ptr<Corvax> resolve(CorvaxInstanceHolder* handle, std::string* failure) {
  if (handle == nullptr) {
    *failure = "resWithId error instance is NULL";
    return nullptr;
  }
  std::lock_guard<std::mutex> guard(holderMutex());
  // Membership is tested first, and || stops there, so the memory of a handle that was never
  // issued or already deleted is never read.
  if (liveHolders().count(handle) == 0 || handle->released.load()) {
    *failure = "resWithId error instance is released";
    return nullptr;
  }
  if (!handle->corvax) {
    *failure = "resWithId error instance corvaxPtr ois nullptr";
    return nullptr;
  }
  return handle->corvax;
}

// The hub behind a handle, or null once the reason there is none is logged.
std::shared_ptr<Corvax> resolveOrLog(CorvaxInstanceHolder* handle) {
  std::string failure;
  std::shared_ptr<Corvax> hub = resolve(handle, &failure);
  if (!hub) logHub(kError, failure);
  return hub;
}

// Blocks are the host's malloc()ed records; they are ours from the call on.
template <typename Block>
std::shared_ptr<Block> adopt(Block* block) {
  if (block == nullptr) return nullptr;
  return std::shared_ptr<Block>(block, [](Block* owned) { free(owned); });
}

std::string flag(bool value) {
  return value ? "1" : "0";
}

// Converts error and model to C records, calls the host, then releases both records as soon as fn
// returns, so the host must copy anything it wants to keep. A null model becomes an error record
// with CORVAX_NATIVE_ERROR_NO_MODEL, so fn always receives a model record.
void completeSingle(const std::shared_ptr<LoadCompleteBlock>& block, bool success,
                    const CorvaxErrorPtr& error, const CorvaxModelPtr& model) {
  if (!block || block->fn == nullptr) return;
  CorvaxErrorC* errorRecord = corvaxNativeError(error);
  CorvaxModelC* modelRecord =
      model ? corvaxNativeModel(*model)
            : corvaxNativeErrorRecord(CORVAX_NATIVE_ERROR_NO_MODEL, kNoModelText);
  block->fn(block->context, success, errorRecord, modelRecord);
  corvaxNativeReleaseError(errorRecord);
  corvaxNativeReleaseModel(modelRecord);
}

// Batch counterpart: both maps become pair lists that live only for the duration of the host call.
void completeBatch(const std::shared_ptr<BatchLoadCompleteBlock>& block, bool success,
                   const std::map<std::string, CorvaxErrorPtr>& errors,
                   const std::map<std::string, CorvaxModelPtr>& models) {
  if (!block || block->fn == nullptr) return;
  CorvaxPairListC* errorList = corvaxNativeErrorList(errors);
  CorvaxPairListC* modelList = corvaxNativeModelList(models);
  block->fn(block->context, success, errorList, modelList);
  corvaxNativeReleaseErrorList(errorList);
  corvaxNativeReleaseModelList(modelList);
}

// Carries CORVAX_NATIVE_ERROR_INSTANCE in the hub's error domain, with the resolve() message as
// its localized description.
CorvaxErrorPtr handleError(const std::string& failure) {
  return CorvaxError::errorWithDomain(kCorvaxErrorDomain, CORVAX_NATIVE_ERROR_INSTANCE,
                                      {{"LocalizedDescription", failure}});
}

using SingleCall = void (Corvax::*)(const std::string&, Corvax::ProgressBlock,
                                    Corvax::CompletionBlock);

// Shared by the four single-load entry points. Both blocks are adopted before the handle is
// resolved, so they are freed on every path. For an unusable handle the completion runs at once,
// on the calling thread, with an instance error and an instance error record. The function returns
// 0 on both paths, so failures reach the host only through the completion and the log.
int32_t singleLoad(const char* name, SingleCall call, bool isLoadWithId,
                   CorvaxInstanceHolder* handle, const char* resId, LoadProgressBlock* progress,
                   LoadCompleteBlock* complete) {
  const std::string id = corvaxNativeText(resId);
  logHub(kInfo, std::string(name) + ":" + id);
  auto progressBlock = adopt(progress);
  auto completeBlock = adopt(complete);
  std::string failure;
  std::shared_ptr<Corvax> hub = resolve(handle, &failure);
  if (!hub) {
    logHub(kError, std::string(name) + " " + failure);
    CorvaxModelC* record = corvaxNativeErrorRecord(CORVAX_NATIVE_ERROR_INSTANCE, failure);
    CorvaxErrorC* error = corvaxNativeError(handleError(failure));
    if (completeBlock && completeBlock->fn != nullptr) {
      completeBlock->fn(completeBlock->context, false, error, record);
    }
    corvaxNativeReleaseError(error);
    corvaxNativeReleaseModel(record);
    return 0;
  }
  // The lambda holds the adopted block, keeping it alive for as long as the hub keeps the progress
  // callback.
  Corvax::ProgressBlock onProgress = [progressBlock](float value) {
    if (progressBlock && progressBlock->fn != nullptr) {
      progressBlock->fn(progressBlock->context, value);
    }
  };
  // Logging depends on the entry point. loadWithIdNative logs errors at info and also reports
  // whether a model arrived, at error when it is null. The latest-style loads log errors at debug
  // only and never report the model.
  Corvax::CompletionBlock onComplete = [completeBlock, isLoadWithId](bool success,
                                                                     const CorvaxErrorPtr& error,
                                                                     const CorvaxModelPtr& model) {
    const std::string head = "Corvax load on complete with result:" + flag(success);
    if (error) {
      logHub(isLoadWithId ? kInfo : kDebug,
             head + "error code:" + std::to_string(error->code()) + " domain:" + error->domain() +
                 " localizedDescription:" + error->localizedDescription());
    }
    if (isLoadWithId) {
      if (model) {
        logHub(kInfo, head);
      } else {
        logHub(kError, head + "but res model is null");
      }
    }
    completeSingle(completeBlock, success, error, model);
  };
  ((*hub).*call)(id, std::move(onProgress), std::move(onComplete));
  return 0;
}

using BatchIdsCall = void (Corvax::*)(const std::vector<std::string>&,
                                      const Corvax::BatchProgressBlock&,
                                      const Corvax::BatchCompletionBlock&);
using SceneCall = void (Corvax::*)(const std::string&, const Corvax::BatchProgressBlock&,
                                   const Corvax::BatchCompletionBlock&);

// Runs `start` with the batch blocks, or fails the batch once for a handle
// that cannot be used.
int32_t batchLoad(const char* name, CorvaxInstanceHolder* handle, BatchLoadProgressBlock* progress,
                  BatchLoadCompleteBlock* complete,
                  const std::function<void(Corvax&, const Corvax::BatchProgressBlock&,
                                           const Corvax::BatchCompletionBlock&)>& start) {
  // The blocks are adopted first so they are freed on the failure path too. That failure answers
  // once, with the error under the empty key, the batch slot for failures before any resource ran.
  logHub(kInfo, name);
  auto progressBlock = adopt(progress);
  auto completeBlock = adopt(complete);
  std::string failure;
  std::shared_ptr<Corvax> hub = resolve(handle, &failure);
  if (!hub) {
    logHub(kError, std::string(name) + " " + failure);
    completeBatch(completeBlock, false, {{std::string(), handleError(failure)}}, {});
    return 0;
  }
  Corvax::BatchProgressBlock onProgress = [progressBlock](uint32_t finished, uint32_t total,
                                                          float fraction) {
    if (progressBlock && progressBlock->fn != nullptr) {
      progressBlock->fn(progressBlock->context, finished, total, fraction);
    }
  };
  Corvax::BatchCompletionBlock onComplete =
      [completeBlock](bool success, const std::map<std::string, CorvaxErrorPtr>& errors,
                      const std::map<std::string, CorvaxModelPtr>& models) {
        completeBatch(completeBlock, success, errors, models);
      };
  // The hub's batch and scene loads block until every resource has completed, so start returns
  // only after onComplete has run.
  start(*hub, onProgress, onComplete);
  return 0;
}

// Copies the C list into strings. A null list or null items array gives an empty vector, and a
// count of zero or less ends the loop at once. Example: count 3 with items set yields three IDs,
// each passed through corvaxNativeText.
int32_t batchIds(const char* name, BatchIdsCall call, CorvaxInstanceHolder* handle,
                 CorvaxStringListC* ids, BatchLoadProgressBlock* progress,
                 BatchLoadCompleteBlock* complete) {
  std::vector<std::string> list;
  for (int32_t i = 0; ids != nullptr && ids->items != nullptr && i < ids->count; ++i) {
    list.push_back(corvaxNativeText(ids->items[i]));
  }
  // list is captured by reference: batchLoad runs the lambda before it returns, so list outlives
  // every use.
  return batchLoad(name, handle, progress, complete,
                   [call, &list](Corvax& hub, const Corvax::BatchProgressBlock& onProgress,
                                 const Corvax::BatchCompletionBlock& onComplete) {
                     (hub.*call)(list, onProgress, onComplete);
                   });
}

int32_t batchScene(const char* name, SceneCall call, CorvaxInstanceHolder* handle,
                   const char* sceneId, BatchLoadProgressBlock* progress,
                   BatchLoadCompleteBlock* complete) {
  const std::string scene = corvaxNativeText(sceneId);
  // scene is captured by reference for the same reason as list in batchIds.
  return batchLoad(name, handle, progress, complete,
                   [call, &scene](Corvax& hub, const Corvax::BatchProgressBlock& onProgress,
                                  const Corvax::BatchCompletionBlock& onComplete) {
                     (hub.*call)(scene, onProgress, onComplete);
                   });
}

using QueryCall = CorvaxModelPtr (Corvax::*)(const std::string&, bool);

// Every path returns a record, to be released with releaseCorvaxModelNative: an instance error
// record for an unusable handle, a not-exist record when the hub finds no usable copy, otherwise
// the converted model.
CorvaxModelC* query(const std::string& announcement, QueryCall call, CorvaxInstanceHolder* handle,
                    const char* resId, bool needValidate) {
  logHub(kInfo, announcement);
  std::string failure;
  std::shared_ptr<Corvax> hub = resolve(handle, &failure);
  if (!hub) {
    logHub(kError, failure);
    return corvaxNativeErrorRecord(CORVAX_NATIVE_ERROR_INSTANCE, failure);
  }
  CorvaxModelPtr model = ((*hub).*call)(corvaxNativeText(resId), needValidate);
  if (!model) return corvaxNativeErrorRecord(CORVAX_NATIVE_ERROR_NOT_EXIST, "Res not exist");
  return corvaxNativeModel(*model);
}

}  // namespace

extern "C" {

// A null domain falls back to the hub's own error domain.
const char* corvaxErrorCodeNameNative(const char* domain, int32_t code) {
  return corvaxErrorCodeName(domain != nullptr ? domain : kCorvaxErrorDomain, code);
}

const char* corvaxStatusNameNative(int32_t status) {
  return corvaxLocalResStatusName(static_cast<CorvaxLocalResStatus>(status));
}

// Builds a fresh CorvaxParam from the C record on each call, copying text through
// corvaxNativeText, and installs the built-in key-value, download, file, version-control and
// logger implementations. initSDK then replaces any earlier parameters. The initialised flag is
// set only after initSDK, so getCorvaxNative refuses handles until the center holds parameters.
void initCorvaxNative(CorvaxParamC* param) {
  logService(kInfo, "on rc_initCorvax");
  if (param == nullptr) {
    logService(kError, "initCorvaxNative without parameters");
    return;
  }
  logService(kDebug, "init app info");
  auto hubParam = std::make_shared<CorvaxParam>();
  hubParam->appVersion = corvaxNativeText(param->appVersion);
  hubParam->ondrix = corvaxNativeText(param->ondrix);
  hubParam->deviceType = corvaxNativeText(param->deviceType);
  hubParam->systemVersion = corvaxNativeText(param->systemVersion);
  logService(kDebug, "int required config info");
  hubParam->isDebugPackage = param->isDebugPackage;
  hubParam->resRootPath = corvaxNativeText(param->resRootPath);
  hubParam->kvRootPath = corvaxNativeText(param->kvRootPath);
  hubParam->extraPath = corvaxNativeText(param->extraPath);
  logService(kDebug, "int optional config info");
  hubParam->multiProcess = param->multiProcess;
  hubParam->isMainProcess = param->isMainProcess;
  // Values other than 1 and 2 are stored as 0; for example, 5 becomes 0.
  hubParam->hostEnvironment =
      (param->hostEnvironment == 1 || param->hostEnvironment == 2) ? param->hostEnvironment : 0;
  // Values outside 0 to 13 are stored as -1; for example, 14 or -3 becomes -1.
  hubParam->platform = (param->platform >= 0 && param->platform <= 13) ? param->platform : -1;
  logService(kDebug, "init dependens");
  hubParam->depends.kvStorageFactory = CorvaxTavoFactoryImpl::sharedInstance();
  hubParam->depends.download = CorvaxDownloadImpl::sharedInstance();
  hubParam->depends.file = CorvaxFileImpl::sharedInstance();
  hubParam->depends.versionControl =
      std::make_shared<CorvaxVersionControlProtocolImpl>("CorvaxVersionControlProtocolImpl:");
  std::shared_ptr<CorvaxLoggerImpl> logger = CorvaxLoggerImpl::sharedInstance();
  // The host function is read on every entry, so setCorvaxLogImpl works whether it is called
  // before or after initialisation, and while none is set, entries are dropped.
  logger->SetLevelLogCallback([](int32_t level, const std::string& entry) {
    CorvaxNativeLogFn fn = CorvaxNativeState::shared().logFn.load();
    if (fn != nullptr) fn(level, entry.c_str());
  });
  hubParam->depends.log = logger;
  logService(kInfo, "Native Init corvax with appVersion:" + hubParam->appVersion +
                        "|ONDRIX:" + hubParam->ondrix + "|deviceType:" + hubParam->deviceType +
                        "|systemVersion:" + hubParam->systemVersion);
  CorvaxCenter::sharedInstance().initSDK(hubParam);
  state().initialised.store(true);
  logService(kInfo, "init Corvax SDK finished");
}

// Returns null before initialisation or for a null info. Otherwise it always returns a new handle,
// even when the center returns no hub; that handle answers every call with the instance error and
// must still be released. Each call creates a distinct handle, including repeated calls for the
// same hub.
CorvaxInstanceHolder* getCorvaxNative(CorvaxAppInfoC* info) {
  const std::string appId = info != nullptr ? corvaxNativeText(info->appId) : std::string();
  if (!state().initialised.load() || info == nullptr) {
    logService(kError, "Corvax no init return null ptr of:" + appId);
    return nullptr;
  }
  logService(kDebug, "get corvax create corvax ref of:" + appId);
  auto* holder = new CorvaxInstanceHolder();
  logService(kDebug, "get corvax sharedInstance");
  holder->corvax = CorvaxCenter::sharedInstance().corvaxWithAppId(
      appId, corvaxNativeText(info->appKey), corvaxNativeText(info->env));
  logService(kDebug, "get corvax addResRefreshListener");
  std::shared_ptr<CorvaxResRefreshListener> added;
  {
    std::lock_guard<std::mutex> guard(holderMutex());
    liveHolders().insert(holder);
    // A handle keeps its hub alive, so the address names one hub as long as
    // its entry exists.
    if (holder->corvax) {
      // operator[] creates the entry with a zero count on first use; the post-increment tests the
      // old count, so only the first handle creates the listener.
      Forwarder& forwarder = forwarders()[holder->corvax.get()];
      if (forwarder.handles++ == 0) {
        forwarder.listener =
            std::make_shared<GlobalCorvaxResRefreshListener>("GlobalCorvaxResRefreshListener:");
        added = forwarder.listener;
      }
    }
  }
  // Only the handle that created the forwarder registers it, so the hub holds one listener however
  // many handles point to it.
  if (added) holder->corvax->addResRefreshListener(added);
  logService(kDebug, "get corvax return holder");
  return holder;
}

// Under the lock, it removes the handle from the live set, marks it released, takes its hub and
// decrements that hub's forwarder count, dropping the forwarder at zero. A handle not in the set,
// whether released twice or never issued, is only logged and never freed.
void releaseCorvaxNative(CorvaxInstanceHolder* handle) {
  logService(kDebug, "HolderImpl  on releaseCorvaxInstanceHolder");
  if (handle == nullptr) {
    // An exception must not cross into C callers.
    logService(kError, "handle is null");
    return;
  }
  std::shared_ptr<Corvax> dropped;
  std::shared_ptr<CorvaxResRefreshListener> removed;
  bool known = false;
  {
    std::lock_guard<std::mutex> guard(holderMutex());
    // erase returns 0 for an unknown handle, and in that case no field of it is read.
    known = liveHolders().erase(handle) != 0;
    if (known) {
      handle->released.store(true);
      dropped = std::move(handle->corvax);
      auto it = dropped ? forwarders().find(dropped.get()) : forwarders().end();
      if (it != forwarders().end() && --it->second.handles == 0) {
        removed = std::move(it->second.listener);
        forwarders().erase(it);
      }
    }
  }
  // Told after the lock: the host's log function may call in again.
  if (!known) {
    logService(kError, "handle is already released");
    return;
  }
  // dropped keeps the hub alive until the listener is removed. The handle is deleted last, after
  // nothing can reach it through the live set.
  if (removed) dropped->removeResRefreshListener(removed);
  delete handle;
}

int32_t loadWithIdNative(CorvaxInstanceHolder* handle, const char* resId,
                         LoadProgressBlock* progress, LoadCompleteBlock* complete) {
  // true selects the fuller completion logging that singleLoad gives loadWithIdNative.
  return singleLoad("loadWithIdNative", &Corvax::loadWithId, true, handle, resId, progress,
                    complete);
}

int32_t loadLatestWithIdNative(CorvaxInstanceHolder* handle, const char* resId,
                               LoadProgressBlock* progress, LoadCompleteBlock* complete) {
  return singleLoad("loadLatestWithIdNative", &Corvax::loadLatestWithId, false, handle, resId,
                    progress, complete);
}

int32_t loadRealtimeLatestWithIdNative(CorvaxInstanceHolder* handle, const char* resId,
                                       LoadProgressBlock* progress, LoadCompleteBlock* complete) {
  return singleLoad("loadRealtimeLatestWithIdNative", &Corvax::loadRealtimeLatestWithId, false,
                    handle, resId, progress, complete);
}

int32_t preloadLatestWithIdNative(CorvaxInstanceHolder* handle, const char* resId,
                                  LoadProgressBlock* progress, LoadCompleteBlock* complete) {
  return singleLoad("preloadLatestWithIdNative", &Corvax::preloadLatestWithId, false, handle, resId,
                    progress, complete);
}

int32_t batchLoadWithIdsNative(CorvaxInstanceHolder* handle, CorvaxStringListC* ids,
                               BatchLoadProgressBlock* progress, BatchLoadCompleteBlock* complete) {
  return batchIds("batchLoadWithIdsNative", &Corvax::batchLoadWithIds, handle, ids, progress,
                  complete);
}

int32_t batchLoadLatestWithIdsNative(CorvaxInstanceHolder* handle, CorvaxStringListC* ids,
                                     BatchLoadProgressBlock* progress,
                                     BatchLoadCompleteBlock* complete) {
  return batchIds("batchLoadLatestWithIdsNative", &Corvax::batchLoadLatestWithIds, handle, ids,
                  progress, complete);
}

int32_t batchLoadWithSceneIdNative(CorvaxInstanceHolder* handle, const char* sceneId,
                                   BatchLoadProgressBlock* progress,
                                   BatchLoadCompleteBlock* complete) {
  return batchScene("batchLoadWithSceneIdNative", &Corvax::batchLoadWithSceneId, handle, sceneId,
                    progress, complete);
}

int32_t batchLoadLatestWithSceneIdNative(CorvaxInstanceHolder* handle, const char* sceneId,
                                         BatchLoadProgressBlock* progress,
                                         BatchLoadCompleteBlock* complete) {
  return batchScene("batchLoadLatestWithSceneIdNative", &Corvax::batchLoadLatestWithSceneId, handle,
                    sceneId, progress, complete);
}

CorvaxModelC* resWithIdNative(CorvaxInstanceHolder* handle, const char* resId, bool needValidate) {
  // Only this query puts the needValidate flag into its log entry.
  return query("resWithIdNative:" + corvaxNativeText(resId) + " needValidate:" + flag(needValidate),
               &Corvax::resWithId, handle, resId, needValidate);
}

CorvaxModelC* latestResWithIdNative(CorvaxInstanceHolder* handle, const char* resId,
                                    bool needValidate) {
  return query("latestResWithIdNative:" + corvaxNativeText(resId), &Corvax::latestResWithId, handle,
               resId, needValidate);
}

// Releases records returned by the queries; the records handed to completions are released by this
// file itself.
void releaseCorvaxModelNative(CorvaxModelC* model) {
  corvaxNativeReleaseModel(model);
}

bool isResFileValidNative(CorvaxInstanceHolder* handle, CorvaxModelC* model) {
  // Takes ownership of model on entry: the unique_ptr releases it on every return, so the caller
  // must neither use nor free it afterwards.
  std::unique_ptr<CorvaxModelC, void (*)(CorvaxModelC*)> owned(model, corvaxNativeReleaseModel);
  if (model == nullptr) {
    logHub(kError, "isResFileValidNative without a record");
    return false;
  }
  logHub(kInfo, "isResFileValidNative corvaxModeC.localPath:" + corvaxNativeText(model->localPath) +
                    " relativeLocalPath:" + corvaxNativeText(model->relativeLocalPath) +
                    " homeDirectory:" + corvaxNativeText(model->homeDirectory) +
                    "corvaxModeC.timestamp:" + std::to_string(model->timestamp) +
                    " corvaxModeC.md5:" + corvaxNativeText(model->md5));
  std::shared_ptr<Corvax> hub = resolveOrLog(handle);
  if (!hub) return false;
  // The C record is converted back into a model before the hub checks the file and its digest.
  return hub->isValidResFileWithModel(corvaxModelFromNative(*model));
}

bool cancelDownloadWithIdNative(CorvaxInstanceHolder* handle, const char* resId) {
  logHub(kInfo, "cancelDownloadWithIdNative:" + corvaxNativeText(resId));
  std::shared_ptr<Corvax> hub = resolveOrLog(handle);
  if (!hub) return false;
  return hub->cancelDownloadWithId(corvaxNativeText(resId));
}

int32_t getStatusNative(CorvaxInstanceHolder* handle, const char* resId) {
  logHub(kInfo, "getStatusNative resId:" + corvaxNativeText(resId));
  std::shared_ptr<Corvax> hub = resolveOrLog(handle);
  // CorvaxNativeStatusUnknown for an unusable handle; otherwise the status is cast directly, and
  // the static assertions keep the named values aligned.
  if (!hub) return CorvaxNativeStatusUnknown;
  return static_cast<int32_t>(hub->resStatusWithId(corvaxNativeText(resId)));
}

int32_t deleteResNative(CorvaxInstanceHolder* handle, const char* resId) {
  logHub(kInfo, "deleteResNative resId:" + corvaxNativeText(resId));
  std::shared_ptr<Corvax> hub = resolveOrLog(handle);
  // Returns 0 whether or not the handle was usable; a failure shows only in the log.
  if (!hub) return 0;
  hub->deleteWithId(corvaxNativeText(resId));
  return 0;
}

int32_t deleteAllNative(CorvaxInstanceHolder* handle) {
  logHub(kInfo, "deleteAllNative");
  std::shared_ptr<Corvax> hub = resolveOrLog(handle);
  if (!hub) return 0;
  logHub(kInfo, "do DeleteAllNative");
  hub->deleteAll();
  return 0;
}

void setCorvaxLogImpl(CorvaxNativeLogFn fn) {
  // Each setter below only stores the host function atomically in the shared state; storing null
  // clears it.
  state().logFn.store(fn);
}

void setOnResFirstLoaded(CorvaxNativeResFn fn) {
  state().firstLoadedFn.store(fn);
}

void setOnResRefreshed(CorvaxNativeResFn fn) {
  state().refreshedFn.store(fn);
}

void setOnResConfigInfoPullTypeAllFinished(CorvaxNativeConfigsFn fn) {
  state().pullFinishedFn.store(fn);
}

void setGetMinVersionDelegate(CorvaxNativeMinVersionFn fn) {
  state().minVersionFn.store(fn);
}

}  // extern "C"
