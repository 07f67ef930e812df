// Calls that used to compile and store or read the wrong thing must not
// compile: a string literal, pointer or number where the store wants a bool.
// Checked when this file compiles; the positive cases keep the checks honest
// (a typo in a probe would otherwise make every negative check pass).
#include <string>
#include <type_traits>
#include <utility>

#include "tavo/core/tavo.h"

namespace {

template <typename Value, typename = void>
struct CanSetBool : std::false_type {};
template <typename Value>
struct CanSetBool<Value, std::void_t<decltype(std::declval<Tavo&>().setBool(
                             std::declval<Value>(), std::declval<const std::string&>()))>>
    : std::true_type {};

template <typename Default, typename = void>
struct CanGetBool : std::false_type {};
template <typename Default>
struct CanGetBool<Default, std::void_t<decltype(std::declval<Tavo&>().getBool(
                               std::declval<const std::string&>(), std::declval<Default>()))>>
    : std::true_type {};

// The old untyped `set` took anything that converts to bool. The store type
// is made dependent so that a missing member is a substitution failure.
template <typename Value>
struct StoreFor {
  using type = Tavo;
};
template <typename Value, typename = void>
struct CanSet : std::false_type {};
template <typename Value>
struct CanSet<Value, std::void_t<decltype(std::declval<typename StoreFor<Value>::type&>().set(
                         std::declval<Value>(), std::declval<const std::string&>()))>>
    : std::true_type {};

static_assert(CanSetBool<bool>::value);
static_assert(CanSetBool<const bool&>::value);
static_assert(!CanSetBool<const char*>::value);
static_assert(!CanSetBool<const char (&)[6]>::value);
static_assert(!CanSetBool<std::string>::value);
static_assert(!CanSetBool<int>::value);
static_assert(!CanSetBool<double>::value);
static_assert(!CanSetBool<void*>::value);

static_assert(!CanSet<bool>::value);
static_assert(!CanSet<const char*>::value);
static_assert(!CanSet<int>::value);

static_assert(CanGetBool<bool>::value);
static_assert(!CanGetBool<bool*>::value);

}  // namespace
