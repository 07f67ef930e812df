/*
 * Reads and writes string values under HKEY_CURRENT_USER. Key paths, value names and data are
 * converted to UTF-16 on the way in, and read data comes back as UTF-8. Each call opens and closes
 * its own key handle, so no state is kept between calls.
 */
#include <windows.h>

#include <string>

#include "setup/platform/registry.h"
#include "setup/platform/win32/utf16_win32.h"

namespace zuv::platform {

namespace {

// Values are read into a path buffer; a longer one counts as unreadable.
constexpr DWORD kValueChars = MAX_PATH;

}  // namespace

bool RegistryCreateKey(const std::string& key_path) {
  HKEY key = nullptr;
  LONG result = RegCreateKeyExW(HKEY_CURRENT_USER, Widen(key_path).c_str(), 0, nullptr,
                                REG_OPTION_NON_VOLATILE, KEY_WRITE, nullptr, &key, nullptr);
  if (result != ERROR_SUCCESS) return false;
  RegCloseKey(key);
  return true;
}

bool RegistryReadString(const std::string& key_path, const std::string& value_name,
                        std::string* data) {
  wchar_t buffer[kValueChars] = {};
  DWORD size = sizeof(buffer);
  LONG result = RegGetValueW(HKEY_CURRENT_USER, Widen(key_path).c_str(), Widen(value_name).c_str(),
                             RRF_RT_REG_SZ, nullptr, buffer, &size);
  if (result != ERROR_SUCCESS) return false;
  *data = Narrow(buffer);
  return true;
}

bool RegistryWriteString(const std::string& key_path, const std::string& value_name,
                         const std::string& data) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, Widen(key_path).c_str(), 0, KEY_SET_VALUE, &key) !=
      ERROR_SUCCESS) {
    return false;
  }
  const std::wstring value = Widen(data);
  // REG_SZ with the terminating null counted in the size.
  const DWORD bytes = static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t));
  LONG result = RegSetValueExW(key, Widen(value_name).c_str(), 0, REG_SZ,
                               reinterpret_cast<const BYTE*>(value.c_str()), bytes);
  RegCloseKey(key);
  return result == ERROR_SUCCESS;
}

}  // namespace zuv::platform
