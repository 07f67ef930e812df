// Reads clang's JSON AST dumps (one document per dumped declaration, as
// -ast-dump=json -ast-dump-filter prints them) from standard input and prints
// the mangled name of every function a caller could call that the headers
// declare without defining: not inline, not defined in the header, not
// deleted, defaulted or pure, not a template, not of internal linkage. The
// library must export each of them, or a call links nowhere.
#include <json/reader.h>
#include <json/value.h>

#include <iostream>
#include <memory>
#include <set>
#include <sstream>
#include <string>

namespace {

bool HasBody(const Json::Value& decl) {
  for (const auto& child : decl["inner"]) {
    if (child["kind"].asString() == "CompoundStmt") return true;
  }
  return false;
}

bool IsFunction(const std::string& kind) {
  return kind == "FunctionDecl" || kind == "CXXMethodDecl" || kind == "CXXConstructorDecl" ||
         kind == "CXXDestructorDecl" || kind == "CXXConversionDecl";
}

void Walk(const Json::Value& decl, std::set<std::string>* declared,
          std::set<std::string>* defined) {
  const std::string kind = decl["kind"].asString();
  // Templates are instantiated by the caller; their members are not exported.
  if (kind == "FunctionTemplateDecl" || kind == "ClassTemplateDecl") return;
  if (IsFunction(kind) && decl["mangledName"].isString()) {
    const std::string name = decl["mangledName"].asString();
    const bool internal = kind == "FunctionDecl" && decl["storageClass"].asString() == "static";
    if (HasBody(decl) || decl["inline"].asBool() || decl["constexpr"].asBool() ||
        decl["isImplicit"].asBool() || decl["explicitlyDeleted"].asBool() ||
        decl.isMember("explicitlyDefaulted") || internal) {
      defined->insert(name);
    } else if (!decl["pure"].asBool()) {
      declared->insert(name);
    }
  }
  for (const auto& child : decl["inner"]) Walk(child, declared, defined);
}

}  // namespace

int main() {
  std::set<std::string> declared;
  std::set<std::string> defined;
  Json::CharReaderBuilder builder;
  builder["stackLimit"] = 100000;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  std::string document;
  std::string line;
  int documents = 0;
  // Each document ends with a closing brace alone at the start of a line.
  while (std::getline(std::cin, line)) {
    if (document.empty() && line.rfind('{', 0) != 0) continue;  // "Dumping X:" lines
    document += line + "\n";
    if (line != "}") continue;
    Json::Value root;
    std::string errors;
    if (!reader->parse(document.data(), document.data() + document.size(), &root, &errors)) {
      std::cerr << "declared_functions: unreadable AST document: " << errors << "\n";
      return 2;
    }
    Walk(root, &declared, &defined);
    document.clear();
    ++documents;
  }
  if (documents == 0) {
    std::cerr << "declared_functions: no AST document on standard input\n";
    return 2;
  }
  for (const auto& name : declared) {
    if (defined.count(name) == 0) std::cout << name << "\n";
  }
  return 0;
}
