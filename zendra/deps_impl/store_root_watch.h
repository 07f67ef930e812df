#ifndef ZENDRA_DEPS_IMPL_STORE_ROOT_WATCH_H_
#define ZENDRA_DEPS_IMPL_STORE_ROOT_WATCH_H_

#include <cstdint>
#include <memory>
#include <string>

#include "zendra/core/i_log.h"

namespace zendra {

// The store root is process-wide and the last initialisation sets it: a
// client's start and the hub's start-up both do. A running client that opens
// its stores under one root goes on opening them (a user switch, a new
// space) under whatever root is current, so it is told when the root moves
// away from it.
class StoreRootWatch {
 public:
  // A running client storing under `root`; `log` hears of a later change.
  // The ticket goes back through Leave when the client stops.
  static uint64_t Enter(const std::string& root, const std::shared_ptr<ILog>& log);
  static void Leave(uint64_t ticket);
  // Called before the root becomes `root`: when that changes it, every
  // running client under another root gets a warning in its log.
  static void BeforeRootChange(const std::string& root);
};

}  // namespace zendra

#endif  // ZENDRA_DEPS_IMPL_STORE_ROOT_WATCH_H_
