// Where the status check learns the configuration the server currently holds;
// the configuration-fetch manager provides it.
#ifndef VANTRY_CORVAX_CORE_LOCAL_CORVAX_REMOTE_CONFIG_SOURCE_H_
#define VANTRY_CORVAX_CORE_LOCAL_CORVAX_REMOTE_CONFIG_SOURCE_H_

#include <string>

#include "corvax/core/model/corvax_config_item.h"

class CorvaxRemoteConfigSource {
 public:
  virtual ~CorvaxRemoteConfigSource() = default;
  // The configuration known for resId right now, or empty; never blocks on
  // the network.
  virtual CorvaxConfigItemPtr remoteConfigForId(const std::string& resId) = 0;
};

#endif  // VANTRY_CORVAX_CORE_LOCAL_CORVAX_REMOTE_CONFIG_SOURCE_H_
