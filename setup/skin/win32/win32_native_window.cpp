/*
 * Win32 backend of NativeWindow: a frameless top-level window whose messages become calls on its
 * WindowImplBase owner for hit testing, presses, size, painting and destruction. Painting goes
 * through a GdiplusPainter onto an off-screen bitmap. A single tooltip tool is moved and retitled
 * as the pointer crosses controls that the owner reports tips for, and each tip gets a font that
 * covers its characters. The object finds itself from the window through GWLP_USERDATA, set at
 * WM_NCCREATE and cleared at WM_NCDESTROY or in the destructor; after that, messages go to the
 * default procedure.
 */
#include <windows.h>

#include <commctrl.h>
#include <dwmapi.h>
#include <gdiplus.h>
#include <windowsx.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "setup/platform/win32/utf16_win32.h"
#include "setup/skin/native_window.h"
#include "setup/skin/paint_resources.h"
#include "setup/skin/win32/gdiplus_painter.h"
#include "setup/skin/window_impl_base.h"

namespace zuv::skin {

using platform::Widen;

namespace {

// The icon image of a group closest to `size`, from this program's resources.
HICON IconFromGroup(const unsigned char* group, int size) {
  // The group directory is scanned for the image that best matches `size`, and its RT_ICON
  // resource id is returned; 0 means none matched.
  const int id =
      LookupIconIdFromDirectoryEx(const_cast<PBYTE>(group), TRUE, size, size, LR_DEFAULTCOLOR);
  if (id == 0) return nullptr;
  HMODULE module = GetModuleHandleW(nullptr);
  HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(id), MAKEINTRESOURCEW(3) /* RT_ICON */);
  HGLOBAL loaded = found != nullptr ? LoadResource(module, found) : nullptr;
  if (loaded == nullptr) return nullptr;
  // The chosen image's bytes in this module's resources are turned into an icon at the requested
  // size.
  return CreateIconFromResourceEx(static_cast<PBYTE>(LockResource(loaded)),
                                  SizeofResource(module, found), TRUE, 0x00030000, size, size,
                                  LR_DEFAULTCOLOR);
}

// A borderless window: the whole window is client area, drawn from the skin
// into a back buffer, and the skin decides where the caption is.
class Win32NativeWindow : public NativeWindow {
 public:
  explicit Win32NativeWindow(WindowImplBase* owner) : owner_(owner) {}
  ~Win32NativeWindow() override {
    if (hwnd_ != nullptr) {
      HWND hwnd = hwnd_;
      hwnd_ = nullptr;  // torn down here: the owner hears nothing more
      // Once this is zero, WindowProc finds no object, so the messages that DestroyWindow sends go
      // to DefWindowProcW instead of Handle.
      SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
      DestroyWindow(hwnd);
    }
    for (HICON icon : {big_icon_, small_icon_}) {
      if (icon != nullptr) DestroyIcon(icon);
    }
    // The cached tip fonts are deleted only after the window and its owned tooltip are gone.
    for (auto& [face, font] : tip_fonts_) DeleteObject(font);
  }

  bool Create(const std::string& class_name, unsigned class_style, const std::string& title, int x,
              int y, int width, int height) override {
    HINSTANCE instance = GetModuleHandleW(nullptr);
    const std::wstring wide_class = Widen(class_name);
    WNDCLASSEXW window_class = {};
    window_class.cbSize = sizeof(window_class);
    window_class.style = class_style;
    window_class.lpfnWndProc = WindowProc;
    window_class.hInstance = instance;
    window_class.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512) /* IDC_ARROW */);
    window_class.lpszClassName = wide_class.c_str();
    if (!RegisterClassExW(&window_class) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
      return false;
    }
    // `this` travels as the creation parameter, so WindowProc attaches the object at WM_NCCREATE.
    // hwnd_ is therefore already set while CreateWindowExW is still sending its creation messages.
    hwnd_ = CreateWindowExW(0, wide_class.c_str(), Widen(title).c_str(),
                            WS_VISIBLE | WS_OVERLAPPEDWINDOW, x, y, width, height, nullptr, nullptr,
                            instance, this);
    if (hwnd_ == nullptr) return false;
    // The DPI is read once, from the screen device context at creation, and is not updated
    // afterwards.
    HDC screen = GetDC(nullptr);
    dpi_x_ = GetDeviceCaps(screen, LOGPIXELSX);
    dpi_y_ = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);
    CreateTooltip();
    return true;
  }

  void Resize(int width, int height) override {
    if (hwnd_ != nullptr) {
      SetWindowPos(hwnd_, nullptr, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER);
    }
  }

  void Center() override {
    if (hwnd_ == nullptr) return;
    RECT window = {};
    GetWindowRect(hwnd_, &window);
    MONITORINFO monitor = {};
    monitor.cbSize = sizeof(monitor);
    if (!GetMonitorInfoW(MonitorFromWindow(hwnd_, MONITOR_DEFAULTTOPRIMARY), &monitor)) return;
    const RECT& area = monitor.rcWork;
    const int width = window.right - window.left;
    const int height = window.bottom - window.top;
    // The window is centred in the monitor's work area. A window larger than the area is pinned to
    // the area's top-left corner. For example, an 800-wide window in a 0..1920 area gets left 560.
    SetWindowPos(hwnd_, nullptr, area.left + std::max(0L, (area.right - area.left - width) / 2),
                 area.top + std::max(0L, (area.bottom - area.top - height) / 2), 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  }

  void Show() override {
    if (hwnd_ == nullptr) return;
    ShowWindow(hwnd_, SW_SHOW);
    SetForegroundWindow(hwnd_);
  }

  void Close() override {
    // The close is posted rather than sent, so it takes effect after the current message has been
    // handled.
    if (hwnd_ != nullptr) PostMessageW(hwnd_, WM_CLOSE, 0, 0);
  }

  void Minimize() override {
    if (hwnd_ != nullptr) ShowWindow(hwnd_, SW_MINIMIZE);
  }
  void Maximize() override {
    if (hwnd_ != nullptr) ShowWindow(hwnd_, SW_MAXIMIZE);
  }
  bool minimized() const override { return hwnd_ != nullptr && IsIconic(hwnd_); }

  void SetIcon(const unsigned char* data, std::size_t size) override {
    // An icon group starts with a six-byte header, so anything shorter is ignored.
    if (hwnd_ == nullptr || data == nullptr || size < 6) return;
    // Two images are taken from the same group, one at the system's large icon size and one at its
    // small icon size.
    big_icon_ = IconFromGroup(data, GetSystemMetrics(SM_CXICON));
    small_icon_ = IconFromGroup(data, GetSystemMetrics(SM_CXSMICON));
    if (big_icon_ != nullptr) SendMessageW(hwnd_, WM_SETICON, ICON_BIG, (LPARAM)big_icon_);
    if (small_icon_ != nullptr) SendMessageW(hwnd_, WM_SETICON, ICON_SMALL, (LPARAM)small_icon_);
  }

  void SetRoundRegion(int width, int height, int rx, int ry) override {
    if (hwnd_ == nullptr || width <= 0 || height <= 0) return;
    // The last two arguments are the corner ellipse's width and height, the same meaning that
    // RoundedRectGdiplusPath gives rx and ry.
    HRGN region = CreateRoundRectRgn(0, 0, width, height, rx, ry);
    // The window owns the region from here on.
    if (SetWindowRgn(hwnd_, region, TRUE) == 0) DeleteObject(region);
  }

  void ExtendFrame(int margin) override {
    if (hwnd_ == nullptr) return;
    // The system draws its shadow around a frame reaching into the client.
    MARGINS margins = {margin, margin, margin, margin};
    DwmExtendFrameIntoClientArea(hwnd_, &margins);
  }

  void BeginDrag() override {
    // The caption is reported to the system by hit testing; it moves the
    // window itself.
  }

  void Invalidate() override {
    // FALSE skips erasing, because Paint redraws every client pixel from its buffer.
    if (hwnd_ != nullptr) InvalidateRect(hwnd_, nullptr, FALSE);
  }

  double dpi_x() const override { return dpi_x_; }
  double dpi_y() const override { return dpi_y_; }

  unsigned long native_id() const override {  // NOLINT(google-runtime-int)
    return static_cast<unsigned long>(reinterpret_cast<UINT_PTR>(hwnd_));  // NOLINT
  }

 private:
  // WM_NCCREATE is the first message that carries the creation parameter. Storing the pointer
  // there lets the later creation messages, such as WM_NCCALCSIZE and WM_CREATE, reach Handle.
  static LRESULT CALLBACK WindowProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_NCCREATE) {
      auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
      auto* self = static_cast<Win32NativeWindow*>(create->lpCreateParams);
      self->hwnd_ = hwnd;
      SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    }
    auto* self = reinterpret_cast<Win32NativeWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (self == nullptr) return DefWindowProcW(hwnd, message, wparam, lparam);
    return self->Handle(hwnd, message, wparam, lparam);
  }

  LRESULT Handle(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
      case WM_CREATE:
        // No caption or frame of the system's: the skin draws everything.
        SetWindowLongW(
            hwnd, GWL_STYLE,
            (GetWindowLongW(hwnd, GWL_STYLE) & ~WS_CAPTION) | WS_CLIPSIBLINGS | WS_CLIPCHILDREN);
        return 0;
      case WM_NCCALCSIZE:
        return 0;  // the client area is the whole window
      case WM_NCPAINT:
        return 0;
      case WM_NCACTIVATE:
        // A minimized window gets the default handling. Otherwise DefWindowProcW is skipped so
        // that it draws no frame; returning TRUE when wparam is 0 lets the deactivation go ahead.
        if (IsIconic(hwnd)) break;
        return wparam == 0 ? TRUE : FALSE;
      case WM_NCHITTEST: {
        // lparam is in screen coordinates, and the owner tests in client coordinates. Only caption
        // or client is ever reported, so the system offers no resize borders. A caption result
        // makes the system drag the window and send WM_NCLBUTTONDBLCLK.
        POINT point = {GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)};
        ScreenToClient(hwnd, &point);
        return owner_->HitTest(point.x, point.y) == HitArea::kCaption ? HTCAPTION : HTCLIENT;
      }
      case WM_NCLBUTTONDBLCLK:
        if (wparam != HTCAPTION) break;
        owner_->OnNativeCaptionDoubleClick();
        return 0;
      case WM_MOUSEMOVE:
        // Mouse moves only drive the tooltip; the owner is not told about them.
        TrackTooltip(hwnd, message, wparam, lparam);
        return 0;
      case WM_LBUTTONDOWN:
        RelayToTooltip(hwnd, message, wparam, lparam);
        // Capture keeps WM_LBUTTONUP coming here even if the pointer leaves the window, so the
        // press that the owner recorded can be ended.
        SetCapture(hwnd);
        owner_->OnNativeButtonPress(GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam), false);
        return 0;
      // This message takes the place of the second WM_LBUTTONDOWN when the class style includes
      // CS_DBLCLKS, so no capture is taken for it.
      case WM_LBUTTONDBLCLK:
        owner_->OnNativeButtonPress(GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam), true);
        return 0;
      case WM_LBUTTONUP:
        RelayToTooltip(hwnd, message, wparam, lparam);
        if (GetCapture() == hwnd) ReleaseCapture();
        owner_->OnNativeButtonRelease(GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam));
        return 0;
      case WM_SIZE:
        // The new client width and height are in the low and high words of lparam. Minimized sizes
        // are flagged so that the owner can ignore them.
        owner_->OnNativeSize(LOWORD(lparam), HIWORD(lparam), wparam == SIZE_MINIMIZED);
        Invalidate();
        return 0;
      case WM_ERASEBKGND:
        // Paint covers every pixel, so claiming the background as erased avoids an extra fill
        // before each repaint.
        return 1;
      case WM_PAINT:
        Paint(hwnd);
        return 0;
      case WM_NCDESTROY: {
        // Everything is cleared before the owner is told, since nothing of this object may be used
        // once OnNativeDestroyed returns.
        hwnd_ = nullptr;
        tooltip_ = nullptr;  // an owned window: gone with its owner
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
        // May delete the owner and with it this object.
        owner_->OnNativeDestroyed();
        return 0;
      }
      default:
        break;
    }
    return DefWindowProcW(hwnd, message, wparam, lparam);
  }

  // One tool, moved onto the control under the pointer whenever that changes,
  // so that the skin's tooltips follow the layout without a tool per control.
  void CreateTooltip() {
    INITCOMMONCONTROLSEX controls = {sizeof(controls), ICC_WIN95_CLASSES};
    // The tooltip window class must be registered before the tooltip below is created.
    InitCommonControlsEx(&controls);
    // hwnd_ is the popup's owner, so the tooltip is destroyed along with the window. WS_EX_TOPMOST
    // keeps the tip above it.
    tooltip_ = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr,
                               WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX, CW_USEDEFAULT,
                               CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, hwnd_, nullptr,
                               GetModuleHandleW(nullptr), nullptr);
    if (tooltip_ == nullptr) return;  // the window works without tips
    TOOLINFOW tool = Tool();
    SendMessageW(tooltip_, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
  }

  // Describes the single tool, with id 1, from the current area and text. lpszText points into
  // tip_text_, so the descriptor is valid only until that string changes, and it is used at once.
  TOOLINFOW Tool() {
    TOOLINFOW tool = {};
    tool.cbSize = sizeof(tool);
    tool.hwnd = hwnd_;
    tool.uId = 1;
    tool.rect = tip_area_;
    tool.lpszText = const_cast<wchar_t*>(tip_text_.c_str());
    return tool;
  }

  void TrackTooltip(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    if (tooltip_ == nullptr) return;
    Rect area;
    // The owner returns the tip text and the area of the control under the pointer. No text gives
    // an empty rect, so the tool then covers nothing.
    const std::wstring text =
        Widen(owner_->TooltipAt(GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam), &area));
    const RECT rect = text.empty() ? RECT{} : RECT{area.left, area.top, area.right, area.bottom};
    // While the pointer stays over the same control, nothing changes and the move is only relayed.
    if (text != tip_text_ || !EqualRect(&rect, &tip_area_)) {
      // The tip follows a tool by its id: the pointer leaves the old one
      // (an empty tool) and then enters the new one, as if they were two.
      tip_area_ = RECT{};
      tip_text_.clear();
      UpdateTool();
      RelayToTooltip(hwnd, message, wparam, lparam);
      tip_area_ = rect;
      tip_text_ = text;
      if (!text.empty()) {
        // The font is set before the tool's text is updated, so the new tip is measured with it.
        SendMessageW(tooltip_, WM_SETFONT, reinterpret_cast<WPARAM>(TipFontFor(text)), FALSE);
      }
      UpdateTool();
    }
    // Every move is relayed. After a change, this relay is the one the tooltip checks against the
    // new area, so it can start showing the new tip.
    RelayToTooltip(hwnd, message, wparam, lparam);
  }

  // The system's tooltip font, or else the first of the skin's fallback
  // families that has every glyph of `text`: the fonts a system brings need
  // not cover Chinese (Wine's do not).
  HFONT TipFontFor(const std::wstring& text) {
    NONCLIENTMETRICSW metrics = {};
    metrics.cbSize = sizeof(metrics);
    if (!SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof(metrics), &metrics, 0)) {
      return nullptr;  // the tooltip's own font
    }
    HFONT chosen = nullptr;
    HDC screen = GetDC(nullptr);
    for (const std::string& family :
         PaintResources::FamilyCandidates(platform::Narrow(metrics.lfStatusFont.lfFaceName))) {
      LOGFONTW wanted = metrics.lfStatusFont;
      const std::wstring face = Widen(family);
      // The face must fit in LF_FACESIZE with its terminator, or it is skipped.
      if (face.size() >= LF_FACESIZE) continue;
      face.copy(wanted.lfFaceName, face.size());
      wanted.lfFaceName[face.size()] = L'\0';
      // Fonts are created once per face and kept for the window's life. WM_SETFONT does not take
      // them over. A failed creation leaves a null entry, which is tried again next time.
      HFONT& font = tip_fonts_[face];
      if (font == nullptr) font = CreateFontIndirectW(&wanted);
      if (font == nullptr) continue;
      if (chosen == nullptr) chosen = font;  // the system's, when none covers the text
      if (Covers(screen, font, face, text)) {
        chosen = font;
        break;
      }
    }
    ReleaseDC(nullptr, screen);
    return chosen;
  }

  // Whether `font` is the family asked for (not the system's substitute) and
  // has a glyph for each character of `text`.
  static bool Covers(HDC dc, HFONT font, const std::wstring& face, const std::wstring& text) {
    HGDIOBJ previous = SelectObject(dc, font);
    wchar_t actual[LF_FACESIZE] = {};
    // GetTextFaceW reports the face that GDI actually selected. If the system substituted another
    // face, the names differ and the font is rejected.
    bool covers = GetTextFaceW(dc, LF_FACESIZE, actual) > 0 && lstrcmpiW(actual, face.c_str()) == 0;
    std::vector<WORD> glyphs(text.size());
    covers = covers && GetGlyphIndicesW(dc, text.c_str(), static_cast<int>(text.size()),
                                        glyphs.data(), GGI_MARK_NONEXISTING_GLYPHS) == text.size();
    for (WORD glyph : glyphs) covers = covers && glyph != 0xFFFF;
    // The previous font is put back so the shared screen DC is left as it was found.
    SelectObject(dc, previous);
    return covers;
  }

  void UpdateTool() {
    TOOLINFOW tool = Tool();
    // The rect and the text are changed by separate messages that use the same descriptor.
    SendMessageW(tooltip_, TTM_NEWTOOLRECTW, 0, reinterpret_cast<LPARAM>(&tool));
    SendMessageW(tooltip_, TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&tool));
  }

  void RelayToTooltip(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    if (tooltip_ == nullptr) return;
    // The tooltip needs a full MSG. The time and screen position come from the message being
    // handled, because lparam holds only client coordinates.
    MSG relayed = {hwnd, message, wparam, lparam, static_cast<DWORD>(GetMessageTime()), {}};
    const DWORD at = GetMessagePos();
    // The GET_*_LPARAM macros keep the sign, so positions on monitors left of or above the primary
    // stay correct.
    relayed.pt = POINT{GET_X_LPARAM(at), GET_Y_LPARAM(at)};
    SendMessageW(tooltip_, TTM_RELAYEVENT, 0, reinterpret_cast<LPARAM>(&relayed));
  }

  void Paint(HWND hwnd) {
    PAINTSTRUCT paint = {};
    HDC target = BeginPaint(hwnd, &paint);
    RECT client = {};
    GetClientRect(hwnd, &client);
    const int width = client.right - client.left;
    const int height = client.bottom - client.top;
    if (width > 0 && height > 0) {
      // Drawn off screen first, so that a repaint never flickers.
      HDC buffer = CreateCompatibleDC(target);
      // A bitmap the size of the client area is created for each paint and freed afterwards.
      HBITMAP bitmap = CreateCompatibleBitmap(target, width, height);
      HGDIOBJ previous = SelectObject(buffer, bitmap);
      {
        Gdiplus::Graphics graphics(buffer);
        graphics.SetSmoothingMode(Gdiplus::SmoothingModeAntiAlias);
        // A half-pixel offset makes integer rectangles cover whole pixels while antialiasing is
        // on.
        graphics.SetPixelOffsetMode(Gdiplus::PixelOffsetModeHalf);
        GdiplusPainter painter(&graphics, &images_);
        owner_->OnNativePaint(&painter);
      }
      BitBlt(target, 0, 0, width, height, buffer, 0, 0, SRCCOPY);
      // The original bitmap is selected back first, because a bitmap still selected into a DC
      // cannot be deleted.
      SelectObject(buffer, previous);
      DeleteObject(bitmap);
      DeleteDC(buffer);
    }
    EndPaint(hwnd, &paint);
  }

  WindowImplBase* owner_;
  HWND hwnd_ = nullptr;
  HWND tooltip_ = nullptr;
  RECT tip_area_ = {};
  std::wstring tip_text_;
  std::map<std::wstring, HFONT> tip_fonts_;  // by family, at most the fallback list
  // Each window has its own image cache, so each image file is read once per window and freed with
  // it.
  GdiplusImageCache images_;
  HICON big_icon_ = nullptr;
  HICON small_icon_ = nullptr;
  // Both stay at 96 until Create reads the screen's DPI.
  double dpi_x_ = 96.0;
  double dpi_y_ = 96.0;
};

}  // namespace

std::unique_ptr<NativeWindow> CreateNativeWindow(WindowImplBase* owner) {
  // The owner is not owned here. It is called back from the window procedure until WM_NCDESTROY.
  return std::make_unique<Win32NativeWindow>(owner);
}

}  // namespace zuv::skin
