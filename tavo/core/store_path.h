// Where a store's two files lie under the root folder.
#ifndef TAVO_CORE_STORE_PATH_H_
#define TAVO_CORE_STORE_PATH_H_

#include <string>

class StorePath {
 public:
  static constexpr const char* kSpecialCharacterDirectoryName = "specialCharacter";
  static constexpr const char* kCRCSuffix = ".crc";

  // The ID itself, or "specialCharacter/<md5 hex>" when it holds a character
  // that file names cannot carry on the target.
  static std::string encodeFilePath(const std::string& tavoID, bool* hasSpecialCharacter);
  // Creates the "specialCharacter" folder under `rootDir` when needed.
  static std::string dataPath(const std::string& rootDir, const std::string& tavoID);
  static std::string metaPath(const std::string& dataPath) { return dataPath + kCRCSuffix; }
  // Why no store may have this ID (its data file would be another store's
  // meta file, or the folder of the encoded IDs), or null when it may.
  // Letter case is ignored: some file systems ignore it too.
  static const char* refusedID(const std::string& tavoID);
};

#endif  // TAVO_CORE_STORE_PATH_H_
