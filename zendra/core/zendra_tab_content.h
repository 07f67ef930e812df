#ifndef ZENDRA_CORE_ZENDRA_TAB_CONTENT_H_
#define ZENDRA_CORE_ZENDRA_TAB_CONTENT_H_

#include <string>

namespace zendra {

// Experiment data of an entry on the wire, with its member names.
struct ZendraTabContent {
  std::string exp_data_name = "expData";
  std::string exp_data;
  std::string condition_id_name = "conditionID";
  std::string condition_id;
};

}  // namespace zendra

#endif  // ZENDRA_CORE_ZENDRA_TAB_CONTENT_H_
