// Codes of the "CorvaxLocalResErrorDomain" errors that end a load in the
// download, check and unpack steps.
#ifndef CORVAX_CORE_PROCESSOR_CORVAX_STEP_ERRORS_H_
#define CORVAX_CORE_PROCESSOR_CORVAX_STEP_ERRORS_H_

#include <cstdint>

inline constexpr int32_t kCorvaxStepDownloadHttpError = 2001;
inline constexpr int32_t kCorvaxStepDownloadTransferError = 2002;
inline constexpr int32_t kCorvaxStepDigestMismatch = 2006;
// Too little free space for the download or for unpacking it; the text
// names what is needed and what is free.
inline constexpr int32_t kCorvaxStepNoRoom = 2007;
inline constexpr int32_t kCorvaxStepUnzipFailed = 3001;
inline constexpr int32_t kCorvaxStepInnerCheckFailed = 3002;

#endif  // CORVAX_CORE_PROCESSOR_CORVAX_STEP_ERRORS_H_
