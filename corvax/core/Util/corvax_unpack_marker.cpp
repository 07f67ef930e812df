/*
 * Keeps the unpack marker as a file beside its folder, holding the archive digest. pathFor names
 * the file. write creates the folder when needed and then writes the digest. isFinished accepts a
 * folder only when it is a real directory, not a link to one, and its marker holds exactly the
 * digest. A marker inside the folder, where earlier releases left it, still counts;
 * moveOutOfFolder writes the beside-the-folder copy first and deletes the inside one only after
 * that write succeeds.
 */
#include "corvax/core/Util/corvax_unpack_marker.h"

#include <filesystem>
#include <system_error>

#include "corvax/core/Util/corvax_file_helper.h"
#include "corvax/core/Util/corvax_path_separator.h"
#include "corvax/core/Util/corvax_util.h"
#include "corvax/core/log/corvax_log.h"
#include "platform/disk_file.h"
#include "platform/path_util.h"

namespace {

std::string withoutTrailingSeparators(std::string dir) {
  // At least one character is always kept, so a root like "/" survives; "a/b//" becomes "a/b",
  // whose marker path is then "a/b.corvax_unpacked".
  while (dir.size() > 1 && (dir.back() == '/' || dir.back() == kCorvaxPathSeparator)) {
    dir.pop_back();
  }
  return dir;
}

// Where earlier releases kept the marker.
std::string insidePath(const std::string& dir) {
  std::string path = withoutTrailingSeparators(dir);
  path.append(1, kCorvaxPathSeparator).append(CorvaxUnpackMarker::kSuffix);
  return path;
}

bool isRealFolder(const std::string& dir) {
  // symlink_status does not follow links, so a link to a directory is not counted as a folder; any
  // error also gives false.
  std::error_code ec;
  return std::filesystem::is_directory(
      std::filesystem::symlink_status(CorvaxUtil::toFsPath(dir), ec));
}

bool holds(const std::string& path, const std::string& digest) {
  std::string content;
  // The whole file content must equal the digest, so extra bytes such as a trailing newline make
  // it differ; an unreadable file gives false.
  return platform::readFile(path, &content) && content == digest;
}

bool writeDigest(const std::string& path, const std::string& digest) {
  const platform::ByteRange range{digest.data(), digest.size()};
  return platform::writeNewFile(path, &range, 1, false);
}

}  // namespace

std::string CorvaxUnpackMarker::pathFor(const std::string& dir) {
  return withoutTrailingSeparators(dir) + kSuffix;
}

bool CorvaxUnpackMarker::isFinished(const std::string& dir, const std::string& digest) {
  if (dir.empty() || digest.empty() || !isRealFolder(dir)) return false;
  // The file beside the folder is tried first; the inside one is only consulted, and moved, when
  // that fails.
  if (holds(pathFor(dir), digest)) return true;
  if (!holds(insidePath(dir), digest)) return false;
  moveOutOfFolder(dir, digest);
  return true;
}

void CorvaxUnpackMarker::moveOutOfFolder(const std::string& dir, const std::string& digest) {
  if (dir.empty() || digest.empty() || !isRealFolder(dir)) return;
  const std::string inside = insidePath(dir);
  // Anything else of that name is one of the archive's own entries.
  if (!holds(inside, digest)) return;
  // Moved only once the new one is written: a failure keeps the folder
  // counted as finished.
  if (!writeDigest(pathFor(dir), digest)) {
    CORVAX_LOG_WARN("Unpack marker not moved beside its folder: " + dir);
    return;
  }
  platform::removeFile(inside);
}

bool CorvaxUnpackMarker::write(const std::string& dir, const std::string& digest) {
  if (dir.empty() || !CorvaxFileHelper::ensureDirectoryExists(dir, true)) return false;
  return writeDigest(pathFor(dir), digest);
}

void CorvaxUnpackMarker::remove(const std::string& dir) {
  if (!dir.empty()) platform::removeFile(pathFor(dir));
}
