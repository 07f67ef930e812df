/*
 * Formats log call sites and hands each line to the active mediator center's logger.
 */
#include "corvax/core/log/corvax_log.h"

#include "corvax/core/mediator/corvax_active_param.h"
#include "corvax/core/mediator/corvax_mediator_center.h"

std::string corvaxShortFunctionName(const char* prettyFunction) {
  if (prettyFunction == nullptr) return std::string();
  std::string text(prettyFunction);
  // Cut the parameter list at the first '(' that is not part of "operator()".
  size_t paren = text.find('(');
  // Cut at the first '(': "void Foo::bar(int)" becomes "void Foo::bar".
  if (paren != std::string::npos && text.compare(paren, 4, "()()") == 0) paren += 2;
  if (paren != std::string::npos) text.resize(paren);
  // The return type, if any, ends at the last blank outside template brackets.
  int depth = 0;
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '<') ++depth;
    if (c == '>') --depth;
    // A blank inside template brackets, as in "std::pair<int, int>", is skipped, so "void
    // Foo::bar" gives "Foo::bar".
    if (c == ' ' && depth == 0) start = i + 1;
  }
  return text.substr(start);
}

std::string corvaxSourceName(const char* file) {
  if (file == nullptr) return std::string();
  // Never destroyed: threads may still log during exit.
  static const std::string& root = *[] {
    const std::string self(__FILE__);
    const std::string suffix = "corvax/core/log/corvax_log.cpp";
    const bool known = self.size() >= suffix.size() &&
                       self.compare(self.size() - suffix.size(), suffix.size(), suffix) == 0;
    // The root is everything before this file's own known path; an empty root leaves names
    // unstripped.
    return new std::string(known ? self.substr(0, self.size() - suffix.size()) : std::string());
  }();
  std::string name(file);
  if (!root.empty() && name.compare(0, root.size(), root) == 0) name.erase(0, root.size());
  const size_t dot = name.rfind('.');
  // The extension is cut only when the last dot comes after every '/': "a.b/c" keeps its dot.
  if (dot != std::string::npos && name.find('/', dot) == std::string::npos) name.resize(dot);
  return name;
}

void corvaxWriteLog(ZOLTLogLevel level, const char* file, int32_t line, const char* prettyFunction,
                    const std::string& message) {
  if (message.empty()) return;
  // The center is looked up on each call, so lines follow whichever hub is active.
  auto center = CorvaxActiveParam::mediatorCenter();
  if (!center) return;
  auto mediator = center->logMediator();
  if (!mediator || !mediator->hasLogger()) return;
  const std::string function = corvaxShortFunctionName(prettyFunction);
  const std::string source = corvaxSourceName(file);
  mediator->log(level, source.c_str(), line, function.c_str(), message);
}
