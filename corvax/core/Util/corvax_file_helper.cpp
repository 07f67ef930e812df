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
  if (dir.empty()) return true;
  std::error_code ec;
  const auto fsDir = CorvaxUtil::toFsPath(dir);
  std::filesystem::create_directories(fsDir, ec);
  if (!ec && std::filesystem::is_directory(fsDir, ec)) return true;
  if (!ec) ec = std::make_error_code(std::errc::not_a_directory);
  CORVAX_LOG_ERROR("Error : 无法创建目录 " + path + " - " + ec.message());
  return false;
}

bool CorvaxFileHelper::removeFileAtPath(const std::string& path) {
  if (path.empty()) return false;
  std::error_code ec;
  const auto fsPath = CorvaxUtil::toFsPath(path);
  const auto status = std::filesystem::symlink_status(fsPath, ec);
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

void CorvaxFileHelper::removeLockFileOf(const std::string& path) {
  if (path.empty()) return;
  std::error_code ec;
  std::filesystem::remove(CorvaxUtil::toFsPath(path + ".lock"), ec);
}

bool CorvaxFileHelper::freeSpaceFor(const std::string& path, uint64_t* available) {
  std::error_code ec;
  auto dir = CorvaxUtil::toFsPath(path);
  while (!dir.empty() && !std::filesystem::is_directory(dir, ec) && dir != dir.parent_path()) {
    dir = dir.parent_path();
  }
  const auto info = std::filesystem::space(dir.empty() ? "." : dir, ec);
  if (ec) return false;
  *available = static_cast<uint64_t>(info.available);
  return true;
}
