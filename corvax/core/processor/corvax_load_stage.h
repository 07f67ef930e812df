#ifndef CORVAX_CORE_PROCESSOR_CORVAX_LOAD_STAGE_H_
#define CORVAX_CORE_PROCESSOR_CORVAX_LOAD_STAGE_H_

#include <cstdint>

// Points on the 0..1 progress scale that steps report.
enum CorvaxLoadStage : int32_t {
  CorvaxLoadStageFetchStart = 0,
  CorvaxLoadStageConfigDone = 1,
  CorvaxLoadStageDownloadStart = 5,
  CorvaxLoadStageDownloading = 6,
  CorvaxLoadStageFileChecked = 7,
  CorvaxLoadStageUnzipStart = 10,
  CorvaxLoadStageUnzipDone = 11,
};

#endif  // CORVAX_CORE_PROCESSOR_CORVAX_LOAD_STAGE_H_
