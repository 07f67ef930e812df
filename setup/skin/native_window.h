#ifndef SETUP_SKIN_NATIVE_WINDOW_H_
#define SETUP_SKIN_NATIVE_WINDOW_H_

#include <cstddef>
#include <memory>
#include <string>

namespace zuv::skin {

class WindowImplBase;

// The host window behind a skinned window. Each platform supplies one; it
// forwards input, painting and size changes to its owner's OnNative* calls.
class NativeWindow {
 public:
  virtual ~NativeWindow() = default;

  // `class_style` is the system's window class style where it has one.
  virtual bool Create(const std::string& class_name, unsigned class_style, const std::string& title,
                      int x, int y, int width, int height) = 0;
  virtual void Resize(int width, int height) = 0;
  virtual void Center() = 0;
  virtual void Show() = 0;
  // Asynchronous: the window goes away once the current message is handled.
  virtual void Close() = 0;
  virtual void Minimize() = 0;
  virtual void Maximize() = 0;
  virtual bool minimized() const = 0;
  virtual void SetIcon(const unsigned char* data, std::size_t size) = 0;
  // Clips the window to a rounded rectangle with rx x ry corner ellipses.
  virtual void SetRoundRegion(int width, int height, int rx, int ry) = 0;
  // Draws a frame of `margin` pixels so that the borderless window stands out.
  virtual void ExtendFrame(int margin) = 0;
  // Moves the window with the pointer until the button is released (where
  // the system does not do it itself for a caption).
  virtual void BeginDrag() = 0;
  virtual void Invalidate() = 0;
  virtual double dpi_x() const = 0;
  virtual double dpi_y() const = 0;
  // An id the desktop tools can find the window by (0 when none).
  virtual unsigned long native_id() const = 0;  // NOLINT(google-runtime-int)
};

std::unique_ptr<NativeWindow> CreateNativeWindow(WindowImplBase* owner);

}  // namespace zuv::skin

#endif  // SETUP_SKIN_NATIVE_WINDOW_H_
