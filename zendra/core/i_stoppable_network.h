#ifndef ZENDRA_CORE_I_STOPPABLE_NETWORK_H_
#define ZENDRA_CORE_I_STOPPABLE_NETWORK_H_

#include "platform/vantry_export.h"
#include "zendra/core/i_network_callback.h"

namespace zendra {

// What a network may offer beside INetwork: stopping requests in flight.
// The client stops its own requests when its user or environment switches
// and when it is destroyed; a network without this lets them run to their end.
class VANTRY_API IStoppableNetwork {
 public:
  virtual ~IStoppableNetwork() = default;
  // Stops every request in flight that reports to `callback`, at once. Each
  // still ends with its one OnFail (its callback permitting), from its own
  // thread. Requests sent after the call are not affected.
  virtual void StopRequests(const INetworkCallback* callback) = 0;
};

}  // namespace zendra

#endif  // ZENDRA_CORE_I_STOPPABLE_NETWORK_H_
