#ifndef SETUP_SKIN_MESSAGE_LOOP_H_
#define SETUP_SKIN_MESSAGE_LOOP_H_

#include <functional>

namespace zuv::skin {

// Connects to the display; false when there is none.
bool InitToolkit();
// Runs until PostQuitMessage; answers the quit code.
int RunMessageLoop();
void PostQuitMessage(int code);
// Queues `task` to run on the loop's thread, after the tasks queued before
// it. Safe from any thread.
void RunOnLoop(std::function<void()> task);

}  // namespace zuv::skin

#endif  // SETUP_SKIN_MESSAGE_LOOP_H_
