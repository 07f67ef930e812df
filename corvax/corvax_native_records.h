#ifndef CORVAX_CORVAX_NATIVE_RECORDS_H_
#define CORVAX_CORVAX_NATIVE_RECORDS_H_

#include <cstdint>
#include <map>
#include <string>

#include "corvax/core/model/corvax_config_item.h"
#include "corvax/core/model/corvax_error.h"
#include "corvax/core/model/corvax_model.h"
#include "corvax/corvax_native.h"

// Plain records for the flat interface. Everything is allocated with malloc
// (texts with strdup), so hosts may release the parts with free as well.

CorvaxModelC* corvaxNativeModel(const CorvaxModel& model);
// An error record: all fields zero or null except the code and the text.
CorvaxModelC* corvaxNativeErrorRecord(int32_t code, const std::string& message);
// Null for an absent error.
CorvaxErrorC* corvaxNativeError(const CorvaxErrorPtr& error);
CorvaxPairListC* corvaxNativeModelList(const std::map<std::string, CorvaxModelPtr>& models);
CorvaxPairListC* corvaxNativeConfigList(const std::map<std::string, CorvaxConfigItemPtr>& items);
CorvaxPairListC* corvaxNativeErrorList(const std::map<std::string, CorvaxErrorPtr>& errors);

// Each releases the record and everything it points to; null is ignored.
void corvaxNativeReleaseModel(CorvaxModelC* model);
void corvaxNativeReleaseError(CorvaxErrorC* error);
void corvaxNativeReleaseModelList(CorvaxPairListC* list);
void corvaxNativeReleaseErrorList(CorvaxPairListC* list);

// The model a record describes, for the file check: local path, home
// directory, relative path, time, digest and inner digests.
CorvaxModelPtr corvaxModelFromNative(const CorvaxModelC& record);

// Null texts from a careless host read as empty rather than crash.
inline std::string corvaxNativeText(const char* text) {
  return text != nullptr ? std::string(text) : std::string();
}

#endif  // CORVAX_CORVAX_NATIVE_RECORDS_H_
