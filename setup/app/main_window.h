#ifndef SETUP_APP_MAIN_WINDOW_H_
#define SETUP_APP_MAIN_WINDOW_H_

#include <cstdint>
#include <functional>
#include <string>

#include "setup/skin/window_impl_base.h"

namespace zuv {

// Private messages from the installation threads.
constexpr std::uint32_t kProgressMessage = 0x0400 + 100;
constexpr std::uint32_t kFinishMessage = 0x0400 + 101;

// The installer's only window: proposes and checks the install folder,
// starts the installation and shows its progress.
class MainWindow : public skin::WindowImplBase {
 public:
  // Answers the bytes the user may still write on the file system of a root.
  using FreeSpaceSource = std::function<bool(const std::string& root, std::uint64_t* bytes)>;

  explicit MainWindow(bool update);

  void SetFreeSpaceSource(FreeSpaceSource source) { free_space_ = std::move(source); }
  const std::string& install_path() const { return install_path_; }
  void set_install_path(const std::string& path) { install_path_ = path; }

  // What the window does while it is created.
  void InitWindow() override;
  // Its first steps, which also run on a skin loaded without a host window:
  // size, fonts and controls for the screen's DPI, then the install folder.
  void SetupControls();
  void ProposeInstallFolder();

  static std::string GetInstallPathFromRegistry();
  // True when the folder holding `path` has less than 1 GiB free.
  bool CheckDiskSpace(const std::string& path);
  // Pass or fail; a failure disables the install button for good.
  bool CheckInstallFolder();
  void ShowPathField();
  // A folder from the picker: the product gets its own folder inside it.
  void OnFolderPicked(const std::string& folder);
  void StartInstallation();
  // The final step, once the setup program has gone.
  void OnLaunchBtnClick();

  void Notify(const skin::Notification& msg) override;
  bool HandleCustomMessage(std::uint32_t message, std::intptr_t param) override;
  skin::HitArea OnNcHitTest(int x, int y) override;

 protected:
  std::string GetWindowClassName() const override { return "ZuvSetup"; }
  // Redrawn whole on resizing, and double clicks reported.
  unsigned GetClassStyle() const override { return 11; }
  std::string GetSkinFolder() const override { return "skin"; }
  std::string GetSkinFile() const override { return "main.xml"; }
  void OnNcDoubleClick() override;
  void OnSize(int width, int height, bool minimized) override;
  void OnFinalMessage() override;

 private:
  void ApplyDpiSizes();
  void ChooseFolder();
  int ScaleX(int value) const;
  int ScaleY(int value) const;

  bool update_;
  std::string install_path_;
  FreeSpaceSource free_space_;
  skin::Control* install_button_ = nullptr;
  skin::Control* progress_ = nullptr;
  skin::Control* path_input_ = nullptr;
  skin::Control* file_select_button_ = nullptr;
  skin::Control* progress_text_ = nullptr;
  skin::Control* path_input_container_ = nullptr;
};

}  // namespace zuv

#endif  // SETUP_APP_MAIN_WINDOW_H_
