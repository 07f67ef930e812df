#ifndef CORVAX_CORE_MODEL_CORVAX_ERROR_CODE_H_
#define CORVAX_CORE_MODEL_CORVAX_ERROR_CODE_H_

#include <cstdint>
#include <string>

#include "corvax/core/model/corvax_local_res_status.h"
#include "platform/vantry_export.h"

// The codes of a CorvaxError, one enumeration per domain: a number means
// something only together with its domain (1004 of kCorvaxErrorDomain is an
// empty configuration answer, 1004 of kCorvaxDownloaderErrorDomain a target
// file that cannot be written). The numbers are stable and are the same as
// the CORVAX_ERROR_* constants of the flat interface (corvax_native.h).

// kCorvaxErrorDomain. A failed configuration fetch also passes on the
// configuration client's request code (zendra::ZendraResultCode) in this
// domain, and a failed scene fetch in kCorvaxLocalResErrorDomain.
enum CorvaxErrorCode : int32_t {
  // The configuration had no entry for the resource (or the task version).
  kCorvaxErrorEmptyAnswer = 1004,
  // The configuration entry lacks its ID, digest or download URL.
  kCorvaxErrorInvalidConfig = 1005,
  // Empty or unusable resource ID, or empty scene ID.
  kCorvaxErrorInvalidId = 1009,
  // A load step could not run (for example its work could not be queued).
  kCorvaxErrorStepFailed = 1010,
  // The hub went away (destorySDK, exit) before the load could end.
  kCorvaxErrorHubUnavailable = 1011,
  // A required parameter or injected service is missing.
  kCorvaxErrorBadParameter = 10002,
  // The flat interface's error records (CorvaxModelC errorCode); an unusable
  // handle also fails loads with a 90000 error of this domain.
  kCorvaxErrorUnusableHandle = 90000,
  kCorvaxErrorResNotExist = 90001,
  kCorvaxErrorNoModel = 90002,
};

// kCorvaxLocalResErrorDomain: refusals of a local copy, download, digest and
// unpack failures.
enum CorvaxLocalResErrorCode : int32_t {
  kCorvaxLocalResClosed = 1,
  // Below the minimum version, or the application's version is outside the
  // resource's range.
  kCorvaxLocalResVersionRefused = 2,
  // The local file is missing or fails its digest check.
  kCorvaxLocalResFileInvalid = 3,
  // The download got an HTTP status other than 200, or no answer at all.
  kCorvaxLocalResDownloadHttpError = 2001,
  // The download failed otherwise, a cancel included.
  kCorvaxLocalResDownloadFailed = 2002,
  kCorvaxLocalResDigestMismatch = 2006,
  // Too little free space for the download or for unpacking it; the text
  // names what is needed and what is free.
  kCorvaxLocalResNoRoom = 2007,
  kCorvaxLocalResUnzipFailed = 3001,
  kCorvaxLocalResInnerFileInvalid = 3002,
};

// kCorvaxUnzipErrorDomain.
enum CorvaxUnzipErrorCode : int32_t {
  // No file service was injected, so nothing can unpack.
  kCorvaxUnzipNoService = -1,
};

// kCorvaxDownloaderErrorDomain (the built-in downloader).
enum CorvaxDownloaderErrorCode : int32_t {
  kCorvaxDownloadInvalidUrl = 1000,
  kCorvaxDownloadHttpFailure = 1001,
  // No HTTP answer at all: connection refused, closed or timed out.
  kCorvaxDownloadNoResponse = 1002,
  kCorvaxDownloadCancelled = 1003,
  kCorvaxDownloadTargetFile = 1004,
  kCorvaxDownloadUnsupportedScheme = 1005,
  kCorvaxDownloadNoService = 1006,
  // The answer is larger than the free space where it is to be stored.
  kCorvaxDownloadNoRoom = 1007,
};

// kCorvaxFileErrorDomain (the built-in file service).
enum CorvaxFileErrorCode : int32_t {
  kCorvaxFileOpenArchive = 1,
  kCorvaxFileGlobalInfo = 2,
  kCorvaxFileEntryInfo = 3,
  kCorvaxFileExists = 4,
  kCorvaxFileOpenEntry = 5,
  kCorvaxFileCreateOutput = 6,
  kCorvaxFileNextEntry = 7,
  kCorvaxFileUnsafeName = 8,
  // The entry's data could not be read back as stored: a read error, a
  // corrupt stream, a CRC or size that does not match.
  kCorvaxFileDamagedEntry = 9,
  // The unpacked data could not be written, a full disk for example.
  kCorvaxFileWriteOutput = 10,
};

// A short stable English name for `code` of `domain` ("hub unavailable",
// "digest mismatch", ...). Codes the configuration client passes on carry
// the client's names; a number the domain does not use, or a domain the hub
// does not know, gives "unknown". The text never changes between releases,
// so a program may log or compare it.
VANTRY_API const char* corvaxErrorCodeName(const std::string& domain, int32_t code);

// The same for a resource status ("latest", "outdated", ...); "unknown" for
// a value outside the enumeration.
VANTRY_API const char* corvaxLocalResStatusName(CorvaxLocalResStatus status);

#endif  // CORVAX_CORE_MODEL_CORVAX_ERROR_CODE_H_
