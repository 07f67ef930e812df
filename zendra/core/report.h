#ifndef ZENDRA_CORE_REPORT_H_
#define ZENDRA_CORE_REPORT_H_

#include <string>

namespace zendra {

// The hit sub-task id of an entry, with the member name it travels under.
struct Report {
  std::string hit_sub_task_id_name = "hitSubTaskID";
  std::string hit_sub_task_id;
};

}  // namespace zendra

#endif  // ZENDRA_CORE_REPORT_H_
