// Marks a version's downloaded file as in use by this process, so that no
// process removes that version as superseded meanwhile: a shared lock on the
// file itself, held as long as the pin lives. Other processes' pins are seen
// through the same lock, and so are this process's other pins.
#ifndef VANTRY_CORVAX_CORE_LOCAL_CORVAX_VERSION_PIN_H_
#define VANTRY_CORVAX_CORE_LOCAL_CORVAX_VERSION_PIN_H_

#include <string>

#include "platform/disk_file.h"
#include "platform/process_file_lock.h"

class CorvaxVersionPin {
 public:
  // Unheld (and harmless) when the file is missing or cannot be locked.
  explicit CorvaxVersionPin(const std::string& path);
  ~CorvaxVersionPin();
  CorvaxVersionPin(const CorvaxVersionPin&) = delete;
  CorvaxVersionPin& operator=(const CorvaxVersionPin&) = delete;

  bool isHeld() const { return held_; }

  // Whether a pin holds the file anywhere. A missing file is free; one that
  // cannot be probed counts as pinned, so nothing is removed on a doubt.
  static bool isPinnedAnywhere(const std::string& path);

 private:
  platform::DiskFile file_;
  platform::ProcessFileLock lock_;
  bool held_ = false;
};

#endif  // VANTRY_CORVAX_CORE_LOCAL_CORVAX_VERSION_PIN_H_
