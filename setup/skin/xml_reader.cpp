#include "setup/skin/xml_reader.h"

#include <filesystem>
#include <fstream>
#include <iterator>

namespace zuv::skin {

bool ReadXmlFile(const std::string& path, XmlElement* root, std::string* error) {
  // The path is UTF-8 on every system; u8path keeps it so on Windows too.
  std::ifstream in(std::filesystem::u8path(path), std::ios::binary);
  if (!in) {
    *error = path + ": cannot be read";
    return false;
  }
  std::string text;
  char chunk[65536];
  while (in.read(chunk, sizeof(chunk)) || in.gcount() > 0) {
    text.append(chunk, static_cast<std::size_t>(in.gcount()));
    if (text.size() > kMaxXmlBytes) {
      *error = path + ": larger than " + std::to_string(kMaxXmlBytes) + " bytes";
      return false;
    }
  }
  if (!ParseXml(text, root, error)) {
    *error = path + ": " + *error;
    return false;
  }
  return true;
}

}  // namespace zuv::skin
