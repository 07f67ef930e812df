#include "platform/shared_memory.h"

namespace platform {

// Opening and closing the named block are the system's and live beside its
// calls.

SharedMemory::~SharedMemory() {
  close();
}

int SharedMemory::createOrOpen(const std::string& name, std::size_t size) {
  return open(name, size, true);
}

int SharedMemory::openExisting(const std::string& name, std::size_t size) {
  return open(name, size, false);
}

int32_t SharedMemory::loadInt32() const {
  return __atomic_load_n(static_cast<const int32_t*>(data_), __ATOMIC_SEQ_CST);
}

void SharedMemory::storeInt32(int32_t value) {
  __atomic_store_n(static_cast<int32_t*>(data_), value, __ATOMIC_SEQ_CST);
}

}  // namespace platform
