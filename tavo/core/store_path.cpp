#include "tavo/core/store_path.h"

#include "platform/md5.h"
#include "platform/path_util.h"

std::string StorePath::encodeFilePath(const std::string& tavoID, bool* hasSpecialCharacter) {
  static const char kSpecialCharacters[] = "\\/:*?\"<>|";
  *hasSpecialCharacter = tavoID.find_first_of(kSpecialCharacters) != std::string::npos;
  if (!*hasSpecialCharacter) return tavoID;
  return std::string(kSpecialCharacterDirectoryName) + platform::kPathSeparator +
         platform::md5Hex(tavoID);
}

std::string StorePath::dataPath(const std::string& rootDir, const std::string& tavoID) {
  bool special = false;
  std::string name = encodeFilePath(tavoID, &special);
  if (special) {
    // Per root, not once per process: a later root needs its own folder.
    platform::mkPath(platform::appendPath(rootDir, kSpecialCharacterDirectoryName));
  }
  return platform::appendPath(rootDir, name);
}
