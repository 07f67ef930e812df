/*
 * Two worker loops, each given an InstallThreadRecord to post to the window. ProgressThreadMain
 * posts a simulated percentage every 100 ms. MonitorThreadMain polls every 6 s for the setup
 * program's process; once it is gone, it clears thread_running, sets InstallFinishedEvent and
 * posts kFinishMessage two seconds later. The event links the two: once it is set, the progress
 * loop posts 100 on its next pass and stops.
 */
#include "setup/app/progress_monitor.h"

#include <strings.h>

#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "setup/app/finished_event.h"
#include "setup/app/installer_log.h"
#include "setup/app/main_window.h"
#include "setup/platform/process.h"

namespace zuv {

namespace {

// Matches the executable name ignoring case; returns 0 when it is absent or the snapshot fails.
long FindSetupProcess() {  // NOLINT(google-runtime-int)
  std::vector<platform::ProcessEntry> processes;
  if (!platform::SnapshotProcesses(&processes)) return 0;
  for (const platform::ProcessEntry& process : processes) {
    if (strcasecmp(process.exe_name.c_str(), kSetupProgram) == 0) return process.pid;
  }
  return 0;
}

}  // namespace

int FakeProgressPercent(double a) {
  // A quadratic curve through 0, 50 and 100, which is simply 100 * b.
  double b = a / 6.0;
  // Trace: a = 3 gives b = 0.5, so 25 + 0 + 25 = 50.
  double value = (1 - b) * 2 * b * 50 + (1 - b) * (1 - b) * 0 + b * b * 100;
  int percent = static_cast<int>(value);
  // Past a = 6 the curve exceeds 100: a = 6.1 gives 101, which is reported as 99.
  if (percent < 0 || percent > 100) percent = 99;
  return percent;
}

void ProgressThreadMain(InstallThreadRecord* record) {
  Log("Progress monitoring thread started, m_threadRunning: " +
      std::to_string(record->thread_running.load()));
  double a = 0.0;
  for (;;) {
    if (InstallFinishedEvent().IsSet()) {
      record->Post(kProgressMessage, 100);
      break;
    }
    int percent = FakeProgressPercent(a);
    char line[50];
    std::snprintf(line, sizeof(line), "Current fake progress: %d%%", percent);
    Log(line);
    record->Post(kProgressMessage, percent);
    a += 0.1;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // 99 ends the loop, after a final 100 one second later.
    if (percent == 99) {
      std::this_thread::sleep_for(std::chrono::seconds(1));
      record->Post(kProgressMessage, 100);
      break;
    }
    if (percent == 100) break;
  }
  Log("Progress monitoring thread ended");
}

void MonitorThreadMain(InstallThreadRecord* record) {
  Log("process monitoring thread started, m_threadRunning: " +
      std::to_string(record->thread_running.load()));
  for (;;) {
    long pid = FindSetupProcess();  // NOLINT(google-runtime-int)
    platform::ProcessHandle handle;
    if (handle.Open(pid, false)) {
      handle.Close();
      std::this_thread::sleep_for(std::chrono::seconds(6));
      continue;
    }
    Log("mini_installer process not found");
    record->thread_running = 0;
    InstallFinishedEvent().Set();
    std::this_thread::sleep_for(std::chrono::seconds(2));
    record->Post(kFinishMessage, 0);
    Log("process monitoring thread ended");
    return;
  }
}

}  // namespace zuv
