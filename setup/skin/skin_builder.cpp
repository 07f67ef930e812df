/*
 * Turns a parsed skin document into a Skin: the <Window> element's attributes become
 * WindowSettings and its single child becomes the control tree. BuildControl creates each control
 * by element name, passes every attribute to SetAttribute and recurses into children only for
 * controls that are Containers. Unknown elements, refused attributes and misplaced children become
 * warnings and are dropped, while a bad window attribute, a missing size or a wrong root count
 * fail the whole build. Build works on a local Skin, so the caller's Skin is replaced only on
 * success.
 */
#include "setup/skin/skin_builder.h"

#include <string>
#include <utility>

#include "setup/skin/box_layout.h"
#include "setup/skin/button.h"
#include "setup/skin/container.h"
#include "setup/skin/edit.h"
#include "setup/skin/label.h"
#include "setup/skin/progress.h"
#include "setup/skin/xml_reader.h"

namespace zuv::skin {

namespace {

// Unknown names give null, which callers turn into a warning or an error.
std::unique_ptr<Control> MakeControl(const std::string& type) {
  if (type == "VerticalLayout") return std::make_unique<BoxLayout>(true);
  if (type == "HorizontalLayout") return std::make_unique<BoxLayout>(false);
  if (type == "Container") return std::make_unique<Container>();
  if (type == "Control") return std::make_unique<Control>();
  if (type == "Label") return std::make_unique<Label>();
  if (type == "Button") return std::make_unique<Button>();
  if (type == "Edit") return std::make_unique<Edit>();
  if (type == "Progress") return std::make_unique<Progress>();
  return nullptr;
}

std::unique_ptr<Control> BuildControl(const XmlElement& node, Skin* skin) {
  std::unique_ptr<Control> control = MakeControl(node.name);
  // The whole subtree under an unknown element is dropped.
  if (!control) {
    skin->warnings.push_back("unknown element " + node.name);
    return nullptr;
  }
  for (const auto& [name, value] : node.attributes) {
    if (!control->SetAttribute(name, value)) {
      std::string warning = "attribute " + name;
      warning += "=\"" + value + "\" ignored on ";
      warning += node.name;
      skin->warnings.push_back(std::move(warning));
    }
  }
  // Controls that are not Containers cannot take children; each child is reported and skipped.
  auto* container = dynamic_cast<Container*>(control.get());
  for (const XmlElement& child : node.children) {
    if (container == nullptr) {
      skin->warnings.push_back(node.name + " cannot hold " + child.name);
      continue;
    }
    if (std::unique_ptr<Control> built = BuildControl(child, skin)) {
      container->Add(std::move(built));
    }
  }
  return control;
}

bool ReadWindow(const XmlElement& window, Skin* skin, std::string* error) {
  std::vector<int> numbers;
  for (const auto& [name, value] : window.attributes) {
    bool ok = true;
    if (name == "size") {
      ok = ParseIntList(value, 2, &numbers);
      if (ok) {
        skin->window.width = numbers[0];
        skin->window.height = numbers[1];
      }
    } else if (name == "caption") {
      ok = ParseIntList(value, 4, &numbers);
      // Four numbers in left, top, right, bottom order.
      if (ok) skin->window.caption = Rect{numbers[0], numbers[1], numbers[2], numbers[3]};
    } else if (name == "roundcorner") {
      ok = ParseIntList(value, 2, &numbers);
      if (ok) {
        skin->window.round_x = numbers[0];
        skin->window.round_y = numbers[1];
      }
    } else if (name == "bkimage") {
      ok = ParseImageSpec(value, &skin->window.bk_image);
    } else {
      skin->warnings.push_back("window attribute " + name + " ignored");
    }
    // A malformed value is fatal, while an unknown attribute name is only a warning.
    if (!ok) {
      *error = "bad window attribute ";
      *error += name;
      *error += "=\"";
      *error += value;
      *error += "\"";
      return false;
    }
  }
  // size is required: without it width and height stay 0.
  if (skin->window.width <= 0 || skin->window.height <= 0) {
    *error = "window has no size";
    return false;
  }
  return true;
}

bool Build(const XmlElement& window, Skin* skin, std::string* error) {
  if (window.name != "Window") {
    *error = "no <Window> element";
    return false;
  }
  Skin result;
  if (!ReadWindow(window, &result, error)) return false;
  for (const XmlElement& child : window.children) {
    // Exactly one child: a second one fails even when the first was fine.
    if (result.root) {
      *error = "more than one root control";
      return false;
    }
    result.root = BuildControl(child, &result);
    // At the root an unknown element is fatal, unlike deeper in the tree.
    if (!result.root) {
      *error = "unknown root control " + child.name;
      return false;
    }
  }
  if (!result.root) {
    *error = "no root control";
    return false;
  }
  *skin = std::move(result);
  return true;
}

}  // namespace

bool BuildSkinFromFile(const std::string& path, Skin* skin, std::string* error) {
  XmlElement root;
  // The build runs only when reading and parsing succeeded; both report through the same `error`.
  return ReadXmlFile(path, &root, error) && Build(root, skin, error);
}

bool BuildSkinFromText(const std::string& text, Skin* skin, std::string* error) {
  XmlElement root;
  return ParseXml(text, &root, error) && Build(root, skin, error);
}

}  // namespace zuv::skin
