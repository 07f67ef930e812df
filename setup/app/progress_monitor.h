#ifndef SETUP_APP_PROGRESS_MONITOR_H_
#define SETUP_APP_PROGRESS_MONITOR_H_

#include "setup/app/install_procedure.h"

namespace zuv {

// The simulated percentage at parameter `a` (0 to 6).
int FakeProgressPercent(double a);

// Moves the bar to 99 within about six seconds, then to 100.
void ProgressThreadMain(InstallThreadRecord* record);
// Watches for the setup program's process to go, then asks the window to finish.
void MonitorThreadMain(InstallThreadRecord* record);

}  // namespace zuv

#endif  // SETUP_APP_PROGRESS_MONITOR_H_
