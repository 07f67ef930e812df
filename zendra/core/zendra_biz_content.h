/*
 * Pairs one tab's content with the name it is filed under, which is "tab" unless set.
 */
#ifndef ZENDRA_CORE_ZENDRA_BIZ_CONTENT_H_
#define ZENDRA_CORE_ZENDRA_BIZ_CONTENT_H_

#include <string>

#include "zendra/core/zendra_tab_content.h"

namespace zendra {

struct ZendraBizContent {
  std::string tab_name = "tab";
  ZendraTabContent tab;
};

}  // namespace zendra

#endif  // ZENDRA_CORE_ZENDRA_BIZ_CONTENT_H_
