#include "zendra/core/internal/util/json_util.h"

#include <json/reader.h>
#include <json/writer.h>

#include <memory>

#include "zendra/core/zendra_log.h"

namespace zendra {
namespace {

const Json::CharReaderBuilder& ReaderBuilder() {
  // Never destroyed: request threads may still parse answers during exit.
  static const Json::CharReaderBuilder* const builder = [] {
    auto* b = new Json::CharReaderBuilder;
    // Comments are accepted but not kept: nothing reads them back.
    (*b)["collectComments"] = false;
    return b;
  }();
  return *builder;
}

}  // namespace

bool ParseJsonQuietly(const std::string& text, Json::Value* out) {
  if (out == nullptr) return false;
  try {
    std::unique_ptr<Json::CharReader> reader(ReaderBuilder().newCharReader());
    Json::Value parsed;
    if (!reader->parse(text.data(), text.data() + text.size(), &parsed, nullptr)) return false;
    *out = std::move(parsed);
    return true;
  } catch (const std::exception&) {
    // Deep nesting makes the reader throw; hostile input is just a failure.
    return false;
  }
}

bool StringToJson(const std::string& text, Json::Value* out) {
  if (ParseJsonQuietly(text, out)) return true;
  ZD_LOG_ERROR("StringToJson", "Failed, document=[%s]", text.c_str());
  return false;
}

std::string ToStyledText(const Json::Value& value) {
  return value.toStyledString();
}

std::string ToCompactText(const Json::Value& value) {
  static const Json::StreamWriterBuilder* const builder = [] {
    auto* b = new Json::StreamWriterBuilder;
    (*b)["indentation"] = "";
    return b;
  }();
  std::string text = Json::writeString(*builder, value);
  text += '\n';
  return text;
}

}  // namespace zendra
