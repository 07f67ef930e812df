#include "zendra/zendra_mgr/zd_listener_list.h"

namespace zendra {

void ZDListenerList::Add(ZDEventListener* listener) {
  records_.Add(listener);
}

bool ZDListenerList::ClaimAdapters() {
  return !adapters_claimed_.exchange(true);
}

void ZDListenerList::Remove(ZDEventListener* listener) {
  records_.Remove(listener, /*first_only=*/true);
}

void ZDListenerList::ForEach(const std::function<void(const ZDEventListener&)>& visit) {
  records_.ForEach([&visit](ZDEventListener* listener) {
    // A copy: the callback may remove and free its own record.
    const ZDEventListener record = *listener;
    visit(record);
  });
}

}  // namespace zendra
