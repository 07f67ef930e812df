/*
 * A pull by keys. SetKeys replaces the key list that GetKeys returns, and CreateRequestByKeys
 * calls it after filling and signing.
 */
#ifndef ZENDRA_CORE_INTERNAL_NET_ZENDRA_REQUEST_FOR_SINGLE_H_
#define ZENDRA_CORE_INTERNAL_NET_ZENDRA_REQUEST_FOR_SINGLE_H_

#include <string>
#include <utility>
#include <vector>

#include "zendra/core/internal/net/zendra_request.h"

namespace zendra {

class ZendraRequestForSingle : public ZendraRequest {
 public:
  void SetKeys(std::vector<std::string> keys) { pull_request_.pull_params.keys = std::move(keys); }
};

}  // namespace zendra

#endif  // ZENDRA_CORE_INTERNAL_NET_ZENDRA_REQUEST_FOR_SINGLE_H_
