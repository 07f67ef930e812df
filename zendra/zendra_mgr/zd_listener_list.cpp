#include "zendra/zendra_mgr/zd_listener_list.h"

namespace zendra {

ZDListenerList::~ZDListenerList() {
  while (head_ != nullptr) {
    Node* next = head_->next;
    delete head_;
    head_ = next;
  }
}

bool ZDListenerList::Add(ZDEventListener* listener) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  const bool was_empty = head_ == nullptr;
  Node** tail = &head_;
  while (*tail != nullptr) tail = &(*tail)->next;
  *tail = new Node{listener, nullptr};
  return was_empty;
}

bool ZDListenerList::ClaimAdapters() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  const bool first = !adapters_claimed_;
  adapters_claimed_ = true;
  return first;
}

void ZDListenerList::Remove(ZDEventListener* listener) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  for (Node** link = &head_; *link != nullptr; link = &(*link)->next) {
    if ((*link)->listener == listener) {
      Node* gone = *link;
      *link = gone->next;
      delete gone;
      return;
    }
  }
}

bool ZDListenerList::Contains(const Node* node) const {
  for (const Node* it = head_; it != nullptr; it = it->next) {
    if (it == node) return true;
  }
  return false;
}

void ZDListenerList::ForEach(const std::function<void(const ZDEventListener&)>& visit) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  const Node* node = head_;
  while (node != nullptr) {
    // Copy first: the callback may unlink this node and free the record.
    const ZDEventListener record = *node->listener;
    const Node* next = node->next;
    visit(record);
    if (Contains(node)) {
      node = node->next;
    } else if (next == nullptr || Contains(next)) {
      node = next;
    } else {
      return;  // both gone; the old links cannot be trusted
    }
  }
}

}  // namespace zendra
