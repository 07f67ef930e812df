#ifndef ZENDRA_CORE_INTERNAL_SUPPORT_WEAK_FUNCTION_H_
#define ZENDRA_CORE_INTERNAL_SUPPORT_WEAK_FUNCTION_H_

#include <memory>

namespace zendra {

// Lets an object hand out weak references to itself without knowing which
// shared pointer owns it; the owner calls BindSelf once after creating it.
class SupportWeakFunction {
 public:
  virtual ~SupportWeakFunction() = default;

  void BindSelf(const std::shared_ptr<SupportWeakFunction>& self) { weak_self_ = self; }
  std::weak_ptr<SupportWeakFunction> WeakSelf() const { return weak_self_; }

 private:
  std::weak_ptr<SupportWeakFunction> weak_self_;
};

}  // namespace zendra

#endif  // ZENDRA_CORE_INTERNAL_SUPPORT_WEAK_FUNCTION_H_
