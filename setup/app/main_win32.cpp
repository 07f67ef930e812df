// The installer's entry point on Windows (GUI subsystem).
#include <windows.h>

#include "setup/app/startup.h"
#include "setup/platform/win32/utf16_win32.h"

int WINAPI wWinMain(HINSTANCE /*instance*/, HINSTANCE /*previous*/, PWSTR command_line,
                    int /*show*/) {
  return zuv::RunInstaller(zuv::platform::Narrow(command_line != nullptr ? command_line : L""));
}
