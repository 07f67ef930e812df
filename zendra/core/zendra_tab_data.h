/*
 * Carries an entry's experiment data and condition id as two plain strings.
 */
#ifndef ZENDRA_CORE_ZENDRA_TAB_DATA_H_
#define ZENDRA_CORE_ZENDRA_TAB_DATA_H_

#include <string>

namespace zendra {

struct ZendraTabData {
  std::string exp_data;
  std::string condition_id;
};

}  // namespace zendra

#endif  // ZENDRA_CORE_ZENDRA_TAB_DATA_H_
