#ifndef CORVAX_CORE_DOWNLOAD_CORVAX_WAIT_DOWNLOAD_TASK_H_
#define CORVAX_CORE_DOWNLOAD_CORVAX_WAIT_DOWNLOAD_TASK_H_

#include <cstdint>
#include <functional>
#include <string>

// One resource of a batch, holding its download back until the batch is ready.
struct CorvaxWaitDownloadTask {
  std::string resId;
  int32_t order = 0;
  std::function<void()> start;
};

#endif  // CORVAX_CORE_DOWNLOAD_CORVAX_WAIT_DOWNLOAD_TASK_H_
