#include "setup/app/finished_event.h"

namespace zuv {

namespace {
FinishedEvent finished_event;  // created before main, never closed
}  // namespace

FinishedEvent& InstallFinishedEvent() {
  return finished_event;
}

}  // namespace zuv
