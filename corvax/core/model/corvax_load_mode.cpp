/*
 * Gives load modes their text names, and builds the keys under which concurrent loads are shared.
 */
#include "corvax/core/model/corvax_load_mode.h"

std::string corvaxLoadModeName(CorvaxLoadMode mode) {
  switch (mode) {
    case CorvaxLoadMode::Update:
      return "Update";
    case CorvaxLoadMode::RealTimeUpdate:
      return "RealTimeUpdate";
    case CorvaxLoadMode::FetchConfig:
      return "FetchConfig";
    case CorvaxLoadMode::Task:
      return "Task";
    case CorvaxLoadMode::Preload:
      return "Preload";
    default:
      // Catches Lock and any value outside the enumeration.
      return "Lock";
  }
}

std::string corvaxRequestKey(CorvaxLoadMode mode, const std::string& resId,
                             const std::string& taskId) {
  // Task keys include the task ID, so two tasks on one resource stay apart. Every other mode gives
  // "load_res_<id>": Update and Preload on "a" share one key.
  if (mode == CorvaxLoadMode::Task) return "Task_" + resId + "_" + taskId;
  return "load_res_" + resId;
}
