/*
 * A scene pull request that adds nothing to ZendraRequest; CreateBatchRequest makes it.
 */
#ifndef ZENDRA_CORE_INTERNAL_NET_ZENDRA_REQUEST_FOR_BATCH_H_
#define ZENDRA_CORE_INTERNAL_NET_ZENDRA_REQUEST_FOR_BATCH_H_

#include "zendra/core/internal/net/zendra_request.h"

namespace zendra {

class ZendraRequestForBatch : public ZendraRequest {};

}  // namespace zendra

#endif  // ZENDRA_CORE_INTERNAL_NET_ZENDRA_REQUEST_FOR_BATCH_H_
