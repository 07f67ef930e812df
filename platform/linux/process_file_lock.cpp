#include "platform/process_file_lock.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/linux/byte_lock.h"
#include "platform/platform_log.h"

namespace platform {

bool ProcessFileLock::platformLock(LockType type, bool wait, bool unLockFirstIfNeeded,
                                   bool* tryAgain) {
  const FileHandle fd = file_->handle();
  if (unLockFirstIfNeeded) {
    // Two holders upgrading in place would wait on each other for ever; let
    // go of the shared hold first. Another process may get in between.
    int rc = setByteLock(fd, F_UNLCK, false, byte_);
    if (rc != 0) {
      PLATFORM_LOG(kLogError, "platformLock", "fail to try unlock first fd=%d, error:%d", fd, rc);
    }
  }
  int rc = setByteLock(fd, type == kSharedLockType ? F_RDLCK : F_WRLCK, wait, byte_);
  if (rc == 0) return true;
  if (tryAgain != nullptr) *tryAgain = (rc == EAGAIN || rc == EACCES);
  if (wait) PLATFORM_LOG(kLogError, "platformLock", "fail to lock fd=%d, error:%d", fd, rc);
  if (unLockFirstIfNeeded) {
    int rc2 = setByteLock(fd, F_RDLCK, true, byte_);
    if (rc2 != 0) {
      PLATFORM_LOG(kLogError, "platformLock", "fail to recover shared-lock fd=%d, error:%d", fd,
                   rc2);
    }
  }
  return false;
}

bool ProcessFileLock::platformUnLock(bool unlockToSharedLock) {
  const FileHandle fd = file_->handle();
  if (unlockToSharedLock) {
    // Re-locking the byte as shared converts the exclusive lock atomically,
    // so no other writer can slip in during the downgrade.
    int rc = setByteLock(fd, F_RDLCK, true, byte_);
    if (rc == 0) return true;
    PLATFORM_LOG(kLogError, "platformUnLock", "fail to roll back to shared-lock, error:%d", rc);
  }
  int rc = setByteLock(fd, F_UNLCK, false, byte_);
  if (rc != 0) {
    PLATFORM_LOG(kLogError, "platformUnLock", "fail to unlock fd=%d, error:%d", fd, rc);
    return false;
  }
  return true;
}

namespace {

// Open-file-description locks do not name their owner (the kernel reports
// -1), but /proc/<pid>/fdinfo lists the locks each open file holds.
int64_t findHolderInProc(dev_t device, ino_t inode, unsigned byte) {
  char id[96];
  snprintf(id, sizeof(id), " %02x:%02x:%lu %u %u", major(device), minor(device),
           static_cast<unsigned long>(inode), byte, byte);
  DIR* processes = opendir("/proc");
  if (processes == nullptr) return -1;
  int64_t holder = -1;
  while (holder < 0) {
    const dirent* process = readdir(processes);
    if (process == nullptr) break;
    char* end = nullptr;
    const long pid = strtol(process->d_name, &end, 10);
    if (pid <= 0 || *end != '\0') continue;
    const std::string folder = std::string("/proc/") + process->d_name + "/fdinfo";
    DIR* files = opendir(folder.c_str());
    if (files == nullptr) continue;  // gone, or not ours to look at
    while (holder < 0) {
      const dirent* file = readdir(files);
      if (file == nullptr) break;
      if (file->d_name[0] == '.') continue;
      std::ifstream info(folder + "/" + file->d_name);
      for (std::string line; std::getline(info, line);) {
        if (line.compare(0, 5, "lock:") == 0 && line.find(id) != std::string::npos) {
          holder = pid;
          break;
        }
      }
    }
    closedir(files);
  }
  closedir(processes);
  return holder;
}

}  // namespace

int64_t ProcessFileLock::platformLockHolder(LockType type) const {
  const FileHandle fd = file_->handle();
  struct flock probe = {};
  probe.l_type = type == kSharedLockType ? F_RDLCK : F_WRLCK;
  probe.l_whence = SEEK_SET;
  probe.l_start = byte_;
  probe.l_len = 1;
  if (fcntl(fd, F_OFD_GETLK, &probe) != 0 || probe.l_type == F_UNLCK) return -1;
  if (probe.l_pid > 0) return probe.l_pid;
  struct stat info = {};
  if (fstat(fd, &info) != 0) return -1;
  return findHolderInProc(info.st_dev, info.st_ino, byte_);
}

}  // namespace platform
