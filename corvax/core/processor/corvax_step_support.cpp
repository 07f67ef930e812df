/*
 * Helpers with no state of their own; only corvaxRoomError touches the file system and the log.
 */
#include "corvax/core/processor/corvax_step_support.h"

#include "corvax/core/Util/corvax_file_helper.h"
#include "corvax/core/log/corvax_log.h"
#include "corvax/core/model/corvax_error_code.h"

std::string corvaxExpectedDigest(const CorvaxConfigItem& item) {
  return item.isEncrypted != 0 ? item.secretMd5 : item.md5;
}

// False when the hub parameters are absent, so a step without them runs as a single process.
bool corvaxMultiProcess(const CorvaxProcessorParam& param) {
  return param.hubParam && param.hubParam->multiProcess;
}

std::string corvaxCauseText(const CorvaxErrorPtr& error) {
  if (!error) return std::string();
  const std::string described = error->localizedDescription();
  return described.empty() ? error->message() : described;
}

CorvaxErrorPtr corvaxRoomError(const std::string& path, uint64_t needed, const char* what) {
  uint64_t available = 0;
  // There is no error when nothing is needed, when free space cannot be read, or when the space
  // suffices: needing 500 bytes with 300 free fails, and with 500 free it passes.
  if (needed == 0 || !CorvaxFileHelper::freeSpaceFor(path, &available) || needed <= available) {
    return nullptr;
  }
  std::string text = "Not enough disk space ";
  text.append(what)
      .append(": needs ")
      .append(std::to_string(needed))
      .append(" bytes, ")
      .append(std::to_string(available))
      .append(" bytes are free for ")
      .append(path);
  CORVAX_LOG_ERROR(text);
  return CorvaxError::errorWithDomain(kCorvaxLocalResErrorDomain, kCorvaxLocalResNoRoom,
                                      {{kCorvaxErrorDescriptionKey, text}});
}
