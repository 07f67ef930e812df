/*
 * Filesystem chores for the library: making the folder a file needs, deleting files and folder
 * trees, deleting a lock file next to the file it guards, and asking how much space is free on a
 * volume. The calls use the std::error_code overloads and report through a bool, and their
 * failures are logged. removeFolder hands a whole tree to std::filesystem::remove_all.
 * removeIfPresent instead walks the tree entry by entry through removeTree, and it treats entries
 * that vanish during that walk as already removed.
 */
#include "corvax/core/Util/corvax_file_helper.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "corvax/core/Util/corvax_util.h"
#include "corvax/core/log/corvax_log.h"

namespace {

bool isSeparator(char c) {
  return c == '/' || c == '\\';
}

// Callers take "no such file or directory" as success, because the entry is already gone.
bool isGone(const std::error_code& ec) {
  return ec == std::errc::no_such_file_or_directory;
}

// Deeper than any version's files go; below it the library's own walk takes
// the rest.
constexpr int kMaxWalkDepth = 64;

// Entry by entry rather than std::filesystem::remove_all, which gives up at
// the first entry that another remover took under its walk. A link is an
// entry like a file: what it points to is never touched.
bool removeTree(const std::filesystem::path& path, int depth, std::error_code* ec) {
  // symlink_status does not follow links, so a link to a folder counts as a plain entry here and
  // the remove at the end deletes it.
  const auto status = std::filesystem::symlink_status(path, *ec);
  if (status.type() == std::filesystem::file_type::not_found) {
    ec->clear();
    return true;
  }
  if (*ec) return false;
  if (std::filesystem::is_directory(status)) {
    // Past 64 levels, std::filesystem::remove_all takes the rest of the tree.
    if (depth >= kMaxWalkDepth) {
      std::filesystem::remove_all(path, *ec);
      if (isGone(*ec)) ec->clear();
      return !*ec;
    }
    std::filesystem::directory_iterator it(path, *ec);
    // An error from a child's removal or from increment sets ec, which ends the loop.
    for (const std::filesystem::directory_iterator end; !*ec && it != end; it.increment(*ec)) {
      if (!removeTree(it->path(), depth + 1, ec)) return false;
    }
    // The folder itself went meanwhile: the removal below says so.
    if (*ec && !isGone(*ec)) return false;
    ec->clear();
  }
  std::filesystem::remove(path, *ec);
  if (isGone(*ec)) ec->clear();
  return !*ec;
}

// Trailing separators are trimmed first: "/a/b/" gives "/a", "/a" gives "/", and a bare "name"
// gives an empty string.
std::string parentOf(const std::string& path) {
  std::string trimmed = path;
  while (trimmed.size() > 1 && isSeparator(trimmed.back())) trimmed.pop_back();
  const size_t at = trimmed.find_last_of("/\\");
  if (at == std::string::npos) return std::string();
  return trimmed.substr(0, at == 0 ? 1 : at);
}

}  // namespace

bool CorvaxFileHelper::ensureDirectoryExists(const std::string& path, bool isDirectory) {
  const std::string dir = isDirectory ? path : parentOf(path);
  // An empty dir means a bare file name with no folder part, so nothing needs to be created.
  if (dir.empty()) return true;
  std::error_code ec;
  const auto fsDir = CorvaxUtil::toFsPath(dir);
  std::filesystem::create_directories(fsDir, ec);
  if (!ec && std::filesystem::is_directory(fsDir, ec)) return true;
  // create_directories reports no error when the path is already an existing file, so that case is
  // turned into not_a_directory here.
  if (!ec) ec = std::make_error_code(std::errc::not_a_directory);
  CORVAX_LOG_ERROR("Error : 无法创建目录 " + path + " - " + ec.message());
  return false;
}

bool CorvaxFileHelper::removeFileAtPath(const std::string& path) {
  if (path.empty()) return false;
  std::error_code ec;
  const auto fsPath = CorvaxUtil::toFsPath(path);
  const auto status = std::filesystem::symlink_status(fsPath, ec);
  // A dangling link still exists according to symlink_status, so it is deleted as a file.
  if (ec || !std::filesystem::exists(status)) {
    CORVAX_LOG_ERROR("File or directory does not exist: " + path);
    return false;
  }
  if (std::filesystem::is_directory(status)) return removeFolder(path);
  CORVAX_LOG_INFO("delete file:" + path);
  if (std::filesystem::remove(fsPath, ec)) return true;
  CORVAX_LOG_ERROR("delete file fail:" + path + ", error code: " + std::to_string(ec.value()) +
                   ", error msg: " + ec.message());
  return false;
}

bool CorvaxFileHelper::removeFolder(const std::string& path) {
  if (path.empty()) return false;
  std::error_code ec;
  const auto fsPath = CorvaxUtil::toFsPath(path);
  if (!std::filesystem::exists(std::filesystem::symlink_status(fsPath, ec))) {
    CORVAX_LOG_ERROR("Error: Folder does not exist: " + path);
    return false;
  }
  std::filesystem::remove_all(fsPath, ec);
  if (ec) {
    CORVAX_LOG_ERROR("Error: Folder could not be removed: " + path + " - " + ec.message());
    return false;
  }
  return true;
}

bool CorvaxFileHelper::removeIfPresent(const std::string& path) {
  if (path.empty()) return true;
  std::error_code ec;
  const auto fsPath = CorvaxUtil::toFsPath(path);
  if (std::filesystem::symlink_status(fsPath, ec).type() == std::filesystem::file_type::not_found) {
    CORVAX_LOG_DEBUG("already removed: " + path);
    return true;
  }
  if (removeTree(fsPath, 0, &ec)) return true;
  CORVAX_LOG_ERROR("could not remove " + path + ": " + ec.message());
  return false;
}

void CorvaxFileHelper::removeLockFileOf(const std::string& path) {
  if (path.empty()) return;
  std::error_code ec;
  std::filesystem::remove(CorvaxUtil::toFsPath(path + ".lock"), ec);
}

bool CorvaxFileHelper::freeSpaceFor(const std::string& path, uint64_t* available) {
  std::error_code ec;
  auto dir = CorvaxUtil::toFsPath(path);
  // Climbs to the nearest folder that exists, stopping at the root, where parent_path equals the
  // path itself. For example, with only /data present, "/data/new/x.zip" asks about /data.
  while (!dir.empty() && !std::filesystem::is_directory(dir, ec) && dir != dir.parent_path()) {
    dir = dir.parent_path();
  }
  // An empty path falls back to the current directory.
  const auto info = std::filesystem::space(dir.empty() ? "." : dir, ec);
  if (ec) return false;
  *available = static_cast<uint64_t>(info.available);
  return true;
}
