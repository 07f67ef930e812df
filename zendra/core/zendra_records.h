// Every record the configuration client hands across its boundary.
#ifndef ZENDRA_CORE_ZENDRA_RECORDS_H_
#define ZENDRA_CORE_ZENDRA_RECORDS_H_

#include "zendra/core/dependency_injector.h"
#include "zendra/core/network_result.h"
#include "zendra/core/report.h"
#include "zendra/core/zendra_biz_content.h"
#include "zendra/core/zendra_config.h"
#include "zendra/core/zendra_data.h"
#include "zendra/core/zendra_tab_biz_settings.h"
#include "zendra/core/zendra_tab_content.h"
#include "zendra/core/zendra_tab_data.h"

#endif  // ZENDRA_CORE_ZENDRA_RECORDS_H_
