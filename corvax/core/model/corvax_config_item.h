/*
 * Holds one resource version's configuration: it extends CorvaxModel with delivery, encryption,
 * version-range and ordering fields, can be built from JSON and written back with toJsonString.
 * Its answers come only from its own fields: isBigRes depends on sub_files, and the two preset
 * checks return fixed values.
 */
#ifndef CORVAX_CORE_MODEL_CORVAX_CONFIG_ITEM_H_
#define CORVAX_CORE_MODEL_CORVAX_CONFIG_ITEM_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "corvax/core/model/corvax_model.h"
#include "platform/vantry_export.h"

// The whole configuration of one resource version, as delivered and as stored.
class VANTRY_API CorvaxConfigItem : public CorvaxModel {
 public:
  CorvaxConfigItem() = default;
  // Reads the JSON form; an unparsable text leaves every default in place.
  explicit CorvaxConfigItem(const std::string& json);

  std::string toJsonString() const;
  std::string identifier() const;
  bool isVaild() const;
  std::string description() const override;
  // True exactly when sub_files names at least one file; the names themselves are not consulted
  // here.
  bool isBigRes() const { return !sub_files.empty(); }
  // Always false; isUnzippedBuiltInSourceText is not read.
  bool isUnzippedBuiltInSource() const { return false; }
  // Always 0; isPresetResourceText is not read.
  int32_t isPresetResource() const { return 0; }
  // The caller guarantees that full contains homeDirectory.
  void setRelativeLocalPathWithFullPath(const std::string& full);
  void setSourceRelativeLocalPathWithFullPath(const std::string& full);
  // Overrides the base version, which returns null for every name.
  std::shared_ptr<CorvaxSubResModel> subResModelWithName(const std::string& name) const override;

  std::string storageName;
  std::string taskId;
  int32_t resVer = 0;
  std::string compOrigFileDownUrl;
  std::string compressSize;
  int32_t autoDownload = 0;
  int32_t close = 0;
  int32_t forbidMobileNetAutoDownload = 0;
  std::string app_min_ver;
  std::string app_max_ver;
  int32_t isEncrypted = 0;
  std::string secretKey;
  std::string secretMd5;
  std::vector<std::string> sub_files;
  int32_t forceUpdate = 0;
  int32_t downloadOrder = 0;
  std::string cdnId;
  int64_t reservedNumber = 0;
  std::string timestamp;
  std::string isUnzippedBuiltInSourceText;
  std::string isPresetResourceText;
};

using CorvaxConfigItemPtr = std::shared_ptr<CorvaxConfigItem>;

#endif  // CORVAX_CORE_MODEL_CORVAX_CONFIG_ITEM_H_
