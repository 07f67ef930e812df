/*
 * Parks LightMutex waiters on the state word's address while it holds a given value, and wakes one
 * of them.
 */
#include "platform/light_mutex.h"

#include <windows.h>

namespace platform {

void LightMutex::waitWhile(int value) {
  WaitOnAddress(&state_, &value, sizeof(value), INFINITE);
}

void LightMutex::wakeOne() {
  WakeByAddressSingle(&state_);
}

}  // namespace platform
