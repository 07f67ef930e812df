// The downloader's codes are public (corvax_error_code.h); what stays here
// is the download services' own convention for the status.
#ifndef CORVAX_CORE_DOWNLOAD_CORVAX_DOWNLOAD_ERRORS_H_
#define CORVAX_CORE_DOWNLOAD_CORVAX_DOWNLOAD_ERRORS_H_

#include <cstdint>

#include "corvax/core/model/corvax_error_code.h"

// Status of a failure that never got an HTTP answer.
inline constexpr int32_t kCorvaxDownloadNoStatus = 0;

#endif  // CORVAX_CORE_DOWNLOAD_CORVAX_DOWNLOAD_ERRORS_H_
