// Decides whether a local copy may be handed out.
#ifndef VANTRY_CORVAX_CORE_LOCAL_CORVAX_LOCAL_RES_VALIDATOR_H_
#define VANTRY_CORVAX_CORE_LOCAL_CORVAX_LOCAL_RES_VALIDATOR_H_

#include <memory>
#include <string>

#include "corvax/core/model/corvax_app_info.h"
#include "corvax/core/model/corvax_config_item.h"
#include "corvax/core/model/corvax_error.h"
#include "corvax/core/model/corvax_model.h"
#include "corvax/core/model/corvax_param.h"

// Errors are CorvaxLocalResErrorDomain: 1 switched off, 2 refused by the
// version limits, 3 file missing or damaged.
class CorvaxLocalResValidator {
 public:
  CorvaxLocalResValidator(std::shared_ptr<CorvaxParam> param,
                          std::shared_ptr<CorvaxAppInfo> appInfo);

  CorvaxErrorPtr checkRes(const CorvaxConfigItemPtr& item, bool needValidate) const;
  CorvaxErrorPtr checkResVersionWithConfig(const CorvaxConfigItemPtr& item) const;
  // A file whose identity still matches the record kept with the model, or
  // the one the process took when it last hashed it (a record written before
  // this version, a file touched without being changed), is not read again,
  // unless the parameters ask for a full re-hash on every check.
  CorvaxErrorPtr checkResFile(const std::shared_ptr<CorvaxModel>& model, bool needValidate) const;

 private:
  static std::string recordOf(const CorvaxModel& model, const std::string& rel);
  bool checkFile(const std::string& path, const std::string& digest,
                 const std::string& stored) const;

  std::shared_ptr<CorvaxParam> param_;
  std::shared_ptr<CorvaxAppInfo> app_info_;
};

#endif  // VANTRY_CORVAX_CORE_LOCAL_CORVAX_LOCAL_RES_VALIDATOR_H_
