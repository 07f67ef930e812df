#ifndef ZENDRA_CORE_INTERNAL_NET_ZENDRA_REQUEST_FACTORY_H_
#define ZENDRA_CORE_INTERNAL_NET_ZENDRA_REQUEST_FACTORY_H_

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "zendra/core/internal/net/i_request_batch_result_listener.h"
#include "zendra/core/internal/net/i_request_full_result_listener.h"
#include "zendra/core/internal/net/i_request_single_result_listener.h"
#include "zendra/core/internal/net/zendra_request_for_batch.h"
#include "zendra/core/internal/net/zendra_request_for_full.h"
#include "zendra/core/internal/net/zendra_request_for_single.h"
#include "zendra/core/zendra_config.h"

namespace zendra {

// Builds signed pull requests from a snapshot of the live settings.
class ZendraRequestFactory {
 public:
  using CachedValues = std::map<std::string, std::shared_ptr<ZendraData>>;
  // The data store's current values; asked only when a task checksum is due.
  using CachedValuesSource = std::function<CachedValues()>;
  using StringMap = std::map<std::string, std::string>;

  static std::shared_ptr<ZendraRequestForFull> CreateFullRequest(
      const ZendraConfig& setting, int32_t source, StringMap custom_properties,
      std::weak_ptr<IRequestFullResultListener> listener, const CachedValuesSource& data_store);
  static std::shared_ptr<ZendraRequestForBatch> CreateBatchRequest(
      const ZendraConfig& setting, const std::vector<int64_t>& scene_ids,
      StringMap custom_properties, std::weak_ptr<IRequestBatchResultListener> listener,
      const CachedValuesSource& data_store);
  static std::shared_ptr<ZendraRequestForSingle> CreateRequestByKeys(
      const ZendraConfig& setting, const std::vector<std::string>& keys,
      StringMap custom_properties, std::weak_ptr<IRequestSingleResultListener> listener,
      const CachedValuesSource& data_store);

  static void FillRequest(const ZendraConfig& setting, int32_t pull_type,
                          const std::vector<int64_t>& scene_ids,
                          const CachedValuesSource& data_store, ZendraRequest* request);
  // Sum of the decimal hit sub-task ids; ids that are not 32-bit decimals are
  // skipped. Empty unless the sum is positive.
  static std::string ComputeTaskChecksum(const CachedValues& values);
};

}  // namespace zendra

#endif  // ZENDRA_CORE_INTERNAL_NET_ZENDRA_REQUEST_FACTORY_H_
