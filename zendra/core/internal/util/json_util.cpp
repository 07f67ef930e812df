#include "zendra/core/internal/util/json_util.h"

#include <json/reader.h>
#include <json/writer.h>

#include <exception>
#include <memory>

#include "zendra/core/zendra_log.h"

namespace zendra {
namespace {

std::unique_ptr<Json::CharReader> NewReader(JsonSyntax syntax) {
  Json::CharReaderBuilder builder;
  if (syntax == JsonSyntax::kStrict) {
    Json::CharReaderBuilder::strictMode(&builder.settings_);
    builder["allowComments"] = true;
  }
  // Comments are accepted but not kept: nothing reads them back.
  builder["collectComments"] = false;
  // The reader refuses deeper nesting by throwing, which is caught below.
  builder["stackLimit"] = kJsonMaxDepth;
  return std::unique_ptr<Json::CharReader>(builder.newCharReader());
}

// Loading a store parses thousands of entries; one reader per thread and
// syntax saves building a new one for each.
std::unique_ptr<Json::CharReader>& ThreadReader(JsonSyntax syntax) {
  thread_local std::unique_ptr<Json::CharReader> readers[2];
  std::unique_ptr<Json::CharReader>& reader = readers[syntax == JsonSyntax::kStrict ? 1 : 0];
  if (!reader) reader = NewReader(syntax);
  return reader;
}

}  // namespace

bool ParseJsonQuietly(std::string_view text, Json::Value* out, JsonSyntax syntax,
                      std::string* error) {
  if (out == nullptr) return false;
  if (text.size() > kJsonMaxBytes) {
    if (error != nullptr) {
      *error = "text of " + std::to_string(text.size()) + " bytes exceeds the limit of " +
               std::to_string(kJsonMaxBytes);
    }
    return false;
  }
  std::unique_ptr<Json::CharReader>& reader = ThreadReader(syntax);
  try {
    Json::Value parsed;
    if (!reader->parse(text.data(), text.data() + text.size(), &parsed, error)) return false;
    *out = std::move(parsed);
    return true;
  } catch (const std::exception& e) {
    // A reader left mid-document is not trusted again.
    reader.reset();
    if (error != nullptr) {
      *error = "parse stopped (nesting limit " + std::to_string(kJsonMaxDepth) + "): " + e.what();
    }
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
