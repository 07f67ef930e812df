#ifndef ZENDRA_ZENDRA_MGR_ZD_LISTENER_LIST_H_
#define ZENDRA_ZENDRA_MGR_ZD_LISTENER_LIST_H_

#include <functional>
#include <mutex>

#include "zendra/zendra_mgr/zd_service.h"

namespace zendra {

// The flat listener records of one service, as a singly linked list. Events
// are delivered under the list's lock, so a record removed on another thread
// is never called after the removal returns; the lock is recursive so a
// callback may add or remove records.
class ZDListenerList {
 public:
  ZDListenerList() = default;
  ~ZDListenerList();
  ZDListenerList(const ZDListenerList&) = delete;
  ZDListenerList& operator=(const ZDListenerList&) = delete;

  // True when the list was empty before.
  bool Add(ZDEventListener* listener);
  // True only on the first call: the service's event adapters are registered
  // once, or a list emptied and refilled would hear every event twice.
  bool ClaimAdapters();
  // Unlinks the first node holding `listener`.
  void Remove(ZDEventListener* listener);
  // Calls `visit` for each record from the head, skipping records removed
  // meanwhile.
  void ForEach(const std::function<void(const ZDEventListener&)>& visit);

 private:
  struct Node {
    ZDEventListener* listener;
    Node* next;
  };
  bool Contains(const Node* node) const;

  std::recursive_mutex mutex_;
  Node* head_ = nullptr;
  bool adapters_claimed_ = false;
};

}  // namespace zendra

#endif  // ZENDRA_ZENDRA_MGR_ZD_LISTENER_LIST_H_
