#include "corvax/core/processor/corvax_step_support.h"

std::string corvaxExpectedDigest(const CorvaxConfigItem& item) {
  return item.isEncrypted != 0 ? item.secretMd5 : item.md5;
}

bool corvaxMultiProcess(const CorvaxProcessorParam& param) {
  return param.hubParam && param.hubParam->multiProcess;
}

std::string corvaxCauseText(const CorvaxErrorPtr& error) {
  if (!error) return std::string();
  const std::string described = error->localizedDescription();
  return described.empty() ? error->message() : described;
}
