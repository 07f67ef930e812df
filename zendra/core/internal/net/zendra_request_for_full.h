/*
 * A full pull request that also records where the pull came from.
 */
#ifndef ZENDRA_CORE_INTERNAL_NET_ZENDRA_REQUEST_FOR_FULL_H_
#define ZENDRA_CORE_INTERNAL_NET_ZENDRA_REQUEST_FOR_FULL_H_

#include <cstdint>

#include "zendra/core/internal/net/zendra_request.h"

namespace zendra {

class ZendraRequestForFull : public ZendraRequest {
 public:
  // 0 at start-up, 1 periodic refresh, 4 the application.
  void SetSource(int32_t source) { source_ = source; }
  int32_t GetSource() const { return source_; }

 private:
  // Stays 4 unless SetSource is called; CreateFullRequest always calls it.
  int32_t source_ = 4;
};

}  // namespace zendra

#endif  // ZENDRA_CORE_INTERNAL_NET_ZENDRA_REQUEST_FOR_FULL_H_
