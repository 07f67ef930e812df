/*
 * Maps a (domain, code) pair to a fixed English name. corvaxErrorCodeName matches the domain text
 * against each known domain constant and passes the code to that domain's switch. The general and
 * local-resource switches fall back to zendra::ZendraResultCodeName, so request codes passed on
 * from the configuration client keep that client's names. The unzip, downloader and file switches
 * fall back to "unknown". corvaxLocalResStatusName does the same for resource statuses.
 */
#include "corvax/core/model/corvax_error_code.h"

#include "corvax/core/model/corvax_error.h"
#include "zendra/core/zendra_result_code.h"

namespace {

// A string literal has static storage, so callers may keep the returned pointer indefinitely.
constexpr const char* kUnknown = "unknown";

const char* generalName(int32_t code) {
  switch (code) {
    case kCorvaxErrorEmptyAnswer:
      return "empty configuration";
    case kCorvaxErrorInvalidConfig:
      return "invalid configuration";
    case kCorvaxErrorInvalidId:
      return "invalid id";
    case kCorvaxErrorStepFailed:
      return "step failed";
    case kCorvaxErrorHubUnavailable:
      return "hub unavailable";
    case kCorvaxErrorBadParameter:
      return "bad parameter";
    case kCorvaxErrorUnusableHandle:
      return "unusable handle";
    case kCorvaxErrorResNotExist:
      return "resource not available";
    case kCorvaxErrorNoModel:
      return "no model";
    // Codes that are not hub codes in this domain go to the configuration client's name table.
    default:
      return zendra::ZendraResultCodeName(code);
  }
}

const char* localResName(int32_t code) {
  switch (code) {
    case kCorvaxLocalResClosed:
      return "resource closed";
    case kCorvaxLocalResVersionRefused:
      return "version refused";
    case kCorvaxLocalResFileInvalid:
      return "local file invalid";
    case kCorvaxLocalResDownloadHttpError:
      return "download http error";
    case kCorvaxLocalResDownloadFailed:
      return "download failed";
    case kCorvaxLocalResDigestMismatch:
      return "digest mismatch";
    case kCorvaxLocalResNoRoom:
      return "no room";
    case kCorvaxLocalResUnzipFailed:
      return "unpack failed";
    case kCorvaxLocalResInnerFileInvalid:
      return "inner file invalid";
    default:
      // A scene fetch passes the client's codes on in this domain, so they get the client's names
      // too.
      return zendra::ZendraResultCodeName(code);
  }
}

const char* unzipName(int32_t code) {
  // -1 is the only code this domain names.
  return code == kCorvaxUnzipNoService ? "no file service" : kUnknown;
}

const char* downloaderName(int32_t code) {
  switch (code) {
    case kCorvaxDownloadInvalidUrl:
      return "invalid url";
    case kCorvaxDownloadHttpFailure:
      return "http failure";
    case kCorvaxDownloadNoResponse:
      return "no response";
    case kCorvaxDownloadCancelled:
      return "cancelled";
    case kCorvaxDownloadTargetFile:
      return "target file not writable";
    case kCorvaxDownloadUnsupportedScheme:
      return "unsupported scheme";
    case kCorvaxDownloadNoService:
      return "no download service";
    case kCorvaxDownloadNoRoom:
      return "no room for the download";
    default:
      return kUnknown;
  }
}

const char* fileName(int32_t code) {
  switch (code) {
    case kCorvaxFileOpenArchive:
      return "archive not opened";
    case kCorvaxFileGlobalInfo:
      return "archive unreadable";
    case kCorvaxFileEntryInfo:
      return "entry info unreadable";
    case kCorvaxFileExists:
      return "file exists";
    case kCorvaxFileOpenEntry:
      return "entry not opened";
    case kCorvaxFileCreateOutput:
      return "output not created";
    case kCorvaxFileNextEntry:
      return "next entry unreadable";
    case kCorvaxFileUnsafeName:
      return "unsafe entry name";
    case kCorvaxFileDamagedEntry:
      return "damaged entry";
    case kCorvaxFileWriteOutput:
      return "output not written";
    default:
      return kUnknown;
  }
}

}  // namespace

// Domains are compared by content, not by pointer, so a domain string copied from anywhere still
// matches. For example, (kCorvaxDownloaderErrorDomain, 1004) gives "target file not writable",
// while (kCorvaxErrorDomain, 1004) gives "empty configuration".
const char* corvaxErrorCodeName(const std::string& domain, int32_t code) {
  if (domain == kCorvaxErrorDomain) return generalName(code);
  if (domain == kCorvaxLocalResErrorDomain) return localResName(code);
  if (domain == kCorvaxUnzipErrorDomain) return unzipName(code);
  if (domain == kCorvaxDownloaderErrorDomain) return downloaderName(code);
  if (domain == kCorvaxFileErrorDomain) return fileName(code);
  return kUnknown;
}

// Has no default branch, so each enumerator must have its own case. statusUnknown is named "no
// resource", not "unknown".
const char* corvaxLocalResStatusName(CorvaxLocalResStatus status) {
  switch (status) {
    case CorvaxLocalResStatus::statusLatest:
      return "latest";
    case CorvaxLocalResStatus::statusNotDownloaded:
      return "not downloaded";
    case CorvaxLocalResStatus::statusOutdated:
      return "outdated";
    case CorvaxLocalResStatus::statusUnavailable:
      return "unavailable";
    case CorvaxLocalResStatus::statusFileInvalid:
      return "file invalid";
    case CorvaxLocalResStatus::statusUnknown:
      return "no resource";
    case CorvaxLocalResStatus::statusLocalOnly:
      return "local only";
  }
  // Reached only by a value cast from outside the enumeration.
  return kUnknown;
}
