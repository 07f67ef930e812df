/*
 * Pins a version as a shared lock on its downloaded file, and probes for pins by trying an
 * exclusive lock on it.
 */
#include "corvax/core/local/corvax_version_pin.h"

#include "corvax/core/Util/corvax_util.h"

CorvaxVersionPin::CorvaxVersionPin(const std::string& path) : file_(path), lock_(&file_) {
  // Opening would create a missing file.
  if (path.empty() || !CorvaxUtil::isFileExist(path) || !file_.open()) return;
  held_ = lock_.lock(platform::kSharedLockType);
}

CorvaxVersionPin::~CorvaxVersionPin() {
  if (held_) lock_.unlock(platform::kSharedLockType);
  if (file_.isOpen()) file_.close();
}

bool CorvaxVersionPin::isPinnedAnywhere(const std::string& path) {
  if (path.empty() || !CorvaxUtil::isFileExist(path)) return false;
  platform::DiskFile file(path);
  // A file that cannot be opened counts as pinned.
  if (!file.open()) return true;
  platform::ProcessFileLock lock(&file);
  // Any shared lock held by a pin, in any process, makes this attempt fail.
  if (!lock.try_lock(platform::kExclusiveLockType)) return true;
  lock.unlock(platform::kExclusiveLockType);
  return false;
}
