// Small rules shared by the download, check and unpack steps.
#ifndef CORVAX_CORE_PROCESSOR_CORVAX_STEP_SUPPORT_H_
#define CORVAX_CORE_PROCESSOR_CORVAX_STEP_SUPPORT_H_

#include <cstdint>
#include <string>

#include "corvax/core/model/corvax_config_item.h"
#include "corvax/core/model/corvax_error.h"
#include "corvax/core/processor/corvax_processor_param.h"

// The digest the downloaded file must have: an encrypted file is checked
// against its own digest, not the plain one.
std::string corvaxExpectedDigest(const CorvaxConfigItem& item);

bool corvaxMultiProcess(const CorvaxProcessorParam& param);

// The human text of an incoming error: a host's own description when it
// filled one, else the text the hub's services put in the user info, so that
// the cause of a failure survives into the step's error.
std::string corvaxCauseText(const CorvaxErrorPtr& error);

// The error that ends a load for want of room, when storing `needed` more
// bytes at path (a file or a folder to be) would not fit in the free space
// of its file system; empty when it fits or the space cannot be told.
CorvaxErrorPtr corvaxRoomError(const std::string& path, uint64_t needed, const char* what);

#endif  // CORVAX_CORE_PROCESSOR_CORVAX_STEP_SUPPORT_H_
