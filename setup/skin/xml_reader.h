#ifndef SETUP_SKIN_XML_READER_H_
#define SETUP_SKIN_XML_READER_H_

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace zuv::skin {

// One element of a document: its name, attributes in document order and
// child elements (text, comments and declarations are left out).
struct XmlElement {
  std::string name;
  std::vector<std::pair<std::string, std::string>> attributes;
  std::vector<XmlElement> children;
};

// A skin is small; anything larger or deeper is refused, not parsed.
constexpr std::size_t kMaxXmlBytes = 1 << 20;
constexpr int kMaxXmlDepth = 64;

// Parses UTF-8 text (a byte-order mark is allowed) into its root element.
// False, with the reason in `error`, when the text is not well-formed, is
// beyond the limits, or declares a document type (no entity is expanded and
// nothing outside the text is read). Each system has its own parser.
bool ParseXml(const std::string& text, XmlElement* root, std::string* error);
// The same for a file, read whole.
bool ReadXmlFile(const std::string& path, XmlElement* root, std::string* error);

}  // namespace zuv::skin

#endif  // SETUP_SKIN_XML_READER_H_
