/*
 * Asks the host's minimum-version delegate about a resource, passing a C view of the app info, and
 * logs the answer.
 */
#include "corvax/corvax_version_control_protocol_impl.h"

#include "corvax/core/log/corvax_log.h"
#include "corvax/corvax_native_state.h"

int32_t CorvaxVersionControlProtocolImpl::minVersionWithAppInfo(
    std::shared_ptr<CorvaxAppInfo> appInfo, const std::string& resId) {
  int32_t minVersion = -1;
  CorvaxNativeMinVersionFn fn = CorvaxNativeState::shared().minVersionFn.load();
  if (fn != nullptr) {
    // This copy owns the strings the record points at, and they stay valid only while fn runs.
    const CorvaxAppInfo info = appInfo ? *appInfo : CorvaxAppInfo();
    CorvaxAppInfoC record{info.appId.c_str(), info.appKey.c_str(), info.env.c_str(),
                          static_cast<int32_t>(info.target)};
    minVersion = fn(&record, resId.c_str());
  }
  CORVAX_LOG_DEBUG(logPrefix_ + "minVersionWithAppInfo:" + resId +
                   " minVer:" + std::to_string(minVersion));
  return minVersion;
}
