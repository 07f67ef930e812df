/*
 * Prepares the process for the skin toolkit: per-monitor DPI awareness, COM, GDI+, and a hidden
 * message-only window for tasks. It then runs the thread's message loop and tears down GDI+ and
 * COM when the loop ends. Other threads hand work to the loop through RunOnLoop, which queues a
 * task under a mutex and posts a wake-up message to that window. RunOnLoop posts to the window
 * that InitToolkit creates.
 */
#include <windows.h>

#include <gdiplus.h>
#include <objbase.h>
#include <shellscalingapi.h>

#include <deque>
#include <functional>
#include <mutex>
#include <utility>

#include "setup/skin/message_loop.h"

namespace zuv::skin {

namespace {

// Tasks from any thread run on the loop's thread through a message-only
// window, one posted message per task, in the order they were queued.
constexpr UINT kRunTaskMessage = WM_APP + 1;

HWND task_window = nullptr;
ULONG_PTR gdiplus_token = 0;
bool com_initialized = false;

std::mutex& TaskMutex() {
  static std::mutex mutex;
  return mutex;
}
std::deque<std::function<void()>>& Tasks() {
  static std::deque<std::function<void()>> tasks;
  return tasks;
}

// Each wake-up message pops exactly one task, and the empty check covers a message that finds
// none. The task runs outside the lock, so it may queue further tasks itself.
LRESULT CALLBACK TaskWindowProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message != kRunTaskMessage) return DefWindowProcW(hwnd, message, wparam, lparam);
  std::function<void()> task;
  {
    std::lock_guard<std::mutex> lock(TaskMutex());
    if (Tasks().empty()) return 0;
    task = std::move(Tasks().front());
    Tasks().pop_front();
  }
  task();
  return 0;
}

}  // namespace

bool InitToolkit() {
  // Real pixels on every monitor: the window sizes itself for the DPI.
  SetProcessDpiAwareness(PROCESS_PER_MONITOR_DPI_AWARE);
  if (FAILED(CoInitialize(nullptr))) return false;
  // These flags record which steps succeeded, so the teardown in RunMessageLoop undoes only those.
  com_initialized = true;
  Gdiplus::GdiplusStartupInput input;
  if (Gdiplus::GdiplusStartup(&gdiplus_token, &input, nullptr) != Gdiplus::Ok) return false;
  WNDCLASSEXW window_class = {};
  window_class.cbSize = sizeof(window_class);
  window_class.lpfnWndProc = TaskWindowProc;
  window_class.hInstance = GetModuleHandleW(nullptr);
  window_class.lpszClassName = L"ZuvSetupLoopTasks";
  // A class that is already registered counts as success, so a second call does not fail here.
  if (!RegisterClassExW(&window_class) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
    return false;
  }
  task_window = CreateWindowExW(0, window_class.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE,
                                nullptr, window_class.hInstance, nullptr);
  return task_window != nullptr;
}

int RunMessageLoop() {
  MSG message = {};
  // GetMessageW returns 0 for WM_QUIT and -1 on error; both end the loop. The code given to
  // PostQuitMessage arrives as the quit message's wParam.
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  if (gdiplus_token != 0) Gdiplus::GdiplusShutdown(gdiplus_token);
  gdiplus_token = 0;
  if (com_initialized) CoUninitialize();
  com_initialized = false;
  return static_cast<int>(message.wParam);
}

// The quit is routed through the task queue so that any thread may call this. ::PostQuitMessage
// posts to the calling thread's queue, which here is the loop thread.
void PostQuitMessage(int code) {
  RunOnLoop([code] { ::PostQuitMessage(code); });
}

void RunOnLoop(std::function<void()> task) {
  {
    std::lock_guard<std::mutex> lock(TaskMutex());
    Tasks().push_back(std::move(task));
  }
  PostMessageW(task_window, kRunTaskMessage, 0, 0);
}

}  // namespace zuv::skin
