// A small file system of the test's own, to see what a full disk does.
// Mounting needs root; elsewhere mounted() is false and the case is skipped.
#ifndef TESTS_CORVAX_SUPPORT_TMPFS_MOUNT_H_
#define TESTS_CORVAX_SUPPORT_TMPFS_MOUNT_H_

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

class TmpfsMount {
 public:
  TmpfsMount(const std::string& path, const std::string& size) : path_(path) {
    std::filesystem::create_directories(path);
    const std::string cmd = "mount -t tmpfs -o size=" + size + " tmpfs '" + path + "' 2>/dev/null";
    mounted_ = ::geteuid() == 0 && std::system(cmd.c_str()) == 0;
  }
  ~TmpfsMount() {
    if (mounted_) std::system(("umount -l '" + path_ + "'").c_str());
  }
  TmpfsMount(const TmpfsMount&) = delete;
  TmpfsMount& operator=(const TmpfsMount&) = delete;
  bool mounted() const { return mounted_; }

 private:
  std::string path_;
  bool mounted_ = false;
};

#endif  // TESTS_CORVAX_SUPPORT_TMPFS_MOUNT_H_
