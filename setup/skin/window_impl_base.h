#ifndef SETUP_SKIN_WINDOW_IMPL_BASE_H_
#define SETUP_SKIN_WINDOW_IMPL_BASE_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "setup/skin/control.h"
#include "setup/skin/native_window.h"
#include "setup/skin/paint_resources.h"
#include "setup/skin/skin_builder.h"

namespace zuv::skin {

using WindowId = std::uint64_t;

enum class HitArea { kClient, kCaption };

struct Notification {
  std::string type;  // "click"
  Control* sender = nullptr;
};

// A window drawn from a skin file. Derived windows name their skin, react to
// notifications and private messages, and may refine hit testing. The tree
// can be loaded and laid out without a host window.
class WindowImplBase : public ControlOwner {
 public:
  WindowImplBase();
  ~WindowImplBase() override;
  WindowImplBase(const WindowImplBase&) = delete;
  WindowImplBase& operator=(const WindowImplBase&) = delete;

  // The folder skins and images are read from, for every window.
  static void SetResourcePath(const std::string& path);
  static const std::string& resource_path();

  // Creates the host window, loads the skin and runs InitWindow.
  bool Create(const std::string& title, int x, int y, int width, int height);
  // Loads the skin into the control tree; Create does this itself.
  bool LoadSkin();
  void CenterWindow();
  void ShowWindow();
  void Close();
  void Minimize();

  WindowId id() const { return id_; }
  NativeWindow* native() const { return native_.get(); }
  Control* root() const { return skin_.root.get(); }
  Control* FindControl(const std::string& name) const;
  const WindowSettings& settings() const { return skin_.window; }
  const std::vector<std::string>& skin_warnings() const { return skin_.warnings; }
  const std::string& skin_error() const { return skin_error_; }
  PaintResources& resources() { return resources_; }

  // Screen DPI; 96 until a host window tells otherwise.
  double dpi_x() const { return dpi_x_; }
  double dpi_y() const { return dpi_y_; }
  void SetDpi(double x, double y);

  int client_width() const { return client_width_; }
  int client_height() const { return client_height_; }
  // Sets the client size; the host window follows when there is one.
  void ResizeClient(int width, int height);
  // Places every control for the current client size.
  void Layout();

  // Runs on the window's thread: what a message posted to `id` arrives as.
  void DispatchMessage(std::uint32_t message, std::intptr_t param);

  // ControlOwner
  void Invalidate() override;
  void NeedLayout() override;

  // From the host window.
  void OnNativePaint(Painter* painter);
  void OnNativeButtonPress(int x, int y, bool double_click);
  void OnNativeButtonRelease(int x, int y);
  void OnNativeSize(int width, int height, bool minimized);
  void OnNativeDestroyed();
  // The tooltip of the control under the point (or of its nearest parent
  // that has one) and, when `area` is given, that control's rectangle.
  std::string TooltipAt(int x, int y, Rect* area = nullptr);
  // For hosts whose system moves a window by its caption itself: where a
  // point lies, and a double click on the caption.
  HitArea HitTest(int x, int y);
  void OnNativeCaptionDoubleClick();

 protected:
  virtual std::string GetWindowClassName() const = 0;
  // The system's window class style, where it has one.
  virtual unsigned GetClassStyle() const { return 0; }
  virtual std::string GetSkinFolder() const { return std::string(); }
  virtual std::string GetSkinFile() const = 0;
  virtual void InitWindow() {}
  virtual void Notify(const Notification& /*msg*/) {}
  // Private messages; false lets them drop.
  virtual bool HandleCustomMessage(std::uint32_t /*message*/, std::intptr_t /*param*/) {
    return false;
  }
  virtual HitArea OnNcHitTest(int x, int y);
  // A double click on the caption; maximises unless overridden.
  virtual void OnNcDoubleClick();
  virtual void OnSize(int /*width*/, int /*height*/, bool /*minimized*/) {}
  // The window is gone; the object may delete itself here.
  virtual void OnFinalMessage() {}

 private:
  WindowId id_;
  std::unique_ptr<NativeWindow> native_;
  Skin skin_;
  std::string skin_error_;
  PaintResources resources_;
  double dpi_x_ = 96.0;
  double dpi_y_ = 96.0;
  int client_width_ = 0;
  int client_height_ = 0;
  bool layout_dirty_ = true;
  Control* pressed_ = nullptr;
};

// Posts a private message to a window from any thread. False when no window
// has that id any more; a window that goes before the message is handled
// never sees it.
bool PostWindowMessage(WindowId id, std::uint32_t message, std::intptr_t param);

}  // namespace zuv::skin

#endif  // SETUP_SKIN_WINDOW_IMPL_BASE_H_
