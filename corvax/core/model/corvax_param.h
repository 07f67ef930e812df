#ifndef CORVAX_CORE_MODEL_CORVAX_PARAM_H_
#define CORVAX_CORE_MODEL_CORVAX_PARAM_H_

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "corvax/core/model/corvax_depend_protocol.h"
#include "corvax/core/model/corvax_error.h"
#include "platform/vantry_export.h"

class CorvaxMediatorCenter;

// The hub's process parameters and injected services.
class VANTRY_API CorvaxParam {
 public:
  // First failing check, or empty; each failure is 10002 in CorvaxErrorDomain.
  CorvaxErrorPtr checkValid() const;
  static CorvaxErrorPtr checkValidDepends(const CorvaxDependProtocol& depends);
  // Replaces the mediator center with one built from the current services.
  void initMediatorCenter();
  std::shared_ptr<CorvaxMediatorCenter> mediatorCenter() const;
  void setMediatorCenter(std::shared_ptr<CorvaxMediatorCenter> center);

  std::string appVersion;
  std::string ondrix;
  std::string deviceType;
  std::string systemVersion;
  CorvaxDependProtocol depends;
  bool isDebugPackage = false;
  std::string resRootPath;
  std::string kvRootPath;
  std::string extraPath;
  bool callbackOnMainThread = false;
  bool batchLoadContextEnabled = false;
  bool multiProcess = false;
  bool isMainProcess = false;
  // Checked lookups hash every file again, even when nothing identifying it
  // (size, times, inode, device) changed since it was last verified.
  bool alwaysRehashOnLookup = false;
  // Transient download failures (no answer, a cut or stalled connection,
  // HTTP 5xx and 429) are tried again this many times.
  int32_t downloadRetryCount = 3;
  // A download attempt ends when no byte arrived for this long; 0 or less
  // keeps the default of 30 seconds.
  int32_t downloadStallSeconds = 30;
  // A download whose item gives no size fails as soon as its answer passes
  // this many bytes (one with a size, as soon as it passes that size); 0 or
  // less keeps the default of 2 GiB.
  int64_t downloadMaxBytes = int64_t{2} << 30;
  int32_t hostEnvironment = 0;
  int32_t platform = 0;
  // Spacing of the attempts on a resource's lock file held by another
  // process (multiProcess); a negative value means the default.
  int32_t fileLockRetryIntervalMs = 1000;
  // Remove a version's files as soon as a newer version is recorded and the
  // old one is neither locked nor being loaded, in this process or (with
  // multiProcess, when every process sharing the hub sets this too) in
  // another. Off: old versions stay until the next start-up clean.
  bool removeSupersededVersions = false;
  // Carried and copied for hosts; the hub does not read them.
  int64_t reservedInterval = 10800;
  std::map<std::string, std::string> reservedMap;
  bool reservedFlag = false;
  int32_t reservedNumber = 0;

 private:
  std::shared_ptr<CorvaxMediatorCenter> mediatorCenter_;
};

using CorvaxParamPtr = std::shared_ptr<CorvaxParam>;

#endif  // CORVAX_CORE_MODEL_CORVAX_PARAM_H_
