#include "corvax/core/config_fetch/corvax_data_change_listener.h"

#include <json/value.h>
#include <json/writer.h>

#include <memory>
#include <regex>
#include <utility>

#include "corvax/core/log/corvax_log.h"
#include "zendra/core/internal/util/json_util.h"

std::string CorvaxDataChangeListener::loggableValue(const std::string& value) {
  if (value.find("secretKey") == std::string::npos) return value;
  Json::Value root;
  if (!zendra::ParseJsonQuietly(value, &root) || !root.isObject()) {
    // Not a configuration we can take apart; better no text than a key.
    return "<value withheld>";
  }
  const Json::Value key = root.get("secretKey", Json::Value());
  if (!key.isString() || key.asString().empty()) return value;
  root["secretKey"] = "****";
  Json::StreamWriterBuilder writer;
  writer["indentation"] = "";
  return Json::writeString(writer, root);
}

std::string CorvaxDataChangeListener::loggableLine(const std::string& line) {
  if (line.find("secretKey") == std::string::npos) return line;
  // The value ends at its closing quote, escaped or not, so no escape
  // sequence inside it is kept: a masked line may drop a little more than the key.
  // Never destroyed: request threads may still log during exit.
  static const auto* const kSecret =
      new std::regex(R"re((secretKey\\*"\s*:\s*\\*")[^"]*?(\\*"))re");
  return std::regex_replace(line, *kSecret, "$1****$2");
}

void CorvaxDataChangeListener::OnDataAdd(std::string key, zendra::ZendraData value) {
  CORVAX_LOG_DEBUG("CorvaxDataChangeListener OnDataAdd key: " + key +
                   "value: " + loggableValue(value.config_value));
}

void CorvaxDataChangeListener::OnDataChange(std::string key, zendra::ZendraData old_value,
                                            zendra::ZendraData new_value) {
  CORVAX_LOG_DEBUG("CorvaxDataChangeListener OnDataChange key: " + key +
                   " old_value: " + loggableValue(old_value.config_value) +
                   " new_value: " + loggableValue(new_value.config_value));
}

void CorvaxDataChangeListener::OnDataDelete(std::string key) {
  CORVAX_LOG_DEBUG("CorvaxDataChangeListener OnDataDelete key: " + key);
}

void CorvaxDataChangeListener::OnBizDataUpdate(const std::string& biz_data) {
  CORVAX_LOG_DEBUG("CorvaxDataChangeListener OnBizDataUpdate: " + biz_data);
}
