#ifndef ZENDRA_CORE_I_LOCAL_DATA_INIT_LISTENER_H_
#define ZENDRA_CORE_I_LOCAL_DATA_INIT_LISTENER_H_

#include <cstdint>

#include "platform/vantry_export.h"

namespace zendra {

// Hears that the persisted data of a configuration space have been loaded:
// on the thread that loaded it (Init or a switch), or at once on the adding
// thread when the space was already loaded. The service keeps it until it
// is removed.
class VANTRY_API ILocalDataInitListener {
 public:
  virtual ~ILocalDataInitListener() = default;
  // 0 means success.
  virtual void OnLocalDataInitComplete(int32_t code) = 0;
};

}  // namespace zendra

#endif  // ZENDRA_CORE_I_LOCAL_DATA_INIT_LISTENER_H_
