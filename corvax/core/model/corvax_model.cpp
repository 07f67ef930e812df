/*
 * Assembles full paths from homeDirectory and gives base defaults for the virtual lookups.
 */
#include "corvax/core/model/corvax_model.h"

#include "corvax/core/model/corvax_sub_res_model.h"

std::string CorvaxModel::getLocalPath() const {
  return fullPath(relativeLocalPath);
}

std::string CorvaxModel::getSourceLocalPath() const {
  return fullPath(sourceRelativeLocalPath);
}

std::string CorvaxModel::fullPath(const std::string& rel) const {
  // An unset relative path yields "", not homeDirectory. Otherwise the text is joined as is:
  // "/data" and "/res/a" give "/data/res/a".
  if (rel.empty()) return std::string();
  return homeDirectory + rel;
}

std::string CorvaxModel::description() const {
  return "id=" + id + ", version=" + std::to_string(version) + ", path=" + getLocalPath();
}

std::shared_ptr<CorvaxSubResModel> CorvaxModel::subResModelWithName(
    const std::string& /*name*/) const {
  // The base has no sub-resources.
  return nullptr;
}

int32_t CorvaxModel::diffSizeForResVersion(int32_t /*version*/) const {
  // The base always reports a diff size of 0.
  return 0;
}
