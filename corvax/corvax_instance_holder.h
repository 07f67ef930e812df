#ifndef CORVAX_CORVAX_INSTANCE_HOLDER_H_
#define CORVAX_CORVAX_INSTANCE_HOLDER_H_

#include <atomic>
#include <memory>

#include "corvax/corvax.h"
#include "corvax/corvax_native.h"

// What a flat-interface handle points to.
struct CorvaxInstanceHolder {
  std::shared_ptr<Corvax> corvax;
  std::atomic<bool> released{false};
};

#endif  // CORVAX_CORVAX_INSTANCE_HOLDER_H_
