/*
 * Keeps registry-style string values as files under the user's config folder. A
 * backslash-separated key path maps to nested folders below a per-user hive folder, and each value
 * is a file named after it that holds the raw bytes. KeyFolder checks every component of the key
 * path. A key must be created with RegistryCreateKey before RegistryWriteString is called, because
 * the write refuses a missing folder. Writes go to a temporary file that is then renamed over the
 * value.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "setup/platform/file_system.h"
#include "setup/platform/registry.h"

namespace zuv::platform {

namespace {

// Key and value names become path components, so nothing in them may step
// out of the hive folder.
bool SafeComponent(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
         name.find('\0') == std::string::npos;
}

std::string HiveFolder() {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  std::string base;
  if (config != nullptr && config[0] == '/') {
    base = config;
  } else {
    const char* home = std::getenv("HOME");
    // Without an absolute HOME the hive is unknown, and the empty result makes KeyFolder fail.
    if (home == nullptr || home[0] != '/') return std::string();
    base = std::string(home) + "/.config";
  }
  return base + "/ZuvRegistry/HKEY_CURRENT_USER";
}

bool KeyFolder(const std::string& key_path, std::string* folder) {
  std::string hive = HiveFolder();
  if (hive.empty()) return false;
  std::string result = hive;
  size_t pos = 0;
  // Split on backslashes, Software\Zuv becomes hive/Software/Zuv; an empty key or a doubled
  // backslash yields an empty part, which is rejected.
  while (pos <= key_path.size()) {
    size_t next = key_path.find('\\', pos);
    if (next == std::string::npos) next = key_path.size();
    std::string part = key_path.substr(pos, next - pos);
    pos = next + 1;
    if (!SafeComponent(part)) return false;
    result += "/" + part;
  }
  *folder = result;
  return true;
}

bool WriteAll(int fd, const std::string& data) {
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

bool RegistryCreateKey(const std::string& key_path) {
  std::string folder;
  if (!KeyFolder(key_path, &folder)) return false;
  ErrorCode code = CreateFolderTree(folder);
  // A key that already exists counts as created.
  return code == kErrorSuccess || code == kErrorAlreadyExists;
}

bool RegistryReadString(const std::string& key_path, const std::string& value_name,
                        std::string* data) {
  std::string folder;
  if (!KeyFolder(key_path, &folder) || !SafeComponent(value_name)) return false;
  int fd = open((folder + "/" + value_name).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  std::string result;
  char buffer[4096];
  for (;;) {
    ssize_t n = read(fd, buffer, sizeof(buffer));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      close(fd);
      return false;
    }
    // The value is read to end of file; an empty file gives an empty string.
    if (n == 0) break;
    result.append(buffer, static_cast<size_t>(n));
  }
  close(fd);
  *data = result;
  return true;
}

bool RegistryWriteString(const std::string& key_path, const std::string& value_name,
                         const std::string& data) {
  std::string folder;
  if (!KeyFolder(key_path, &folder) || !SafeComponent(value_name)) return false;
  struct stat st {};
  if (stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  // A reader sees the old value or the new one, never a torn file.
  std::string target = folder + "/" + value_name;
  // The leading dot hides the temporary file, and the process id keeps two processes from writing
  // the same one.
  std::string temp = folder + "/." + value_name + ".tmp" + std::to_string(getpid());
  int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  // fsync comes before the rename, so the new bytes reach the disk before the name points at them.
  bool ok = WriteAll(fd, data) && fsync(fd) == 0;
  if (close(fd) != 0) ok = false;
  if (ok && rename(temp.c_str(), target.c_str()) != 0) ok = false;
  // On any failure the temporary file is removed and the old value stays in place.
  if (!ok) unlink(temp.c_str());
  return ok;
}

}  // namespace zuv::platform
