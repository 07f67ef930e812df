#include "tavo/core/store_path.h"

#include <cctype>
#include <cstring>

#include "platform/md5.h"
#include "platform/path_util.h"

std::string StorePath::encodeFilePath(const std::string& tavoID, bool* hasSpecialCharacter) {
  static const char kSpecialCharacters[] = "\\/:*?\"<>|";
  *hasSpecialCharacter = tavoID.find_first_of(kSpecialCharacters) != std::string::npos;
  // Returns the ID unchanged, so a plain ID maps straight to a file of that name under the root.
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

namespace {

bool endsWithIgnoringCase(const std::string& text, const char* suffix) {
  const size_t length = strlen(suffix);
  if (text.size() < length) return false;
  for (size_t i = 0; i < length; i++) {
    if (tolower(static_cast<unsigned char>(text[text.size() - length + i])) !=
        tolower(static_cast<unsigned char>(suffix[i]))) {
      return false;
    }
  }
  return true;
}

}  // namespace

const char* StorePath::refusedID(const std::string& tavoID) {
  bool special = false;
  const std::string name = encodeFilePath(tavoID, &special);
  // An encoded name is the folder name plus a separator plus a hex digest, so it can neither end
  // in ".crc" nor equal the folder name.
  if (special) return nullptr;
  if (endsWithIgnoringCase(name, kCRCSuffix)) {
    return "its data file would be the meta file of the store named without \".crc\"";
  }
  // An equal length plus a matching suffix means a whole-name match with case ignored:
  // "SpecialCharacter" is refused, "mySpecialCharacter" is not.
  if (name.size() == strlen(kSpecialCharacterDirectoryName) &&
      endsWithIgnoringCase(name, kSpecialCharacterDirectoryName)) {
    return "its data file would be the folder of the stores whose IDs hold special characters";
  }
  return nullptr;
}
