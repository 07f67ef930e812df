#ifndef ZENDRA_CORE_INTERNAL_NET_PULL_RESPONSE_H_
#define ZENDRA_CORE_INTERNAL_NET_PULL_RESPONSE_H_

#include <cstdint>
#include <string>
#include <vector>

#include "zendra/core/config.h"

namespace zendra {

// The decrypted answer document.
struct PullResponse {
  static constexpr const char* kCodeName = "code";
  static constexpr const char* kMsgName = "msg";
  static constexpr const char* kConfigsName = "configs";
  static constexpr const char* kContextName = "context";
  static constexpr const char* kIntervalName = "interval";
  static constexpr const char* kIsOverwriteName = "isOverwrite";
  static constexpr const char* kBizDataName = "bizData";

  int32_t code = 0;
  std::string msg;
  std::vector<Config> configs;
  std::string context;
  int32_t interval = 0;
  bool is_overwrite = false;
  // Styled JSON text of the answer's "bizData".
  std::string biz_data;
  // What the decoder could not read: entries it skipped and members of the
  // wrong type. Such an answer is applied nowhere, since what it leaves out
  // may be exactly what an overwrite would then remove.
  int32_t unreadable = 0;
};

}  // namespace zendra

#endif  // ZENDRA_CORE_INTERNAL_NET_PULL_RESPONSE_H_
