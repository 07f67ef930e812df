// Stand-in for the installed application on Windows: a small window titled
// "zuv.marlet".
#include <windows.h>

namespace {

LRESULT CALLBACK WindowProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  // Each paint draws the text centred in the whole client area; BeginPaint and EndPaint validate
  // the region, so WM_PAINT stops repeating.
  if (message == WM_PAINT) {
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(hwnd, &paint);
    RECT client;
    GetClientRect(hwnd, &client);
    DrawTextW(dc, L"zuv.marlet is installed and running.", -1, &client,
              DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    EndPaint(hwnd, &paint);
    return 0;
  }
  if (message == WM_DESTROY) {
    // The quit message makes GetMessageW return 0, which ends the loop in wWinMain with exit code
    // 0.
    PostQuitMessage(0);
    return 0;
  }
  return DefWindowProcW(hwnd, message, wparam, lparam);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int show) {
  WNDCLASSEXW window_class = {};
  window_class.cbSize = sizeof(window_class);
  window_class.lpfnWndProc = WindowProc;
  window_class.hInstance = instance;
  window_class.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512) /* IDC_ARROW */);
  // A system colour brush is given as the colour index plus one.
  window_class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  window_class.lpszClassName = L"ZuvMarletApplication";
  if (!RegisterClassExW(&window_class)) return 1;
  HWND window =
      CreateWindowExW(0, window_class.lpszClassName, L"zuv.marlet", WS_OVERLAPPEDWINDOW,
                      CW_USEDEFAULT, CW_USEDEFAULT, 420, 260, nullptr, nullptr, instance, nullptr);
  if (window == nullptr) return 1;
  ShowWindow(window, show);
  MSG message;
  // GetMessageW answers -1 on error and 0 on WM_QUIT, and either ends the loop.
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  // After WM_QUIT, wParam holds the code passed to PostQuitMessage.
  return static_cast<int>(message.wParam);
}
