/*
 * Platform-independent side of a skinned window: it owns the native window and the skin tree, and
 * keeps the client size and a layout-dirty flag. It turns native callbacks into hit tests,
 * presses, clicks, tooltip lookups and paint passes over the control tree. Layout is lazy: size
 * changes only mark it dirty, and the next paint, hit test, press or tooltip lookup lays out
 * first. A process-wide registry of live windows by id lets PostWindowMessage, from any thread,
 * queue a message that is delivered on the loop thread only if the window still exists by then.
 */
#include "setup/skin/window_impl_base.h"

#include <atomic>
#include <map>
#include <mutex>

#include "setup/skin/message_loop.h"

namespace zuv::skin {

namespace {

std::string& ResourcePathStorage() {
  static std::string path;
  return path;
}

// Live windows by id, so that posts from other threads never reach a window
// that has gone.
std::mutex& RegistryMutex() {
  static std::mutex mutex;
  return mutex;
}
std::map<WindowId, WindowImplBase*>& Registry() {
  static std::map<WindowId, WindowImplBase*> windows;
  return windows;
}
// Each construction takes the next value atomically, so windows built concurrently get distinct
// ids.
std::atomic<WindowId> next_id{1};

}  // namespace

bool PostWindowMessage(WindowId id, std::uint32_t message, std::intptr_t param) {
  {
    std::lock_guard<std::mutex> lock(RegistryMutex());
    // This check only reports whether the window exists now. The task looks the window up again
    // because it may be destroyed before the task runs, so true means queued, not delivered.
    if (Registry().count(id) == 0) return false;
  }
  RunOnLoop([id, message, param] {
    WindowImplBase* window = nullptr;
    {
      std::lock_guard<std::mutex> lock(RegistryMutex());
      auto it = Registry().find(id);
      if (it != Registry().end()) window = it->second;
    }
    // Windows are destroyed on this thread only, so it stays valid here.
    if (window != nullptr) window->DispatchMessage(message, param);
  });
  return true;
}

void WindowImplBase::SetResourcePath(const std::string& path) {
  ResourcePathStorage() = path;
}

const std::string& WindowImplBase::resource_path() {
  return ResourcePathStorage();
}

WindowImplBase::WindowImplBase() : id_(next_id.fetch_add(1)) {
  std::lock_guard<std::mutex> lock(RegistryMutex());
  Registry()[id_] = this;
}

WindowImplBase::~WindowImplBase() {
  std::lock_guard<std::mutex> lock(RegistryMutex());
  Registry().erase(id_);
}

bool WindowImplBase::LoadSkin() {
  // A path set through SetResourcePath, shared by all windows, takes precedence over the
  // subclass's folder. With no folder, the skin file name is used as it stands; folder skins and
  // file main.xml give skins/main.xml.
  std::string folder = resource_path().empty() ? GetSkinFolder() : resource_path();
  resources_.SetResourcePath(folder);
  std::string path = folder.empty() ? GetSkinFile() : folder + "/" + GetSkinFile();
  // The skin is parsed into a local, so a failed parse leaves the current skin in place and the
  // error in skin_error_.
  Skin loaded;
  if (!BuildSkinFromFile(path, &loaded, &skin_error_)) return false;
  skin_ = std::move(loaded);
  skin_.root->SetOwner(this);
  // A size that is already set is kept. Create stores its own size before this, so the skin's size
  // applies only when Create was given a zero width or height.
  if (client_width_ == 0 || client_height_ == 0) {
    client_width_ = skin_.window.width;
    client_height_ = skin_.window.height;
  }
  layout_dirty_ = true;
  return true;
}

bool WindowImplBase::Create(const std::string& title, int x, int y, int width, int height) {
  native_ = CreateNativeWindow(this);
  if (!native_ ||
      !native_->Create(GetWindowClassName(), GetClassStyle(), title, x, y, width, height)) {
    native_.reset();
    return false;
  }
  dpi_x_ = native_->dpi_x();
  dpi_y_ = native_->dpi_y();
  client_width_ = width;
  client_height_ = height;
  // A skin failure returns false while keeping the native window that was already created.
  if (!LoadSkin()) return false;
  InitWindow();
  Layout();
  return true;
}

void WindowImplBase::CenterWindow() {
  if (native_) native_->Center();
}

void WindowImplBase::ShowWindow() {
  if (native_) native_->Show();
}

void WindowImplBase::Close() {
  if (native_) native_->Close();
}

void WindowImplBase::Minimize() {
  if (native_) native_->Minimize();
}

Control* WindowImplBase::FindControl(const std::string& name) const {
  return skin_.root ? skin_.root->FindByName(name) : nullptr;
}

void WindowImplBase::SetDpi(double x, double y) {
  // A non-positive DPI falls back to 96.
  dpi_x_ = x > 0 ? x : 96.0;
  dpi_y_ = y > 0 ? y : 96.0;
}

void WindowImplBase::ResizeClient(int width, int height) {
  client_width_ = width;
  client_height_ = height;
  layout_dirty_ = true;
  if (native_) native_->Resize(width, height);
}

void WindowImplBase::Layout() {
  layout_dirty_ = false;
  // The root is placed at the full client rect, and the tree is positioned from there.
  if (skin_.root) skin_.root->SetPos(Rect{0, 0, client_width_, client_height_});
}

void WindowImplBase::DispatchMessage(std::uint32_t message, std::intptr_t param) {
  HandleCustomMessage(message, param);
}

void WindowImplBase::Invalidate() {
  if (native_) native_->Invalidate();
}

void WindowImplBase::NeedLayout() {
  layout_dirty_ = true;
  Invalidate();
}

void WindowImplBase::OnNativePaint(Painter* painter) {
  if (layout_dirty_) Layout();
  const Rect client{0, 0, client_width_, client_height_};
  painter->Save();
  // The white fill shows wherever the background image and the controls draw nothing. The
  // Save/Restore pair undoes any clip that the tree leaves set.
  painter->Fill(client, 0xFFFFFFFFu);
  PaintContext ctx{painter, &resources_};
  if (!skin_.window.bk_image.empty()) PaintImage(&ctx, skin_.window.bk_image, client);
  if (skin_.root) skin_.root->Paint(&ctx);
  painter->Restore();
}

HitArea WindowImplBase::OnNcHitTest(int x, int y) {
  // Only the skin's caption rect can drag the window. Inside it, a clickable control under the
  // point still counts as client, so buttons in the title bar keep working.
  if (!skin_.window.caption.Contains(x, y)) return HitArea::kClient;
  Control* hit = skin_.root ? skin_.root->FindAt(x, y) : nullptr;
  return hit != nullptr && hit->clickable() ? HitArea::kClient : HitArea::kCaption;
}

void WindowImplBase::OnNcDoubleClick() {
  if (native_) native_->Maximize();
}

HitArea WindowImplBase::HitTest(int x, int y) {
  if (layout_dirty_) Layout();
  return OnNcHitTest(x, y);
}

void WindowImplBase::OnNativeCaptionDoubleClick() {
  OnNcDoubleClick();
}

void WindowImplBase::OnNativeButtonPress(int x, int y, bool double_click) {
  if (layout_dirty_) Layout();
  if (OnNcHitTest(x, y) == HitArea::kCaption) {
    if (double_click) {
      OnNcDoubleClick();
    } else if (native_) {
      native_->BeginDrag();
    }
    return;
  }
  if (double_click) return;  // the second press already counted as a press
  Control* hit = skin_.root ? skin_.root->FindAt(x, y) : nullptr;
  // Only an enabled, clickable control is remembered as pressed.
  pressed_ = hit != nullptr && hit->clickable() && hit->enabled() ? hit : nullptr;
}

void WindowImplBase::OnNativeButtonRelease(int x, int y) {
  // pressed_ is cleared before Notify, so a handler that re-enters sees no pending press. A click
  // fires only if the release lands on the control that was pressed and it is still enabled and
  // visible; releasing elsewhere cancels it.
  Control* pressed = pressed_;
  pressed_ = nullptr;
  if (pressed == nullptr) return;
  Control* hit = skin_.root ? skin_.root->FindAt(x, y) : nullptr;
  if (hit == pressed && pressed->enabled() && pressed->visible()) {
    Notify(Notification{"click", pressed});
  }
}

void WindowImplBase::OnNativeSize(int width, int height, bool minimized) {
  // A minimized size is not stored, so the layout keeps its previous size, while OnSize still
  // hears about the change.
  if (!minimized) {
    client_width_ = width;
    client_height_ = height;
    layout_dirty_ = true;
  }
  OnSize(width, height, minimized);
}

void WindowImplBase::OnNativeDestroyed() {
  {
    // The window is unregistered before OnFinalMessage, which may delete this object; tasks still
    // queued then find no entry.
    std::lock_guard<std::mutex> lock(RegistryMutex());
    Registry().erase(id_);
  }
  pressed_ = nullptr;
  OnFinalMessage();
}

std::string WindowImplBase::TooltipAt(int x, int y, Rect* area) {
  if (layout_dirty_) Layout();
  // The search walks from the deepest control under the point up through its parents, and the
  // first tooltip found wins. For example, an untipped icon inside a tipped button yields the
  // button's text and the button's rect.
  for (Control* c = skin_.root ? skin_.root->FindAt(x, y) : nullptr; c != nullptr;
       c = c->parent()) {
    if (c->tooltip().empty()) continue;
    if (area != nullptr) *area = c->pos();
    return c->tooltip();
  }
  return std::string();
}

}  // namespace zuv::skin
