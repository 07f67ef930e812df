/*
 * Keeps the process-wide parameters in one shared_ptr slot, replaced and read with the atomic
 * shared_ptr functions, so every reader gets either the old or the new parameters whole.
 */
#include "corvax/core/mediator/corvax_active_param.h"

#include <atomic>
#include <utility>

#include "corvax/core/mediator/corvax_mediator_center.h"

namespace {

std::shared_ptr<CorvaxParam>& slot() {
  // Never destroyed: threads may still read it during exit.
  static auto* const param = new std::shared_ptr<CorvaxParam>;
  return *param;
}

}  // namespace

void CorvaxActiveParam::set(std::shared_ptr<CorvaxParam> param) {
  std::atomic_store(&slot(), std::move(param));
}

std::shared_ptr<CorvaxParam> CorvaxActiveParam::get() {
  // Returns a copy, so the parameters stay alive for the caller even if set replaces them
  // meanwhile.
  return std::atomic_load(&slot());
}

std::shared_ptr<CorvaxMediatorCenter> CorvaxActiveParam::mediatorCenter() {
  auto param = get();
  return param ? param->mediatorCenter() : nullptr;
}
