#include "tavo/core/store_path.h"

#include <openssl/evp.h>

#include <cstdio>

#include "platform/path_util.h"
#include "tavo/core/openssl_through_exit.h"

std::string StorePath::md5Hex(const std::string& data) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_Digest(data.data(), data.size(), digest, &length, EVP_md5(), nullptr) != 1) return {};
  std::string hex;
  hex.reserve(length * 2);
  for (unsigned int i = 0; i < length; i++) {
    char byte[3];
    snprintf(byte, sizeof(byte), "%2.2x", digest[i]);
    hex += byte;
  }
  return hex;
}

std::string StorePath::encodeFilePath(const std::string& tavoID, bool* hasSpecialCharacter) {
  static const char kSpecialCharacters[] = "\\/:*?\"<>|";
  *hasSpecialCharacter = tavoID.find_first_of(kSpecialCharacters) != std::string::npos;
  if (!*hasSpecialCharacter) return tavoID;
  return std::string(kSpecialCharacterDirectoryName) + platform::kPathSeparator + md5Hex(tavoID);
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
