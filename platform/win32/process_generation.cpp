#include "platform/process_generation.h"

namespace platform {

// Windows has no fork: one generation for the whole process.
uint32_t processGeneration() {
  return 0;
}

void addForkChildHandler(void (*)()) {}

}  // namespace platform
