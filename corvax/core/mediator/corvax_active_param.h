#ifndef CORVAX_CORE_MEDIATOR_CORVAX_ACTIVE_PARAM_H_
#define CORVAX_CORE_MEDIATOR_CORVAX_ACTIVE_PARAM_H_

#include <memory>

#include "corvax/core/model/corvax_param.h"

class CorvaxMediatorCenter;

// The process parameters the hub center was initialised with. Components
// below the center look their services up here, so they need not know it.
class CorvaxActiveParam {
 public:
  static void set(std::shared_ptr<CorvaxParam> param);
  static std::shared_ptr<CorvaxParam> get();
  // Empty when there are no parameters or no mediator center yet.
  static std::shared_ptr<CorvaxMediatorCenter> mediatorCenter();
};

#endif  // CORVAX_CORE_MEDIATOR_CORVAX_ACTIVE_PARAM_H_
