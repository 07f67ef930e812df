/*
 * Parses a config item from JSON and writes it back. A key that is missing or holds the wrong JSON
 * type leaves that member as it was. A malformed document or a non-object root leaves every member
 * at its default. An exception part-way through keeps whatever was read before it. toJsonString
 * writes each parsed field under the key it was read from, and the other methods derive
 * identifiers and local paths from these fields.
 */
#include "corvax/core/model/corvax_config_item.h"

#include <json/json.h>

#include <exception>
#include <map>
#include <memory>

#include "corvax/core/Util/corvax_path_separator.h"
#include "corvax/core/log/corvax_log.h"
#include "corvax/core/model/corvax_sub_res_model.h"
#include "zendra/core/internal/util/json_util.h"

namespace {

// In jsoncpp a missing key reads as null, so a missing key and any non-string value leave *out
// unchanged; an empty JSON string does overwrite it.
void readStringKey(const Json::Value& root, const char* key, std::string* out) {
  const Json::Value& v = root[key];
  if (v.isString()) *out = v.asString();
}

// The widest integral reading that fits, narrowed to 32 bits; anything that
// is not an integral number leaves the field alone.
void readIntKey(const Json::Value& root, const char* key, int32_t* out) {
  const Json::Value& v = root[key];
  // Checks run from narrowest to widest. 4294967295 is a UInt and becomes -1. 5000000000 is only
  // an Int64, so it keeps its low 32 bits and becomes 705032704. A string "12" or the number 1.5
  // leaves the field alone.
  if (v.isInt()) {
    *out = v.asInt();
  } else if (v.isUInt()) {
    *out = static_cast<int32_t>(v.asUInt());
  } else if (v.isInt64()) {
    *out = static_cast<int32_t>(static_cast<uint32_t>(v.asInt64()));
  } else if (v.isUInt64()) {
    *out = static_cast<int32_t>(static_cast<uint32_t>(v.asUInt64()));
  }
}

// An object of texts; members that are not texts are skipped.
void readStringMapKey(const Json::Value& root, const char* key,
                      std::map<std::string, std::string>* out) {
  // An absent key keeps the existing map. A present key clears it even when its value is not an
  // object, so "innerMd5": null empties the map.
  if (!root.isMember(key)) return;
  out->clear();
  const Json::Value& object = root[key];
  if (!object.isObject()) return;
  for (const auto& name : object.getMemberNames()) {
    // Members that are not strings, such as a nested object or a number, are skipped, not
    // converted.
    if (object[name].isString()) (*out)[name] = object[name].asString();
  }
}

}  // namespace

CorvaxConfigItem::CorvaxConfigItem(const std::string& json) {
  Json::Value root;
  std::string errors;
  // On failure, every member keeps its default and the parser's error text is logged.
  if (!zendra::ParseJsonQuietly(json, &root, zendra::JsonSyntax::kLenient, &errors)) {
    // The hub's logger only: a host without one hears nothing.
    CORVAX_LOG_ERROR("Failed to parse JSON: " + errors);
    return;
  }
  // A valid document that is not an object, such as an array or a bare number, is dropped silently
  // and all defaults stay.
  if (!root.isObject()) return;
  try {
    readStringKey(root, "id", &id);
    readStringKey(root, "task_id", &taskId);
    readIntKey(root, "version", &version);
    readIntKey(root, "res_ver", &resVer);
    readIntKey(root, "size", &size);
    readStringKey(root, "md5", &md5);
    readStringKey(root, "downloadUrl", &downloadUrl);
    readStringKey(root, "compOrigFileDownUrl", &compOrigFileDownUrl);
    // compressSize is read as text, so a JSON number under this key leaves it unchanged.
    readStringKey(root, "compressSize", &compressSize);
    readIntKey(root, "autoDownload", &autoDownload);
    readIntKey(root, "close", &close);
    readIntKey(root, "forbidMobileNetAutoDownload", &forbidMobileNetAutoDownload);
    readStringKey(root, "app_min_ver", &app_min_ver);
    readStringKey(root, "app_max_ver", &app_max_ver);
    readStringKey(root, "relativeLocalPath", &relativeLocalPath);
    readStringKey(root, "sourceRelativeLocalPath", &sourceRelativeLocalPath);
    readStringMapKey(root, "innerMd5", &innerMd5);
    readStringMapKey(root, "validatedFiles", &validatedFiles);
    readStringKey(root, "fileExtra", &fileExtra);
    readIntKey(root, "isEncrypted", &isEncrypted);
    readStringKey(root, "secretKey", &secretKey);
    readStringKey(root, "secretMd5", &secretMd5);
    // A present key replaces the whole list, even with zero elements. Numbers and booleans are
    // stored in their text form.
    if (root.isMember("sub_files")) {
      sub_files.clear();
      // An element that is a list, an object or null has no text: converting
      // it would throw and drop every field read after this one.
      for (const auto& name : root["sub_files"]) {
        if (name.isString() || name.isNumeric() || name.isBool()) {
          sub_files.push_back(name.asString());
        } else {
          CORVAX_LOG_WARN("Skipped a sub_files element that is not text in item " + id);
        }
      }
    }
    readIntKey(root, "forceUpdate", &forceUpdate);
    readIntKey(root, "noNeedUnZip", &noNeedUnZip);
    // Stricter than readIntKey: only a value that fits an int is taken, so a large unsigned or
    // 64-bit number leaves downloadOrder as it was.
    if (root["downloadOrder"].isInt()) downloadOrder = root["downloadOrder"].asInt();
    readStringKey(root, "timestamp", &timestamp);
    readStringKey(root, "cdnId", &cdnId);
    readStringKey(root, "isUnzippedBuiltInSource", &isUnzippedBuiltInSourceText);
    readStringKey(root, "isPresetResource", &isPresetResourceText);
  } catch (const std::exception& e) {
    CORVAX_LOG_ERROR(std::string("Error serializing JSON object: ") + e.what());
  }
}

// Writes every field the constructor reads, defaults included, except validatedFiles when it is
// empty.
std::string CorvaxConfigItem::toJsonString() const {
  Json::Value root(Json::objectValue);
  root["id"] = id;
  root["task_id"] = taskId;
  root["version"] = version;
  root["res_ver"] = resVer;
  root["size"] = size;
  root["md5"] = md5;
  root["downloadUrl"] = downloadUrl;
  root["compOrigFileDownUrl"] = compOrigFileDownUrl;
  root["compressSize"] = compressSize;
  root["autoDownload"] = autoDownload;
  root["close"] = close;
  root["forbidMobileNetAutoDownload"] = forbidMobileNetAutoDownload;
  root["app_min_ver"] = app_min_ver;
  root["app_max_ver"] = app_max_ver;
  root["relativeLocalPath"] = relativeLocalPath;
  root["sourceRelativeLocalPath"] = sourceRelativeLocalPath;
  Json::Value inner(Json::objectValue);
  for (const auto& entry : innerMd5) inner[entry.first] = entry.second;
  root["innerMd5"] = inner;
  // Left out when empty, so reading the output back leaves validatedFiles at its default instead
  // of clearing it.
  if (!validatedFiles.empty()) {
    Json::Value records(Json::objectValue);
    for (const auto& entry : validatedFiles) records[entry.first] = entry.second;
    root["validatedFiles"] = records;
  }
  root["fileExtra"] = fileExtra;
  root["isEncrypted"] = isEncrypted;
  root["secretKey"] = secretKey;
  root["secretMd5"] = secretMd5;
  Json::Value files(Json::arrayValue);
  for (const auto& name : sub_files) files.append(name);
  root["sub_files"] = files;
  root["forceUpdate"] = forceUpdate;
  root["noNeedUnZip"] = noNeedUnZip;
  root["downloadOrder"] = downloadOrder;
  root["timestamp"] = timestamp;
  root["cdnId"] = cdnId;
  root["isUnzippedBuiltInSource"] = isUnzippedBuiltInSourceText;
  root["isPresetResource"] = isPresetResourceText;
  Json::StreamWriterBuilder writer;
  return Json::writeString(writer, root);
}

// An item is valid only with a non-empty id, md5 and downloadUrl; identifier relies on this.
bool CorvaxConfigItem::isVaild() const {
  return !id.empty() && !md5.empty() && !downloadUrl.empty();
}

std::string CorvaxConfigItem::identifier() const {
  // For example, id "font" at version 3 gives "font_3". Every invalid item shares this one
  // placeholder.
  if (!isVaild()) return "unknow_unknow";
  return id + "_" + std::to_string(version);
}

std::string CorvaxConfigItem::description() const {
  return "id=" + id + "_version=" + std::to_string(version) + "_taskId=" + taskId;
}

void CorvaxConfigItem::setRelativeLocalPathWithFullPath(const std::string& full) {
  relativeLocalPath = full;
  // Removes the first occurrence of homeDirectory wherever it appears, not only as a prefix. With
  // homeDirectory "/data/h", "/data/h/res/a" becomes "/res/a" and keeps its leading separator. An
  // empty homeDirectory leaves the full path unchanged.
  const size_t at = full.find(homeDirectory);
  if (!homeDirectory.empty() && at != std::string::npos) {
    relativeLocalPath.erase(at, homeDirectory.size());
  }
}

void CorvaxConfigItem::setSourceRelativeLocalPathWithFullPath(const std::string& full) {
  sourceRelativeLocalPath = full;
  const size_t at = full.find(homeDirectory);
  if (!homeDirectory.empty() && at != std::string::npos) {
    sourceRelativeLocalPath.erase(at, homeDirectory.size());
  }
}

std::shared_ptr<CorvaxSubResModel> CorvaxConfigItem::subResModelWithName(
    const std::string& name) const {
  // Only a name listed in sub_files gives a model, whose path is getLocalPath(), the native
  // separator, then the name. An unlisted name gives nullptr.
  for (const auto& file : sub_files) {
    if (file == name) {
      return std::make_shared<CorvaxSubResModel>(getLocalPath() + kCorvaxPathSeparator + name);
    }
  }
  return nullptr;
}
