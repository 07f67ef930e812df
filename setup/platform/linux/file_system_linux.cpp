#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "setup/platform/file_system.h"

namespace zuv::platform {

const char kPathSeparator = '/';

namespace {

ErrorCode FromErrno(int err) {
  switch (err) {
    case 0:
      return kErrorSuccess;
    case ENOENT:
      return kErrorPathNotFound;
    case EACCES:
    case EPERM:
    case EROFS:
      return kErrorAccessDenied;
    case ENOTEMPTY:
      return kErrorDirNotEmpty;
    case EEXIST:
      return kErrorAlreadyExists;
    case ENAMETOOLONG:
    case EINVAL:
      return kErrorInvalidName;
    case ENOSPC:
      return kErrorDiskFull;
    case ENOMEM:
      return kErrorNotEnoughMemory;
    default:
      return kErrorGeneric;
  }
}

bool IsFolder(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string EnvOr(const char* name, const std::string& fallback) {
  const char* value = std::getenv(name);
  return value != nullptr && value[0] == '/' ? std::string(value) : fallback;
}

}  // namespace

std::string ProgramFolder() {
  std::string buffer(4096, '\0');
  ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
  if (n <= 0) return std::string();
  buffer.resize(static_cast<size_t>(n));
  size_t slash = buffer.rfind('/');
  if (slash == std::string::npos) return std::string();
  return slash == 0 ? std::string("/") : buffer.substr(0, slash);
}

ErrorCode CreateFolder(const std::string& path) {
  if (mkdir(path.c_str(), 0755) == 0) return kErrorSuccess;
  return FromErrno(errno);
}

ErrorCode RemoveEmptyFolder(const std::string& path) {
  if (rmdir(path.c_str()) == 0) return kErrorSuccess;
  int err = errno;
  // A missing leaf is "file not found", a missing parent "path not found".
  if (err == ENOENT) {
    size_t slash = path.find_last_of('/');
    std::string parent = slash == std::string::npos ? "." : path.substr(0, slash);
    return IsFolder(parent.empty() ? "/" : parent) ? kErrorFileNotFound : kErrorPathNotFound;
  }
  // rmdir reports a non-empty folder as EEXIST on some file systems.
  if (err == EEXIST) return kErrorDirNotEmpty;
  return FromErrno(err);
}

ErrorCode CreateFolderTree(const std::string& path) {
  if (path.empty()) return kErrorPathNotFound;
  if (IsFolder(path)) return kErrorAlreadyExists;
  std::string partial;
  size_t pos = 0;
  while (pos <= path.size()) {
    size_t next = path.find('/', pos);
    if (next == std::string::npos) next = path.size();
    partial = path.substr(0, next);
    pos = next + 1;
    if (partial.empty() || IsFolder(partial)) continue;
    if (mkdir(partial.c_str(), 0755) != 0) {
      int err = errno;
      if (err == EEXIST && IsFolder(partial)) continue;
      // A file where a parent folder should be: the path cannot be made,
      // which is not the folder "already existing".
      if (err == EEXIST && next < path.size()) return kErrorPathNotFound;
      return FromErrno(err);
    }
  }
  return kErrorSuccess;
}

bool SetHiddenAttribute(const std::string& path) {
  size_t slash = path.find_last_of('/');
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  return !name.empty() && name[0] == '.' && access(path.c_str(), F_OK) == 0;
}

bool ClearAttributes(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return false;
  // "Normal" means writable by its owner, so that the folder can be removed.
  return chmod(path.c_str(),
               st.st_mode | S_IWUSR | S_IRUSR | (S_ISDIR(st.st_mode) ? S_IXUSR : 0)) == 0;
}

bool CopyFileReplacing(const std::string& from, const std::string& to) {
  int in = open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return false;
  struct stat st {};
  if (fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(in);
    return false;
  }
  // Written beside the target and renamed, so that a running copy of the
  // target keeps its old file and a failed copy leaves no torn one.
  std::string temp = to + ".zuvcopy";
  // A leftover of an interrupted copy goes first; the new one is created
  // afresh, so that nothing planted under that name is written through.
  unlink(temp.c_str());
  int out =
      open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, st.st_mode & 0777);
  if (out < 0) {
    close(in);
    return false;
  }
  bool ok = true;
  std::vector<char> buffer(1 << 16);
  for (;;) {
    ssize_t n = read(in, buffer.data(), buffer.size());
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      ok = false;
      break;
    }
    for (ssize_t done = 0; done < n;) {
      ssize_t w = write(out, buffer.data() + done, static_cast<size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) {
        ok = false;
        break;
      }
      done += w;
    }
    if (!ok) break;
  }
  close(in);
  if (close(out) != 0) ok = false;
  if (ok && rename(temp.c_str(), to.c_str()) != 0) ok = false;
  if (!ok) unlink(temp.c_str());
  return ok;
}

bool DeleteFileAt(const std::string& path) {
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return false;
  return unlink(path.c_str()) == 0;
}

bool FileExists(const std::string& path) {
  return access(path.c_str(), F_OK) == 0;
}

PathKind InspectPath(const std::string& path) {
  struct stat st {};
  if (path.empty() || lstat(path.c_str(), &st) != 0) return PathKind::kMissing;
  if (S_ISLNK(st.st_mode)) return PathKind::kLink;
  if (S_ISDIR(st.st_mode)) return PathKind::kFolder;
  if (S_ISREG(st.st_mode)) return PathKind::kFile;
  return PathKind::kOther;
}

bool RemoveLink(const std::string& path) {
  // unlink never follows the last component, so a link swapped for a real
  // folder in between fails instead of reaching anything.
  return InspectPath(path) == PathKind::kLink && unlink(path.c_str()) == 0;
}

std::FILE* OpenFileForWriting(const std::string& path) {
  // Non-blocking only for the open itself: a FIFO without a reader would
  // otherwise hold the caller for ever.
  const int flags = O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK;
  int fd = open(path.c_str(), flags, 0644);
  if (fd < 0 && errno == ELOOP && RemoveLink(path)) fd = open(path.c_str(), flags, 0644);
  if (fd < 0) return nullptr;
  struct stat st {};
  // A FIFO or device is no file to extract into: writing would block or
  // reach something that is not ours.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return nullptr;
  }
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  std::FILE* file = fdopen(fd, "wb");
  if (file == nullptr) close(fd);
  return file;
}

bool ListFolder(const std::string& path, std::vector<FolderEntry>* entries) {
  // Opened without following a link at the last component, so a folder
  // swapped for a link after it was judged is not listed through.
  int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  DIR* dir = fdopendir(fd);
  if (dir == nullptr) {
    close(fd);
    return false;
  }
  entries->clear();
  while (dirent* entry = readdir(dir)) {
    FolderEntry item;
    item.name = entry->d_name;
    if (entry->d_type == DT_UNKNOWN) {
      struct stat st {};
      item.is_folder = lstat((path + "/" + item.name).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    } else {
      item.is_folder = entry->d_type == DT_DIR;
    }
    entries->push_back(item);
  }
  closedir(dir);
  return true;
}

bool StripToRoot(std::string* path) {
  // Every absolute path lives below "/"; the file system holding it is found
  // by asking about the nearest existing folder instead.
  if (path->empty() || (*path)[0] != '/') return false;
  std::string probe = *path;
  while (!IsFolder(probe)) {
    size_t slash = probe.find_last_of('/');
    if (slash == 0 || slash == std::string::npos) {
      probe = "/";
      break;
    }
    probe.resize(slash);
  }
  *path = probe;
  return true;
}

bool FreeBytesAvailable(const std::string& root, std::uint64_t* bytes) {
  struct statvfs vfs {};
  if (statvfs(root.c_str(), &vfs) != 0) return false;
  *bytes = static_cast<std::uint64_t>(vfs.f_bavail) * vfs.f_frsize;
  return true;
}

bool CanonicalizePath(const std::string& path, std::string* out) {
  if (path.empty() || path.size() >= 260) return false;
  bool absolute = path[0] == '/';
  std::vector<std::string> parts;
  size_t pos = 0;
  while (pos <= path.size()) {
    size_t next = path.find('/', pos);
    if (next == std::string::npos) next = path.size();
    std::string part = path.substr(pos, next - pos);
    pos = next + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (!parts.empty() && parts.back() != "..") {
        parts.pop_back();
      } else if (!absolute) {
        parts.push_back(part);
      }
      continue;
    }
    parts.push_back(part);
  }
  std::string result = absolute ? "/" : "";
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) result += '/';
    result += parts[i];
  }
  if (result.empty()) result = ".";
  *out = result;
  return true;
}

bool IsAbsolutePath(const std::string& path) {
  return !path.empty() && path[0] == '/';
}

bool ResolveExistingPart(const std::string& path, std::string* out) {
  if (!IsAbsolutePath(path)) return false;
  // The longest prefix that exists is resolved by the system; what follows
  // does not exist yet and so cannot hold a link.
  std::string existing = path;
  std::string rest;
  struct stat st {};
  while (stat(existing.c_str(), &st) != 0) {
    size_t slash = existing.find_last_of('/');
    std::string leaf = existing.substr(slash + 1);
    if (!leaf.empty() && !rest.empty()) leaf += '/';
    rest.insert(0, leaf);
    existing = slash == 0 ? "/" : existing.substr(0, slash);
  }
  char* real = realpath(existing.c_str(), nullptr);
  if (real == nullptr) return false;
  std::string result = real;
  std::free(real);
  if (!rest.empty()) result += (result.back() == '/' ? "" : "/") + rest;
  *out = result;
  return true;
}

std::string LocalAppDataFolder() {
  const char* home = std::getenv("HOME");
  std::string fallback =
      home != nullptr && home[0] == '/' ? std::string(home) + "/.local/share" : "";
  return EnvOr("XDG_DATA_HOME", fallback);
}

std::vector<std::string> ProtectedProgramFolders() {
  // The trailing separator keeps "/usrdata" installable; "/usr" itself is
  // matched by the caller appending a separator before comparing.
  return {"C:\\Program Files", "C:\\Program Files (x86)", "/usr/", "/opt/"};
}

}  // namespace zuv::platform
