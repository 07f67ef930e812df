#include "corvax/core/config_fetch/corvax_data_change_listener.h"

#include <json/value.h>
#include <json/writer.h>

#include <algorithm>
#include <cctype>
#include <string_view>

#include "corvax/core/log/corvax_log.h"
#include "zendra/core/internal/util/json_util.h"

namespace {

constexpr const char* kSecretMember = "secretKey";
constexpr const char* kMasked = "****";
constexpr const char* kWithheld = "<withheld>";
// Failed parse attempts per line before the rest counts as plain text: a long
// document broken near its end would otherwise be read again at every brace.
constexpr int kMaxFailedParses = 64;

// Text that might spell the member in some form: its name, or an escape that
// could hide it.
bool mayHoldSecret(std::string_view text) {
  std::string lower(text);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return lower.find("secret") != std::string::npos || lower.find("\\u") != std::string::npos;
}

std::string compact(const Json::Value& value) {
  std::string text = zendra::ToCompactText(value);
  if (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

bool maskSecrets(Json::Value* value);

// A document carried as the text of a member (an item inside an answer).
bool maskEmbedded(Json::Value* value) {
  const std::string text = value->asString();
  const size_t first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos || (text[first] != '{' && text[first] != '[')) return false;
  Json::Value inner;
  if (!zendra::ParseJsonQuietly(text, &inner)) {
    if (!mayHoldSecret(text)) return false;
    *value = kWithheld;
    return true;
  }
  if (!maskSecrets(&inner)) return false;
  *value = compact(inner);
  return true;
}

// Masks the whole value of every member named secretKey, however its name
// was spelt in the text; an empty text hides nothing and stays.
bool maskSecrets(Json::Value* value) {
  bool changed = false;
  if (value->isObject()) {
    for (const std::string& name : value->getMemberNames()) {
      Json::Value& member = (*value)[name];
      if (name != kSecretMember) {
        changed = maskSecrets(&member) || changed;
      } else if (!(member.isString() &&
                   (member.asString().empty() || member.asString() == kMasked))) {
        member = kMasked;
        changed = true;
      }
    }
  } else if (value->isArray()) {
    for (Json::Value& element : *value) changed = maskSecrets(&element) || changed;
  } else if (value->isString()) {
    changed = maskEmbedded(value);
  }
  return changed;
}

void appendPlain(std::string_view fragment, std::string* out) {
  if (mayHoldSecret(fragment)) {
    *out += kWithheld;
  } else {
    out->append(fragment);
  }
}

}  // namespace

std::string CorvaxDataChangeListener::loggableValue(const std::string& value) {
  return loggableLine(value);
}

std::string CorvaxDataChangeListener::loggableLine(const std::string& line) {
  if (!mayHoldSecret(line)) return line;
  // Every JSON document in the line is read and masked as JSON, so no escape
  // hides the member or ends its value early; what is no JSON is kept only
  // when it cannot carry the key.
  std::string out;
  const std::string_view text(line);
  size_t plainFrom = 0;
  size_t at = 0;
  int failed = 0;
  while (failed < kMaxFailedParses) {
    const size_t open = text.find_first_of("{[", at);
    if (open == std::string_view::npos) break;
    Json::Value document;
    if (!zendra::ParseJsonQuietly(text.substr(open), &document) || document.getOffsetLimit() <= 0) {
      ++failed;
      at = open + 1;
      continue;
    }
    const size_t end = open + static_cast<size_t>(document.getOffsetLimit());
    appendPlain(text.substr(plainFrom, open - plainFrom), &out);
    if (maskSecrets(&document)) {
      out += compact(document);
    } else {
      out.append(text.substr(open, end - open));
    }
    plainFrom = at = end;
  }
  appendPlain(text.substr(plainFrom), &out);
  return out;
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
