// An error-code pointer in needValidate's place used to convert to true and
// compile; these queries must refuse a pointer there. Checked when this file
// compiles; the positive cases keep the probes honest.
#include <cstdint>
#include <string>
#include <type_traits>
#include <utility>

#include "corvax/corvax.h"

namespace {

using Str = const std::string&;

// Detection idiom: the primary template answers false, and the partial specialisation below is
// chosen only when a resWithId call with a string and a Flag is well-formed. So value tells
// whether a Flag of that type compiles in the second argument's place.
template <typename Flag, typename = void>
struct ResWithId : std::false_type {};
template <typename Flag>
struct ResWithId<Flag, std::void_t<decltype(std::declval<Corvax&>().resWithId(
                           std::declval<Str>(), std::declval<Flag>()))>> : std::true_type {};

template <typename Flag, typename = void>
struct ResWithIdCode : std::false_type {};
// Same probe for the three-argument overload, whose third argument is an int32_t pointer for an
// error code, so the Flag is tested with that pointer present.
template <typename Flag>
struct ResWithIdCode<Flag,
                     std::void_t<decltype(std::declval<Corvax&>().resWithId(
                         std::declval<Str>(), std::declval<Flag>(), std::declval<int32_t*>()))>>
    : std::true_type {};

template <typename Flag, typename = void>
struct LatestResWithId : std::false_type {};
template <typename Flag>
struct LatestResWithId<Flag, std::void_t<decltype(std::declval<Corvax&>().latestResWithId(
                                 std::declval<Str>(), std::declval<Flag>()))>> : std::true_type {};

template <typename Flag, typename = void>
struct SpecificResWithResId : std::false_type {};
template <typename Flag>
struct SpecificResWithResId<Flag,
                            std::void_t<decltype(std::declval<Corvax&>().specificResWithResId(
                                std::declval<Str>(), std::declval<Str>(), std::declval<Flag>()))>>
    : std::true_type {};

// Each query checks that bool is accepted, so a probe that always answered false would fail here,
// and that pointer types are refused; a failing assertion stops the build rather than a test run.
static_assert(ResWithId<bool>::value);
static_assert(!ResWithId<int32_t*>::value);
static_assert(!ResWithId<const char*>::value);
static_assert(ResWithIdCode<bool>::value);
static_assert(!ResWithIdCode<int32_t*>::value);
static_assert(LatestResWithId<bool>::value);
static_assert(!LatestResWithId<int32_t*>::value);
static_assert(SpecificResWithResId<bool>::value);
static_assert(!SpecificResWithResId<const char*>::value);

}  // namespace
