/*
 * Declares the result listener for full pulls, with nothing added to the base listener.
 */
#ifndef ZENDRA_CORE_INTERNAL_NET_I_REQUEST_FULL_RESULT_LISTENER_H_
#define ZENDRA_CORE_INTERNAL_NET_I_REQUEST_FULL_RESULT_LISTENER_H_

#include "zendra/core/internal/net/i_request_result_listener.h"

namespace zendra {

// It declares no member of its own, so a full pull's outcome arrives through OnSuccess or OnFail
// of IRequestResultListener.
class IRequestFullResultListener : public IRequestResultListener {};

}  // namespace zendra

#endif  // ZENDRA_CORE_INTERNAL_NET_I_REQUEST_FULL_RESULT_LISTENER_H_
