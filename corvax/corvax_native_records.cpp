/*
 * Converts hub models, configuration items and errors into malloc-allocated C records and pair
 * lists for the flat interface, frees them again, and rebuilds a model from a host record. Every
 * record starts from calloc, so fields left unfilled stay zero or null, and the release functions
 * can free them all because free ignores null. Lists keep the source map's key order: each key is
 * duplicated and each value is made by a converter for its type. Only the matching list release
 * knows what the untyped pair values are, so each list must go back through the release that
 * matches how it was built.
 */
#include "corvax/corvax_native_records.h"

#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

char* dupText(const std::string& text) {
  return strdup(text.c_str());
}

// calloc zeroes the block; the error records and half-filled lists rely on those null fields.
template <typename T>
T* allocZeroed(size_t count = 1) {
  return static_cast<T*>(calloc(count, sizeof(T)));
}

// Allocates the list head plus count zeroed pairs. With count 0, or when the pair allocation
// fails, the list keeps count 0 and null pairs, so callers stop filling it and release loops skip
// it; a null return means only that the head itself failed.
CorvaxPairListC* newList(size_t count) {
  auto* list = allocZeroed<CorvaxPairListC>();
  if (list == nullptr) return nullptr;
  if (count > 0) {
    list->pairs = allocZeroed<CorvaxPairC>(count);
    if (list->pairs == nullptr) return list;
  }
  list->count = static_cast<int32_t>(count);
  return list;
}

// Duplicates both sides of each entry; index i follows the map's sorted key order.
CorvaxPairListC* textList(const std::map<std::string, std::string>& texts) {
  CorvaxPairListC* list = newList(texts.size());
  if (list == nullptr || list->pairs == nullptr) return list;
  int32_t i = 0;
  for (const auto& entry : texts) {
    list->pairs[i].key = dupText(entry.first);
    list->pairs[i].value = dupText(entry.second);
    ++i;
  }
  return list;
}

// Frees a list from textList: both texts of every pair, then the pair array, then the head.
void releaseTextList(CorvaxPairListC* list) {
  if (list == nullptr) return;
  for (int32_t i = 0; list->pairs != nullptr && i < list->count; ++i) {
    free(list->pairs[i].key);
    free(list->pairs[i].value);
  }
  free(list->pairs);
  free(list);
}

// Generic builder: keys are duplicated and values come from convert, stored as the pair's untyped
// pointer. For a map {"a": m1, "b": m2} the result has count 2, with pairs[0].key "a" and
// pairs[1].key "b".
template <typename Map, typename Convert>
CorvaxPairListC* listOf(const Map& map, Convert convert) {
  CorvaxPairListC* list = newList(map.size());
  if (list == nullptr || list->pairs == nullptr) return list;
  int32_t i = 0;
  for (const auto& entry : map) {
    list->pairs[i].key = dupText(entry.first);
    list->pairs[i].value = convert(entry.second);
    ++i;
  }
  return list;
}

}  // namespace

CorvaxModelC* corvaxNativeModel(const CorvaxModel& model) {
  auto* record = allocZeroed<CorvaxModelC>();
  if (record == nullptr) return nullptr;
  record->id = dupText(model.id);
  record->version = model.version;
  record->size = model.size;
  record->md5 = dupText(model.md5);
  record->innerMd5 = textList(model.innerMd5);
  record->downloadUrl = dupText(model.downloadUrl);
  record->fileExtra = dupText(model.fileExtra);
  record->noNeedUnZip = model.noNeedUnZip;
  // localPath and sourceLocalPath come from the model's getters, while the home directory and
  // relative paths are copied from fields as stored.
  record->localPath = dupText(model.getLocalPath());
  record->homeDirectory = dupText(model.homeDirectory);
  record->sourceRelativeLocalPath = dupText(model.sourceRelativeLocalPath);
  record->relativeLocalPath = dupText(model.relativeLocalPath);
  record->sourceLocalPath = dupText(model.getSourceLocalPath());
  record->timestamp = model.fileModifyTime;
  // Any nonzero reserved flag becomes true.
  record->reserved = model.reservedFlag != 0;
  // Code 0 marks a success record, and the duplicated message lets hosts read errorMessage without
  // a null check.
  record->errorCode = 0;
  record->errorMessage = dupText("");
  return record;
}

CorvaxModelC* corvaxNativeErrorRecord(int32_t code, const std::string& message) {
  auto* record = allocZeroed<CorvaxModelC>();
  if (record == nullptr) return nullptr;
  record->errorCode = code;
  record->errorMessage = dupText(message);
  return record;
}

CorvaxErrorC* corvaxNativeError(const CorvaxErrorPtr& error) {
  if (!error) return nullptr;
  auto* record = allocZeroed<CorvaxErrorC>();
  if (record == nullptr) return nullptr;
  record->domain = dupText(error->domain());
  record->code = error->code();
  // The hub keeps its texts in the user info; hand the host the text itself.
  const std::string described = error->localizedDescription();
  record->localizedDescription = dupText(described.empty() ? error->message() : described);
  return record;
}

CorvaxPairListC* corvaxNativeModelList(const std::map<std::string, CorvaxModelPtr>& models) {
  // A null model still gets a value, an error record with CORVAX_NATIVE_ERROR_NO_MODEL, so every
  // key of the map appears in the list.
  return listOf(models, [](const CorvaxModelPtr& model) -> void* {
    return model ? corvaxNativeModel(*model)
                 : corvaxNativeErrorRecord(CORVAX_NATIVE_ERROR_NO_MODEL,
                                           "Corvax CorvaxModel is null, Res not available. Pls "
                                           "check Corvax res config.");
  });
}

CorvaxPairListC* corvaxNativeConfigList(const std::map<std::string, CorvaxConfigItemPtr>& items) {
  // Each item pointer converts to a model pointer, so configuration items go out as model records
  // and are freed with corvaxNativeReleaseModelList.
  std::map<std::string, CorvaxModelPtr> models(items.begin(), items.end());
  return corvaxNativeModelList(models);
}

CorvaxPairListC* corvaxNativeErrorList(const std::map<std::string, CorvaxErrorPtr>& errors) {
  // A null error leaves a null value in its pair, which corvaxNativeReleaseError ignores.
  return listOf(errors,
                [](const CorvaxErrorPtr& error) -> void* { return corvaxNativeError(error); });
}

void corvaxNativeReleaseModel(CorvaxModelC* model) {
  if (model == nullptr) return;
  free(model->id);
  free(model->md5);
  // The inner digest list holds texts on both sides, so it goes through releaseTextList.
  releaseTextList(model->innerMd5);
  free(model->downloadUrl);
  free(model->fileExtra);
  free(model->localPath);
  free(model->homeDirectory);
  free(model->sourceRelativeLocalPath);
  free(model->relativeLocalPath);
  free(model->sourceLocalPath);
  free(model->errorMessage);
  free(model);
}

void corvaxNativeReleaseError(CorvaxErrorC* error) {
  if (error == nullptr) return;
  free(error->domain);
  free(error->localizedDescription);
  free(error);
}

void corvaxNativeReleaseModelList(CorvaxPairListC* list) {
  if (list == nullptr) return;
  // When the pair allocation failed, pairs is null and count is 0, so only the head is freed.
  for (int32_t i = 0; list->pairs != nullptr && i < list->count; ++i) {
    free(list->pairs[i].key);
    corvaxNativeReleaseModel(static_cast<CorvaxModelC*>(list->pairs[i].value));
  }
  free(list->pairs);
  free(list);
}

void corvaxNativeReleaseErrorList(CorvaxPairListC* list) {
  if (list == nullptr) return;
  for (int32_t i = 0; list->pairs != nullptr && i < list->count; ++i) {
    free(list->pairs[i].key);
    corvaxNativeReleaseError(static_cast<CorvaxErrorC*>(list->pairs[i].value));
  }
  free(list->pairs);
  free(list);
}

// Fills only the fields the file check reads; everything else keeps CorvaxModel's defaults, and
// null texts read as empty.
CorvaxModelPtr corvaxModelFromNative(const CorvaxModelC& record) {
  auto model = std::make_shared<CorvaxModel>();
  model->localPath = corvaxNativeText(record.localPath);
  model->homeDirectory = corvaxNativeText(record.homeDirectory);
  model->relativeLocalPath = corvaxNativeText(record.relativeLocalPath);
  model->fileModifyTime = record.timestamp;
  model->md5 = corvaxNativeText(record.md5);
  const CorvaxPairListC* inner = record.innerMd5;
  for (int32_t i = 0; inner != nullptr && inner->pairs != nullptr && i < inner->count; ++i) {
    const CorvaxPairC& pair = inner->pairs[i];
    // Pairs with a null side are skipped, and a repeated key keeps its last value: pairs (a,x),
    // (null,y), (a,z) give innerMd5 {a: z}.
    if (pair.key == nullptr || pair.value == nullptr) continue;
    model->innerMd5[pair.key] = static_cast<const char*>(pair.value);
  }
  return model;
}
