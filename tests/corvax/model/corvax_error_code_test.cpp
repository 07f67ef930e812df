/*
 * Tests that error codes and statuses have readable names. In each domain, every code must have
 * its own name, not "unknown", and the flat native interface must return the same text. The two
 * fetch domains must also name the client's codes without clashing with the hub's. Codes are named
 * per domain, so an unknown or empty domain yields "unknown". Every status in the native range has
 * its own name, matching the enum's, and values outside it are "unknown".
 */
#include "corvax/core/model/corvax_error_code.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "corvax/core/model/corvax_error.h"
#include "corvax/corvax_native.h"
#include "zendra/core/zendra_result_code.h"

namespace {

// The client's codes travel in the two fetch domains; their names must not
// be mistaken for the hub's own.
const std::vector<int32_t> kClientCodes = {zendra::kZendraOk,
                                           zendra::kZendraEnvironmentChanged,
                                           zendra::kZendraUserChanged,
                                           zendra::kZendraNotFound,
                                           zendra::kZendraClientStopped,
                                           zendra::kZendraNetworkFailure,
                                           zendra::kZendraEmptyAnswer,
                                           zendra::kZendraUndecodableAnswer,
                                           zendra::kZendraStorageFailure,
                                           zendra::kZendraKeyNotEncrypted};

// `passesClientCodes` marks domains that must also name the client's codes. `unused` is a number
// with no name in that domain.
TEST(CorvaxErrorCodeName, EveryCodeOfADomainHasItsOwnName) {
  struct Domain {
    const char* name;
    std::vector<int32_t> codes;
    bool passesClientCodes;
    int32_t unused;
  };
  const std::vector<Domain> domains = {
      {kCorvaxErrorDomain,
       {kCorvaxErrorEmptyAnswer, kCorvaxErrorInvalidConfig, kCorvaxErrorInvalidId,
        kCorvaxErrorStepFailed, kCorvaxErrorHubUnavailable, kCorvaxErrorBadParameter,
        kCorvaxErrorUnusableHandle, kCorvaxErrorResNotExist, kCorvaxErrorNoModel},
       true,
       1006},
      {kCorvaxLocalResErrorDomain,
       {kCorvaxLocalResClosed, kCorvaxLocalResVersionRefused, kCorvaxLocalResFileInvalid,
        kCorvaxLocalResDownloadHttpError, kCorvaxLocalResDownloadFailed,
        kCorvaxLocalResDigestMismatch, kCorvaxLocalResNoRoom, kCorvaxLocalResUnzipFailed,
        kCorvaxLocalResInnerFileInvalid},
       true,
       4},
      {kCorvaxUnzipErrorDomain, {kCorvaxUnzipNoService}, false, 1},
      {kCorvaxDownloaderErrorDomain,
       {kCorvaxDownloadInvalidUrl, kCorvaxDownloadHttpFailure, kCorvaxDownloadNoResponse,
        kCorvaxDownloadCancelled, kCorvaxDownloadTargetFile, kCorvaxDownloadUnsupportedScheme,
        kCorvaxDownloadNoService, kCorvaxDownloadNoRoom},
       false,
       200},
      {kCorvaxFileErrorDomain,
       {kCorvaxFileOpenArchive, kCorvaxFileGlobalInfo, kCorvaxFileEntryInfo, kCorvaxFileExists,
        kCorvaxFileOpenEntry, kCorvaxFileCreateOutput, kCorvaxFileNextEntry, kCorvaxFileUnsafeName,
        kCorvaxFileDamagedEntry, kCorvaxFileWriteOutput},
       false,
       0},
  };
  for (const Domain& domain : domains) {
    SCOPED_TRACE(domain.name);
    // In domains that pass client codes, hub and client codes together must all have distinct
    // names.
    std::vector<int32_t> codes = domain.codes;
    if (domain.passesClientCodes)
      codes.insert(codes.end(), kClientCodes.begin(), kClientCodes.end());
    std::set<std::string> names;
    for (int32_t code : codes) {
      const std::string name = corvaxErrorCodeName(domain.name, code);
      EXPECT_NE(name, "unknown") << code;
      EXPECT_TRUE(names.insert(name).second) << code << " repeats " << name;
      // The flat interface answers with the same text.
      EXPECT_EQ(name, corvaxErrorCodeNameNative(domain.name, code)) << code;
    }
    // A number not assigned in the domain must fall back to "unknown".
    EXPECT_STREQ(corvaxErrorCodeName(domain.name, domain.unused), "unknown");
  }
  // The number alone does not decide: 1004 is named by its domain.
  EXPECT_STRNE(corvaxErrorCodeName(kCorvaxErrorDomain, 1004),
               corvaxErrorCodeName(kCorvaxDownloaderErrorDomain, 1004));
  // The domain is part of the lookup, so a known code under an unknown or empty domain has no
  // name.
  EXPECT_STREQ(corvaxErrorCodeName("SomeOtherDomain", kCorvaxErrorHubUnavailable), "unknown");
  EXPECT_STREQ(corvaxErrorCodeName("", kCorvaxErrorHubUnavailable), "unknown");
  // A record's errorCode comes without a domain.
  EXPECT_STREQ(corvaxErrorCodeNameNative(nullptr, CORVAX_NATIVE_ERROR_INSTANCE), "unusable handle");
}

// Statuses run without gaps from Latest to LocalOnly. The native name and the enum name must agree
// for each, and values just outside that range are "unknown".
TEST(CorvaxErrorCodeName, EveryStatusHasItsOwnName) {
  std::set<std::string> names;
  for (int32_t status = CorvaxNativeStatusLatest; status <= CorvaxNativeStatusLocalOnly; ++status) {
    const std::string name = corvaxStatusNameNative(status);
    EXPECT_NE(name, "unknown") << status;
    EXPECT_TRUE(names.insert(name).second) << status << " repeats " << name;
    EXPECT_EQ(name, corvaxLocalResStatusName(static_cast<CorvaxLocalResStatus>(status)));
  }
  EXPECT_STREQ(corvaxStatusNameNative(-1), "unknown");
  EXPECT_STREQ(corvaxStatusNameNative(CorvaxNativeStatusLocalOnly + 1), "unknown");
}

}  // namespace
