// Codes of the "com.corvax.error.downloader" domain.
#ifndef CORVAX_CORE_DOWNLOAD_CORVAX_DOWNLOAD_ERRORS_H_
#define CORVAX_CORE_DOWNLOAD_CORVAX_DOWNLOAD_ERRORS_H_

#include <cstdint>

inline constexpr int32_t kCorvaxDownloadInvalidUrl = 1000;
inline constexpr int32_t kCorvaxDownloadHttpFailure = 1001;
// No HTTP answer at all: connection refused, closed or timed out.
inline constexpr int32_t kCorvaxDownloadNoResponse = 1002;
inline constexpr int32_t kCorvaxDownloadCancelled = 1003;
inline constexpr int32_t kCorvaxDownloadTargetFile = 1004;
inline constexpr int32_t kCorvaxDownloadUnsupportedScheme = 1005;
inline constexpr int32_t kCorvaxDownloadNoService = 1006;
// The answer is larger than the free space where it is to be stored.
inline constexpr int32_t kCorvaxDownloadNoRoom = 1007;

// Status of a failure that never got an HTTP answer.
inline constexpr int32_t kCorvaxDownloadNoStatus = 0;

#endif  // CORVAX_CORE_DOWNLOAD_CORVAX_DOWNLOAD_ERRORS_H_
