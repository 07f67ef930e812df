#ifndef SETUP_APP_RESOURCE_TABLE_H_
#define SETUP_APP_RESOURCE_TABLE_H_

#include <array>

namespace zuv {

struct ResourceFile {
  int id;
  const char* name;
};

// Extracted into the staging folder in this order at every start.
constexpr std::array<ResourceFile, 21> kResourceTable{{
    {106, "main.xml"},
    {104, "app_icon.png"},
    {105, "file_icon.png"},
    {102, "background.png"},
    {103, "install.png"},
    {109, "zuv.marlet.ico"},
    {108, "custom_option.png"},
    {101, "app.ico"},
    {110, "chrome.ico"},
    {111, "mini_installer.exe"},
    {112, "tolvar_sdk.dll"},
    {113, "nerlo_logger.dll"},
    {114, "nerlo_client_ext.dll"},
    {115, "wrekka_handler_nerlo.exe"},
    {116, "wrekka_handler_extension.exe"},
    {117, "ondrix.dll"},
    {118, "vantry.dll"},
    {119, "Updora.dll"},
    {120, "dsa_pub.pem"},
    {121, "close_icon.png"},
    {122, "min_icon.png"},
}};

// The window icon; an icon, not a data resource.
constexpr int kWindowIconId = 101;

}  // namespace zuv

#endif  // SETUP_APP_RESOURCE_TABLE_H_
