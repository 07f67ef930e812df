/*
 * Sends the report request instead of the pull request as the body; an encoding failure gives an
 * empty string.
 */
#include "zendra/core/internal/net/zendra_request_for_report.h"

#include "zendra/core/internal/net/zendra_protocol_encoder.h"
#include "zendra/core/zendra_log.h"

namespace zendra {

std::string ZendraRequestForReport::GetRequestJsonString() {
  std::string text;
  if (!EncodeZendraReportRequest(report_request_, &text)) {
    ZD_LOG_ERROR("GetRequestJsonString",
                 "EncodeZendraReportRequest fail(cancel active user report)");
    return {};
  }
  return text;
}

}  // namespace zendra
