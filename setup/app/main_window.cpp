/*
 * Runs the installer's one window from start to launch. InitWindow sets up the controls and
 * proposes install_path_. In update mode it then checks the folder and installs at once; otherwise
 * Notify does so when installbtn is clicked. Only a folder that passes CheckInstallFolder reaches
 * StartInstallation, which copies files from the staging folder and starts a detached thread. That
 * thread's kProgressMessage and kFinishMessage arrive in HandleCustomMessage, and the finish ends
 * in OnLaunchBtnClick. install_path_ is the state every step reads and OnFolderPicked rewrites.
 */
#include "setup/app/main_window.h"

#include <strings.h>

#include <chrono>
#include <cstdio>
#include <thread>
#include <utility>

#include "setup/app/install_procedure.h"
#include "setup/app/installer_log.h"
#include "setup/app/resource_table.h"
#include "setup/app/startup.h"
#include "setup/platform/file_system.h"
#include "setup/platform/process.h"
#include "setup/platform/registry.h"
#include "setup/platform/system.h"
#include "setup/skin/edit.h"
#include "setup/skin/message_loop.h"
#include "setup/skin/progress.h"

namespace zuv {

namespace {

// 1024 x 1024 x 1024 bytes; exactly this many free bytes still passes CheckDiskSpace.
constexpr std::uint64_t kMinFreeBytes = 1073741824ULL;
// Shared by two checks: a registry path of this many UTF-16 units or more is dropped, and
// CheckDiskSpace cuts longer paths to this many bytes before finding the root.
constexpr std::size_t kPathBufferChars = 260;
constexpr std::uint32_t kRefusedTextColor = 0xFFFF0000u;
const char kNoPermissionText[] = "您选择的文件夹没有权限写入,请更换安装路径!";
const char kNoSpaceText[] = "当前磁盘空间目录不足1G,请更换安装路径!";
const char kFolderPickerTitle[] = "Zuv.marlet 安装路径";

// Start size in 96-DPI units, looked up by control name; a zero leaves that dimension as the skin
// set it.
struct DpiSize {
  const char* name;
  int width;  // 0: leave as it is
  int height;
};

// Sizes every control gets at start, scaled for the screen.
constexpr DpiSize kDpiSizes[] = {
    {"topBlank", 0, 50},
    {"titleBarLayout", 0, 40},
    {"iconLayout", 0, 128},
    {"appIcon", 128, 128},
    {"appNameBlank", 0, 13},
    {"appName", 0, 16},
    {"installBtnBlank", 0, 32},
    {"installBtnLayout", 0, 40},
    {"installbtn", 104, 32},
    {"installProgress", 296, 2},
    {"customizeLayout", 0, 32},
    {"fileselectbtn", 24, 24},
    {"customOptionLayout", 0, 16},
    {"customoptionbtn", 76, 16},
    {"customOptionBlank", 0, 29},
    {"pathInputContainer", 320, 32},
    {"pathinput", 280, 32},
    {"pathInputLeftBlank", 8, 0},
    {"fileselectbtnLayout", 0, 32},
    {"closebtn", 40, 40},
    {"minbtn", 40, 40},
    {"optionBlank", 0, 48},
};

bool StartsWithIgnoreCase(const std::string& text, const std::string& prefix) {
  return text.size() >= prefix.size() &&
         strncasecmp(text.c_str(), prefix.c_str(), prefix.size()) == 0;
}

bool IsProtectedFolder(const std::string& path) {
  for (const std::string& folder : platform::ProtectedProgramFolders()) {
    // A folder given with its trailing separator also matches itself.
    if (StartsWithIgnoreCase(path, folder) || StartsWithIgnoreCase(path + "/", folder)) {
      return true;
    }
  }
  return false;
}

// Bytes of UTF-8 multi-byte sequences are all 0x80 or above, so non-ASCII folder names pass.
bool HasControlCharacter(const std::string& text) {
  for (unsigned char c : text) {
    if (c < 0x20 || c == 0x7F) return true;
  }
  return false;
}

// Judged on the text as given and on where it really leads: a link on the
// existing part of the path may point into a protected folder. A relative
// path depends on the folder the installer was started from, and control
// characters have no place in a folder name; both are refused.
bool IsInstallableLocation(const std::string& path) {
  if (HasControlCharacter(path)) {
    Log("Install path holds control characters.");
    return false;
  }
  if (!platform::IsAbsolutePath(path)) {
    Log("Install path is not absolute: " + path);
    return false;
  }
  std::string canonical;
  // The protected check runs on the canonical text; a path that cannot be canonicalized is refused
  // with no log line of its own.
  if (!platform::CanonicalizePath(path, &canonical) || IsProtectedFolder(canonical)) return false;
  std::string real;
  if (!platform::ResolveExistingPart(canonical, &real)) {
    Log("Install path cannot be resolved: " + path);
    return false;
  }
  if (real != canonical) Log("Install path leads to: " + real);
  // Checked again on the resolved path, so a link in an allowed folder that leads into a protected
  // one is still refused.
  return !IsProtectedFolder(real);
}

// UTF-16 code units of a UTF-8 text, as the system's path buffers count them.
std::size_t Utf16Length(const std::string& text) {
  // Counts each byte that is not a continuation byte (10xxxxxx); a lead byte of 0xF0 or above
  // starts a four-byte character, stored as a surrogate pair, so it counts 2. Example: "a" plus
  // one three-byte character gives 2.
  std::size_t units = 0;
  for (unsigned char c : text) {
    if ((c & 0xC0) != 0x80) units += c >= 0xF0 ? 2 : 1;
  }
  return units;
}

}  // namespace

MainWindow::MainWindow(bool update) : update_(update), free_space_(platform::FreeBytesAvailable) {}

// Integer scaling, truncated, as size x DPI / 96 reads.
int MainWindow::ScaleX(int value) const {
  // Example at 144 DPI: 640 x 144 / 96 = 960; at 120 DPI, 13 becomes 1560 / 96 = 16 after
  // truncation.
  return value * static_cast<int>(dpi_x()) / 96;
}
int MainWindow::ScaleY(int value) const {
  return value * static_cast<int>(dpi_y()) / 96;
}

std::string MainWindow::GetInstallPathFromRegistry() {
  std::string value;
  if (!platform::RegistryReadString(kRegistryKey, "ZuvInstallPath", &value)) return std::string();
  // The value is read into a path buffer; one that does not fit is unreadable.
  if (Utf16Length(value) >= kPathBufferChars) return std::string();
  return value;
}

void MainWindow::InitWindow() {
  // Order matters: the checks use the control pointers SetupControls finds, and KillTargetApp
  // needs the install_path_ that ProposeInstallFolder sets. Without the update flag nothing
  // installs until installbtn is clicked.
  SetupControls();
  ProposeInstallFolder();
  KillTargetApp(install_path_);
  if (update_) {
    if (CheckInstallFolder()) {
      StartInstallation();
    } else {
      ShowPathField();
    }
  }
}

void MainWindow::SetupControls() {
  ResizeClient(ScaleX(640), ScaleY(460));
  // native() is null without a host window; only the frame and icon steps are skipped then.
  if (native() != nullptr) {
    native()->ExtendFrame(1);
    platform::ResourceData icon;
    if (platform::FindIconResource(kWindowIconId, &icon)) native()->SetIcon(icon.data, icon.size);
  }
  resources().AddFont(1, skin::FontSpec{"Microsoft YaHei", ScaleY(14), true});
  resources().AddFont(2, skin::FontSpec{"Microsoft YaHei", ScaleY(12), false});
  for (const std::string& warning : skin_warnings()) Log("Skin: " + warning);

  install_button_ = FindControl("installbtn");
  progress_ = FindControl("installProgress");
  path_input_ = FindControl("pathinput");
  file_select_button_ = FindControl("fileselectbtn");
  progress_text_ = FindControl("progressText");
  path_input_container_ = FindControl("pathInputContainer");
  ApplyDpiSizes();
  if (auto* edit = dynamic_cast<skin::Edit*>(path_input_)) edit->SetReadOnly(true);
  if (auto* bar = dynamic_cast<skin::Progress*>(progress_)) {
    bar->SetHorizontal(true);
    bar->SetForeImage("color='#FF079D55'");
  }
  if (root() != nullptr) root()->SetBkImage("file='background.png'");
}

void MainWindow::ProposeInstallFolder() {
  install_path_ = GetInstallPathFromRegistry();
  Log("GetInstallPathFromRegistry path: " + install_path_);
  // Falls back to <local app data>/zuv.marlet/Application; if that folder is unknown too,
  // install_path_ stays empty.
  if (install_path_.empty()) {
    std::string local = platform::LocalAppDataFolder();
    if (!local.empty()) {
      install_path_ = local + platform::kPathSeparator + "zuv.marlet" + platform::kPathSeparator +
                      "Application";
    }
  }
  Log("Install path: " + install_path_);
}

void MainWindow::ApplyDpiSizes() {
  // Example: "installbtn" at 144 DPI becomes 156 by 48; "pathInputLeftBlank" gets only a width.
  for (const DpiSize& size : kDpiSizes) {
    skin::Control* control = FindControl(size.name);
    if (control == nullptr) continue;
    if (size.width > 0) control->SetFixedWidth(ScaleX(size.width));
    if (size.height > 0) control->SetFixedHeight(ScaleY(size.height));
  }
}

void MainWindow::ShowPathField() {
  if (skin::Control* blank = FindControl("optionBlank")) blank->SetFixedHeight(35);
  if (path_input_container_ != nullptr) {
    Log("m_pPathInputContainer visible");
    path_input_container_->SetVisible(true);
  }
  if (path_input_ != nullptr) {
    Log("m_pPathInput visible");
    path_input_->SetText(install_path_);
    path_input_->SetVisible(true);
  }
}

// Returns true for a shortage. Anything it cannot measure (empty path, no root, no source, failed
// query) returns false, which the caller reads as enough space.
bool MainWindow::CheckDiskSpace(const std::string& path) {
  Log("checkDiskSpace path: " + path);
  if (path.empty()) {
    Log("path is empty.");
    return false;
  }
  std::string root = path;
  if (root.size() > kPathBufferChars) root.resize(kPathBufferChars);
  if (!platform::StripToRoot(&root)) {
    Log("Failed to strip to root.");
    return false;
  }
  std::uint64_t free_bytes = 0;
  if (!free_space_ || !free_space_(root, &free_bytes)) return false;
  Log("freeBytesAvailable: " + std::to_string(free_bytes));
  // Example: 943718400 free bytes (900 MiB) is below the limit, so this returns true and the
  // folder is refused.
  return free_bytes < kMinFreeBytes;
}

bool MainWindow::CheckInstallFolder() {
  // Cleared and hidden first, so a re-check that passes after a new pick leaves no earlier refusal
  // showing.
  skin::Control* info = FindControl("infoLabel");
  if (info != nullptr) {
    info->SetVisible(false);
    info->SetText(std::string());
  }
  const char* refusal = nullptr;
  // Location rules come first; the space of a refused location is never measured.
  if (!IsInstallableLocation(install_path_)) {
    Log("No permission to install.");
    refusal = kNoPermissionText;
  } else if (CheckDiskSpace(install_path_)) {
    Log("Disk space is less than 1G.");
    refusal = kNoSpaceText;
  }
  if (refusal == nullptr) return true;
  if (info != nullptr) {
    info->SetText(refusal);
    info->SetTextColor(kRefusedTextColor);
    info->SetVisible(true);
  }
  if (install_button_ != nullptr) install_button_->SetEnabled(false);
  return false;
}

void MainWindow::OnFolderPicked(const std::string& folder) {
  std::string base = folder;
  // Example with separator "/": "/data" becomes "/data/zuv.marlet" and "/" becomes "/zuv.marlet".
  // install_path_ changes whether or not the check passes.
  if (base.empty() || base.back() != platform::kPathSeparator) base += platform::kPathSeparator;
  install_path_ = base + "zuv.marlet";
  if (path_input_ != nullptr) path_input_->SetText(install_path_);
  CheckInstallFolder();
}

void MainWindow::ChooseFolder() {
  std::string folder;
  if (platform::PickFolder(kFolderPickerTitle, &folder)) OnFolderPicked(folder);
}

void MainWindow::StartInstallation() {
  if (install_button_ == nullptr || progress_ == nullptr) return;
  // Every control that could change the folder is hidden while the thread works.
  install_button_->SetVisible(false);
  if (file_select_button_ != nullptr) file_select_button_->SetVisible(false);
  progress_->SetVisible(true);
  if (progress_text_ != nullptr) progress_text_->SetVisible(true);
  if (skin::Control* option = FindControl("customoptionbtn")) option->SetVisible(false);
  if (path_input_ != nullptr) path_input_->SetVisible(false);
  if (path_input_container_ != nullptr) path_input_container_->SetVisible(false);

  platform::ErrorCode created = platform::CreateFolderTree(install_path_);
  // An existing folder is accepted; any other error returns here, before any copy or thread start.
  if (created == platform::kErrorSuccess) {
    Log("Successfully created install directory " + install_path_);
  } else if (created == platform::kErrorAlreadyExists) {
    Log("Install directory already exists");
  } else {
    Log("Failed to create install directory");
    return;
  }
  // Staging is where RunInstaller extracted the resources; a failed copy of the setup program is
  // logged, not fatal.
  std::string staging = StagingFolderFor(platform::ProgramFolder());
  std::string setup_target = install_path_ + platform::kPathSeparator + kSetupProgram;
  if (platform::CopyFileReplacing(staging + platform::kPathSeparator + kSetupProgram,
                                  setup_target)) {
    Log("mini_installer.exe copied successfully.");
  } else {
    Log("Failed to copy mini_installer.exe.");
  }
  for (const char* name : kCompanionFiles) CopyInstallFile(name, staging, install_path_);
  // The thread gets the window id and its own copy of the path; it reports only through posted
  // messages, and nothing waits for it.
  std::thread(InstallThreadMain, id(), install_path_).detach();
}

void MainWindow::OnLaunchBtnClick() {
  // Order on finish: staging emptied, window closed, the copied setup program deleted, then the
  // application started.
  DeleteAllFilesInDirectory(StagingFolderFor(platform::ProgramFolder()));
  Close();
  std::string setup_copy = install_path_ + platform::kPathSeparator + kSetupProgram;
  if (platform::FileExists(setup_copy)) platform::DeleteFileAt(setup_copy);
  std::string app = install_path_ + platform::kPathSeparator + kAppExecutable;
  Log("OnLaunchBtnClick m_customInstallPath: " + app);
  std::vector<platform::ProcessEntry> processes;
  // A running instance stops the launch; a failed snapshot lets the launch go ahead.
  if (platform::SnapshotProcesses(&processes)) {
    for (const platform::ProcessEntry& process : processes) {
      if (process.exe_name == kAppExecutable) {
        Log("Process is running, wait for 1 second");
        return;
      }
    }
  }
  // A result above 32 counts as started; the window is looked up by title one second later.
  if (platform::ShellOpen(app) > 32) {
    std::this_thread::sleep_for(std::chrono::seconds(1));
    if (platform::RaiseWindowToTopmost(kAppWindowTitle)) {
      Log("find application window.");
    } else {
      Log("Failed to find application window.");
    }
  } else {
    Log("Failed to launch application.");
  }
}

void MainWindow::Notify(const skin::Notification& msg) {
  // The sender's skin name selects the action; installbtn repeats InitWindow's check-then-install
  // step.
  if (msg.type != "click" || msg.sender == nullptr) return;
  const std::string& name = msg.sender->name();
  if (name == "customoptionbtn") {
    Log("OnCustomOptionBtnClick");
    ShowPathField();
  } else if (name == "fileselectbtn") {
    ChooseFolder();
  } else if (name == "closebtn") {
    Close();
  } else if (name == "minbtn") {
    Minimize();
  } else if (name == "installbtn") {
    if (CheckInstallFolder()) {
      StartInstallation();
    } else {
      ShowPathField();
    }
  }
}

bool MainWindow::HandleCustomMessage(std::uint32_t message, std::intptr_t param) {
  if (message == kProgressMessage) {
    // A percentage from the progress thread: 42 shows as "42%", and 16 bytes hold any int plus
    // "%".
    int value = static_cast<int>(param);
    if (auto* bar = dynamic_cast<skin::Progress*>(progress_)) bar->SetValue(value);
    if (progress_text_ != nullptr) {
      char text[16];
      std::snprintf(text, sizeof(text), "%d%%", value);
      progress_text_->SetText(text);
    }
    return true;
  }
  if (message == kFinishMessage) {
    std::this_thread::sleep_for(std::chrono::seconds(1));
    OnLaunchBtnClick();
    return true;
  }
  return false;
}

skin::HitArea MainWindow::OnNcHitTest(int x, int y) {
  skin::Control* close = FindControl("closebtn");
  skin::Control* minimize = FindControl("minbtn");
  if (close == nullptr || minimize == nullptr) return skin::HitArea::kClient;
  // The top 40 pixels, unscaled, drag the window except over the two buttons: (200, 10) drags,
  // (200, 50) does not.
  if (y < 40 && !close->pos().Contains(x, y) && !minimize->pos().Contains(x, y)) {
    return skin::HitArea::kCaption;
  }
  return skin::HitArea::kClient;
}

void MainWindow::OnNcDoubleClick() {
  Log("WM_NCLBUTTONDBLCLK");
}

void MainWindow::OnSize(int width, int height, bool minimized) {
  // Rounds the corners with 8 by 8 ellipses on a region one pixel larger than the client; skipped
  // when minimized.
  if (!minimized && native() != nullptr) native()->SetRoundRegion(width + 1, height + 1, 8, 8);
}

void MainWindow::OnFinalMessage() {
  // Made with new in RunInstaller, the window frees itself after posting the quit that ends
  // RunMessageLoop.
  skin::PostQuitMessage(0);
  delete this;
}

}  // namespace zuv
