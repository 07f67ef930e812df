#ifndef ZENDRA_ZENDRA_MGR_ZD_LISTENER_LIST_H_
#define ZENDRA_ZENDRA_MGR_ZD_LISTENER_LIST_H_

#include <atomic>
#include <functional>

#include "zendra/core/internal/listener_set.h"
#include "zendra/zendra_mgr/zd_service.h"

namespace zendra {

// The flat listener records of one service, in the order they were added
// (a record added twice is called twice). Events are delivered with no lock
// held, so a callback may call any flat function; a record removed on
// another thread is never called once the removal returns.
class ZDListenerList {
 public:
  ZDListenerList() = default;
  ZDListenerList(const ZDListenerList&) = delete;
  ZDListenerList& operator=(const ZDListenerList&) = delete;

  void Add(ZDEventListener* listener);
  // True only on the first call: the service's event adapters are registered
  // once, or a list emptied and refilled would hear every event twice.
  bool ClaimAdapters();
  // Removes the first entry holding `listener`; waits for its calls on other
  // threads to end.
  void Remove(ZDEventListener* listener);
  // Calls `visit` with a copy of each record, from the first added, skipping
  // records removed meanwhile.
  void ForEach(const std::function<void(const ZDEventListener&)>& visit);

 private:
  ListenerSet<ZDEventListener*> records_{ListenerSet<ZDEventListener*>::Duplicates::kKeep};
  std::atomic<bool> adapters_claimed_{false};
};

}  // namespace zendra

#endif  // ZENDRA_ZENDRA_MGR_ZD_LISTENER_LIST_H_
