/*
 * Parses skin XML with pugixml into the same XmlElement tree as the COM reader, with the same size
 * limit, depth limit, refusal of a document type and choice of root element.
 */
#include <pugixml.hpp>

#include "setup/skin/xml_reader.h"

namespace zuv::skin {

namespace {

// Depth 1 is the root; anything deeper than kMaxXmlDepth fails the parse. Only element children
// are kept, in document order.
bool Convert(const pugi::xml_node& node, int depth, XmlElement* out, std::string* error) {
  if (depth > kMaxXmlDepth) {
    *error = "nested deeper than " + std::to_string(kMaxXmlDepth) + " elements";
    return false;
  }
  out->name = node.name();
  for (const pugi::xml_attribute& attr : node.attributes()) {
    out->attributes.emplace_back(attr.name(), attr.value());
  }
  for (const pugi::xml_node& child : node.children()) {
    if (child.type() != pugi::node_element) continue;
    out->children.emplace_back();
    if (!Convert(child, depth + 1, &out->children.back(), error)) return false;
  }
  return true;
}

}  // namespace

bool ParseXml(const std::string& text, XmlElement* root, std::string* error) {
  if (text.size() > kMaxXmlBytes) {
    *error = "larger than " + std::to_string(kMaxXmlBytes) + " bytes";
    return false;
  }
  // The parse_doctype flag keeps a declaration as a node instead of skipping it, which lets the
  // loop below find and refuse it.
  pugi::xml_document doc;
  // The default options expand no entity beyond XML's own five and read
  // nothing from outside; a document type is refused below.
  pugi::xml_parse_result parsed = doc.load_buffer(
      text.data(), text.size(), pugi::parse_default | pugi::parse_doctype, pugi::encoding_utf8);
  // The description from pugixml carries no line number, unlike the COM reader's messages.
  if (!parsed) {
    *error = parsed.description();
    return false;
  }
  pugi::xml_node element;
  for (const pugi::xml_node& node : doc.children()) {
    if (node.type() == pugi::node_doctype) {
      *error = "a document type declaration is not allowed";
      return false;
    }
    // The first top-level element becomes the root; comments and other top-level nodes are passed
    // over.
    if (node.type() == pugi::node_element && !element) element = node;
  }
  if (!element) {
    *error = "no root element";
    return false;
  }
  // Built into a local so *root changes only on success.
  XmlElement result;
  if (!Convert(element, 1, &result, error)) return false;
  *root = std::move(result);
  return true;
}

}  // namespace zuv::skin
