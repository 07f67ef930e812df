#ifndef CORVAX_CORE_MODEL_CORVAX_MODEL_H_
#define CORVAX_CORE_MODEL_CORVAX_MODEL_H_

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "corvax/core/model/i_corvax_model.h"
#include "platform/vantry_export.h"

class CorvaxSubResModel;

// What a caller gets back for a resource: where it lies and how to check it.
class VANTRY_API CorvaxModel : public ICorvaxModel {
 public:
  CorvaxModel() = default;
  CorvaxModel(const CorvaxModel&) = default;
  CorvaxModel& operator=(const CorvaxModel&) = default;
  CorvaxModel(CorvaxModel&&) = default;
  CorvaxModel& operator=(CorvaxModel&&) = default;
  ~CorvaxModel() override = default;

  std::string getLocalPath() const override;
  std::string getSourceLocalPath() const override;
  // homeDirectory joined to rel as is: relative paths keep their leading separator.
  std::string fullPath(const std::string& rel) const;
  virtual std::string description() const;
  virtual std::shared_ptr<CorvaxSubResModel> subResModelWithName(const std::string& name) const;
  int32_t diffSizeForResVersion(int32_t version) const;

  std::string id;
  int32_t version = 0;
  int32_t size = 0;
  std::string md5;
  std::map<std::string, std::string> innerMd5;
  std::string downloadUrl;
  std::string fileExtra;
  int32_t noNeedUnZip = 0;
  std::string localPath;
  std::string homeDirectory;
  std::string sourceRelativeLocalPath;
  std::string relativeLocalPath;
  std::string reservedText;
  int32_t fileModifyTime = 0;
  uint8_t reservedFlag = 0;
  // What identified each file when it was last verified, so that a later
  // check re-hashes only files that changed since: the path relative to the
  // local path ("" for the local file itself) to the record the validator
  // keeps (digest, size, times, inode, device). Kept with the stored record.
  std::map<std::string, std::string> validatedFiles;
};

using CorvaxModelPtr = std::shared_ptr<CorvaxModel>;

#endif  // CORVAX_CORE_MODEL_CORVAX_MODEL_H_
