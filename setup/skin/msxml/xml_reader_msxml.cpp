/*
 * Parses skin XML through the system's COM XML parser into an XmlElement tree. ParseXml checks the
 * size, drops a UTF-8 byte-order mark, widens the text and brackets the work with CoInitialize and
 * CoUninitialize. Parse creates the document object, turns off asynchronous loading, validation
 * and external resolution, loads the text, refuses a document type and passes the root element to
 * Convert. Convert copies names, attributes and element children recursively. Ref and Text release
 * interfaces and BSTRs on every return path.
 */
#include <windows.h>

#include <msxml2.h>
#include <objbase.h>
#include <oleauto.h>

#include <string>

#include "setup/platform/win32/utf16_win32.h"
#include "setup/skin/xml_reader.h"

namespace zuv::skin {

using platform::Widen;

namespace {

// The parser's class and interfaces by number: the system's import library
// does not carry them.
const CLSID kDomDocument60 = {
    0x88d96a05, 0xf192, 0x11d4, {0xa6, 0x5f, 0x00, 0x40, 0x96, 0x32, 0x51, 0xe5}};
const CLSID kDomDocument30 = {
    0xf5078f32, 0xc551, 0x11d3, {0x89, 0xb9, 0x00, 0x00, 0xf8, 0x1f, 0xe2, 0x21}};
const IID kXmlDomDocument = {
    0x2933bf81, 0x7b36, 0x11d2, {0xb2, 0x0e, 0x00, 0xc0, 0x4f, 0x98, 0x3e, 0x60}};
const IID kXmlDomDocument2 = {
    0x2933bf95, 0x7b36, 0x11d2, {0xb2, 0x0e, 0x00, 0xc0, 0x4f, 0x98, 0x3e, 0x60}};

// Releases a COM interface at the end of the scope.
template <typename T>
class Ref {
 public:
  Ref() = default;
  ~Ref() {
    if (p_ != nullptr) p_->Release();
  }
  Ref(const Ref&) = delete;
  Ref& operator=(const Ref&) = delete;
  // For COM out-parameters: call only while empty, since a held pointer would be overwritten
  // without Release.
  T** out() { return &p_; }
  T* operator->() const { return p_; }
  T* get() const { return p_; }

 private:
  T* p_ = nullptr;
};

// A BSTR freed at the end of the scope.
class Text {
 public:
  Text() = default;
  explicit Text(const std::wstring& text)
      : value_(SysAllocStringLen(text.data(), static_cast<UINT>(text.size()))) {}
  ~Text() { SysFreeString(value_); }
  Text(const Text&) = delete;
  Text& operator=(const Text&) = delete;
  BSTR* out() { return &value_; }
  BSTR get() const { return value_; }
  std::string Utf8() const {
    if (value_ == nullptr) return std::string();
    // SysStringLen bounds the copy, so the text is not cut at an embedded null.
    return platform::Narrow(std::wstring(value_, SysStringLen(value_)));
  }

 private:
  BSTR value_ = nullptr;
};

bool Convert(IXMLDOMNode* node, int depth, XmlElement* out, std::string* error) {
  // The root comes in at depth 1, so kMaxXmlDepth levels of nesting are accepted and one more
  // fails the whole parse.
  if (depth > kMaxXmlDepth) {
    *error = "nested deeper than " + std::to_string(kMaxXmlDepth) + " elements";
    return false;
  }
  Text name;
  if (FAILED(node->get_nodeName(name.out()))) return false;
  out->name = name.Utf8();
  Ref<IXMLDOMNamedNodeMap> attributes;
  // An attribute that cannot be fetched is skipped rather than failing the element; keys and
  // values keep document order.
  if (SUCCEEDED(node->get_attributes(attributes.out())) && attributes.get() != nullptr) {
    long count = 0;  // NOLINT(google-runtime-int)
    attributes->get_length(&count);
    for (long i = 0; i < count; ++i) {  // NOLINT(google-runtime-int)
      Ref<IXMLDOMNode> attribute;
      if (FAILED(attributes->get_item(i, attribute.out())) || attribute.get() == nullptr) continue;
      Text key;
      Text value;
      attribute->get_nodeName(key.out());
      attribute->get_text(value.out());
      out->attributes.emplace_back(key.Utf8(), value.Utf8());
    }
  }
  Ref<IXMLDOMNodeList> children;
  // A missing child list is not an error: the element simply has no children.
  if (FAILED(node->get_childNodes(children.out())) || children.get() == nullptr) return true;
  long count = 0;  // NOLINT(google-runtime-int)
  children->get_length(&count);
  for (long i = 0; i < count; ++i) {  // NOLINT(google-runtime-int)
    Ref<IXMLDOMNode> child;
    if (FAILED(children->get_item(i, child.out())) || child.get() == nullptr) continue;
    DOMNodeType type = NODE_INVALID;
    child->get_nodeType(&type);
    // Text, comments, processing instructions and other non-element nodes are dropped.
    if (type != NODE_ELEMENT) continue;
    // The slot is added before recursion so the child is filled in place; a partial tree on
    // failure stays in the caller's local result.
    out->children.emplace_back();
    if (!Convert(child.get(), depth + 1, &out->children.back(), error)) return false;
  }
  return true;
}

bool Parse(const std::wstring& text, XmlElement* root, std::string* error) {
  Ref<IXMLDOMDocument> doc;
  // kDomDocument60 first, kDomDocument30 as fallback; the error comes only when neither can be
  // created in process.
  if (FAILED(CoCreateInstance(kDomDocument60, nullptr, CLSCTX_INPROC_SERVER, kXmlDomDocument,
                              reinterpret_cast<void**>(doc.out()))) &&
      FAILED(CoCreateInstance(kDomDocument30, nullptr, CLSCTX_INPROC_SERVER, kXmlDomDocument,
                              reinterpret_cast<void**>(doc.out())))) {
    *error = "no XML parser (MSXML) is available";
    return false;
  }
  // Synchronous loading makes loadXML finish before it returns, so `loaded` is final.
  doc->put_async(VARIANT_FALSE);
  doc->put_validateOnParse(VARIANT_FALSE);
  doc->put_resolveExternals(VARIANT_FALSE);
  Ref<IXMLDOMDocument2> doc2;
  // ProhibitDTD is set only where the second interface exists, and its result is not checked; the
  // doctype check below refuses a declaration either way.
  if (SUCCEEDED(doc->QueryInterface(kXmlDomDocument2, reinterpret_cast<void**>(doc2.out())))) {
    VARIANT prohibit;
    VariantInit(&prohibit);
    prohibit.vt = VT_BOOL;
    prohibit.boolVal = VARIANT_TRUE;
    Text property(L"ProhibitDTD");
    doc2->setProperty(property.get(), prohibit);
  }
  Text source(text);
  VARIANT_BOOL loaded = VARIANT_FALSE;
  if (FAILED(doc->loadXML(source.get(), &loaded)) || loaded != VARIANT_TRUE) {
    Ref<IXMLDOMParseError> parse_error;
    Text reason;
    long line = 0;  // NOLINT(google-runtime-int)
    if (SUCCEEDED(doc->get_parseError(parse_error.out())) && parse_error.get() != nullptr) {
      parse_error->get_reason(reason.out());
      parse_error->get_line(&line);
    }
    std::string why = reason.Utf8();
    while (!why.empty() && (why.back() == '\n' || why.back() == '\r')) why.pop_back();
    *error = "line " + std::to_string(line) + ": " + (why.empty() ? "not well-formed" : why);
    return false;
  }
  // No entity of a document type is wanted, whatever the parser allowed.
  Ref<IXMLDOMDocumentType> doctype;
  if (SUCCEEDED(doc->get_doctype(doctype.out())) && doctype.get() != nullptr) {
    *error = "a document type declaration is not allowed";
    return false;
  }
  Ref<IXMLDOMElement> element;
  if (FAILED(doc->get_documentElement(element.out())) || element.get() == nullptr) {
    *error = "no root element";
    return false;
  }
  // Built into a local so *root is replaced only on full success.
  XmlElement result;
  if (!Convert(element.get(), 1, &result, error)) return false;
  *root = std::move(result);
  return true;
}

}  // namespace

bool ParseXml(const std::string& text, XmlElement* root, std::string* error) {
  if (text.size() > kMaxXmlBytes) {
    *error = "larger than " + std::to_string(kMaxXmlBytes) + " bytes";
    return false;
  }
  // The parser takes UTF-16 text: the byte-order mark of the UTF-8 goes.
  std::string body = text;
  if (body.compare(0, 3, "\xEF\xBB\xBF") == 0) body.erase(0, 3);
  // COM is usually up on this thread already; this only counts one more use.
  const HRESULT init = CoInitialize(nullptr);
  bool ok = Parse(Widen(body), root, error);
  // Only a successful CoInitialize, including one on an already initialised thread, is balanced; a
  // failure such as a different threading mode leaves COM as it was.
  if (SUCCEEDED(init)) CoUninitialize();
  return ok;
}

}  // namespace zuv::skin
