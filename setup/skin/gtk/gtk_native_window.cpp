/*
 * Provides the GTK native window: an undecorated, fixed-size toplevel holding one drawing area
 * whose draw, mouse, size, tooltip, state and destroy signals are forwarded to the owning
 * WindowImplBase. The owner paints through a CairoPainter that shares this window's pixbuf cache.
 * Dragging moves the window by hand from root pointer positions recorded on press and motion.
 * Close is deferred to an idle source, and teardown from either side clears window_ first so the
 * other side sees the widget is already gone.
 */
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <memory>
#include <string>

#include "setup/skin/gtk/cairo_painter.h"
#include "setup/skin/native_window.h"
#include "setup/skin/window_impl_base.h"

namespace zuv::skin {

namespace {

// An undecorated GTK window whose single drawing area hosts the skin.
class GtkNativeWindow : public NativeWindow {
 public:
  explicit GtkNativeWindow(WindowImplBase* owner) : owner_(owner) {}
  // Clearing window_ before destroying makes OnDestroy return early, so OnNativeDestroyed is not
  // called from inside this destructor.
  ~GtkNativeWindow() override {
    // A pending close must be removed, or its idle callback would run on a deleted object.
    if (close_source_ != 0) g_source_remove(close_source_);
    if (window_ != nullptr) {
      GtkWidget* window = window_;
      window_ = nullptr;
      gtk_widget_destroy(window);
    }
  }

  // Class name and style are ignored here, and creation reports success unconditionally.
  bool Create(const std::string& /*class_name*/, unsigned /*class_style*/, const std::string& title,
              int x, int y, int width, int height) override {
    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window_), title.c_str());
    gtk_window_set_decorated(GTK_WINDOW(window_), FALSE);
    gtk_window_set_resizable(GTK_WINDOW(window_), FALSE);
    gtk_window_move(GTK_WINDOW(window_), x, y);
    area_ = gtk_drawing_area_new();
    // The size request sits on the drawing area so the window fits its content; Center reads it
    // back from there.
    gtk_widget_set_size_request(area_, width, height);
    // A drawing area receives no button or motion events unless they are requested.
    gtk_widget_add_events(
        area_, GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK | GDK_POINTER_MOTION_MASK);
    gtk_widget_set_has_tooltip(area_, TRUE);
    gtk_container_add(GTK_CONTAINER(window_), area_);
    g_signal_connect(area_, "draw", G_CALLBACK(OnDraw), this);
    g_signal_connect(area_, "button-press-event", G_CALLBACK(OnPress), this);
    g_signal_connect(area_, "button-release-event", G_CALLBACK(OnRelease), this);
    g_signal_connect(area_, "motion-notify-event", G_CALLBACK(OnMotion), this);
    g_signal_connect(area_, "size-allocate", G_CALLBACK(OnSizeAllocate), this);
    g_signal_connect(area_, "query-tooltip", G_CALLBACK(OnQueryTooltip), this);
    g_signal_connect(window_, "window-state-event", G_CALLBACK(OnWindowState), this);
    g_signal_connect(window_, "destroy", G_CALLBACK(OnDestroy), this);
    gtk_widget_realize(window_);
    GdkScreen* screen = gtk_widget_get_screen(window_);
    double resolution = screen != nullptr ? gdk_screen_get_resolution(screen) : -1.0;
    // Falls back to 96 when there is no screen or the reported resolution is not positive.
    dpi_ = resolution > 0 ? resolution : 96.0;
    return true;
  }

  void Resize(int width, int height) override {
    if (area_ == nullptr) return;
    gtk_widget_set_size_request(area_, width, height);
    gtk_window_resize(GTK_WINDOW(window_), width, height);
  }

  void Center() override {
    if (window_ == nullptr) return;
    GdkDisplay* display = gtk_widget_get_display(window_);
    GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
    // Without a primary monitor the first is used; with none, the window stays put.
    if (monitor == nullptr) monitor = gdk_display_get_monitor(display, 0);
    if (monitor == nullptr) return;
    GdkRectangle area;
    gdk_monitor_get_workarea(monitor, &area);
    int width = 0;
    int height = 0;
    gtk_widget_get_size_request(area_, &width, &height);
    // Centred in the work area, the offset clamped at 0 so an oversized window starts at its
    // top-left: a 1920x1040 area at 0,40 and a 600x400 window give 660, 360.
    gtk_window_move(GTK_WINDOW(window_), area.x + std::max(0, (area.width - width) / 2),
                    area.y + std::max(0, (area.height - height) / 2));
  }

  void Show() override {
    if (window_ == nullptr) return;
    gtk_widget_show_all(window_);
    gtk_window_present(GTK_WINDOW(window_));
  }

  void Close() override {
    // A second Close before the first has run does nothing.
    if (window_ == nullptr || close_source_ != 0) return;
    // Destruction waits for an idle callback instead of happening inside the caller.
    close_source_ = g_idle_add(
        [](gpointer data) -> gboolean {
          auto* self = static_cast<GtkNativeWindow*>(data);
          // Cleared first so the destroy handler triggered next does not remove the source that is
          // running.
          self->close_source_ = 0;
          if (self->window_ != nullptr) gtk_widget_destroy(self->window_);
          return G_SOURCE_REMOVE;
        },
        this);
  }

  void Minimize() override {
    if (window_ != nullptr) gtk_window_iconify(GTK_WINDOW(window_));
  }
  void Maximize() override {
    if (window_ != nullptr) gtk_window_maximize(GTK_WINDOW(window_));
  }
  bool minimized() const override { return minimized_; }

  void SetIcon(const unsigned char* data, std::size_t size) override {
    if (window_ == nullptr) return;
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
    // The loader detects the format and owns the pixbuf, so the icon is not released here.
    if (gdk_pixbuf_loader_write(loader, data, size, nullptr) &&
        gdk_pixbuf_loader_close(loader, nullptr)) {
      GdkPixbuf* icon = gdk_pixbuf_loader_get_pixbuf(loader);
      if (icon != nullptr) gtk_window_set_icon(GTK_WINDOW(window_), icon);
    } else {
      // After a failed write the loader is still closed before being released.
      gdk_pixbuf_loader_close(loader, nullptr);
    }
    g_object_unref(loader);
  }

  void SetRoundRegion(int width, int height, int rx, int ry) override {
    if (window_ == nullptr || width <= 0 || height <= 0) return;
    // A one-bit mask filled without antialiasing makes each pixel fully in or out; the region
    // built from it becomes the window's shape.
    cairo_surface_t* mask = cairo_image_surface_create(CAIRO_FORMAT_A1, width, height);
    cairo_t* cr = cairo_create(mask);
    RoundedRectPath(cr, Rect{0, 0, width, height}, rx, ry);
    cairo_set_source_rgba(cr, 0, 0, 0, 1);
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    cairo_fill(cr);
    cairo_destroy(cr);
    cairo_region_t* region = gdk_cairo_region_create_from_surface(mask);
    gtk_widget_shape_combine_region(window_, region);
    cairo_region_destroy(region);
    cairo_surface_destroy(mask);
  }

  // OnDraw strokes the margin as a translucent rounded frame; this only stores it and repaints.
  void ExtendFrame(int margin) override {
    frame_ = margin;
    Invalidate();
  }

  void BeginDrag() override {
    if (window_ == nullptr) return;
    // Moved by hand: works with any window manager, and without one.
    dragging_ = true;
    // OnMotion then moves the window by the pointer's travel: window at 100,100, pointer from
    // 500,300 to 520,310 puts it at 120,110.
    gtk_window_get_position(GTK_WINDOW(window_), &drag_window_x_, &drag_window_y_);
    drag_pointer_x_ = last_root_x_;
    drag_pointer_y_ = last_root_y_;
  }

  void Invalidate() override {
    if (area_ != nullptr) gtk_widget_queue_draw(area_);
  }

  double dpi_x() const override { return dpi_; }
  double dpi_y() const override { return dpi_; }

  // Returns 0 when the window is not realized or not on X11.
  unsigned long native_id() const override {  // NOLINT(google-runtime-int)
    GdkWindow* gdk = window_ != nullptr ? gtk_widget_get_window(window_) : nullptr;
    if (gdk == nullptr || !GDK_IS_X11_WINDOW(gdk)) return 0;
    return GDK_WINDOW_XID(gdk);
  }

 private:
  static gboolean OnDraw(GtkWidget* widget, cairo_t* cr, gpointer data) {
    auto* self = static_cast<GtkNativeWindow*>(data);
    // A painter is built for each draw but shares the long-lived cache, so images load once per
    // window.
    CairoPainter painter(cr, &self->images_);
    self->owner_->OnNativePaint(&painter);
    // The frame is stroked after the owner paints, so it lies on top.
    if (self->frame_ > 0) {
      int w = gtk_widget_get_allocated_width(widget);
      int h = gtk_widget_get_allocated_height(widget);
      cairo_set_source_rgba(cr, 0, 0, 0, 0.18);
      cairo_set_line_width(cr, self->frame_);
      RoundedRectPath(cr, Rect{0, 0, w, h}, 8, 8);
      cairo_stroke(cr);
    }
    return TRUE;
  }

  static gboolean OnPress(GtkWidget*, GdkEventButton* event, gpointer data) {
    auto* self = static_cast<GtkNativeWindow*>(data);
    // Other buttons are not handled and propagate.
    if (event->button != 1) return FALSE;
    self->last_root_x_ = static_cast<int>(event->x_root);
    self->last_root_y_ = static_cast<int>(event->y_root);
    // GTK sends plain presses before a double press, so the owner sees presses then one flagged
    // double; triple presses only update the pointer.
    if (event->type == GDK_BUTTON_PRESS || event->type == GDK_2BUTTON_PRESS) {
      self->owner_->OnNativeButtonPress(static_cast<int>(event->x), static_cast<int>(event->y),
                                        event->type == GDK_2BUTTON_PRESS);
    }
    return TRUE;
  }

  static gboolean OnRelease(GtkWidget*, GdkEventButton* event, gpointer data) {
    auto* self = static_cast<GtkNativeWindow*>(data);
    if (event->button != 1) return FALSE;
    // A release ending a drag is not forwarded to the owner.
    if (self->dragging_) {
      self->dragging_ = false;
      return TRUE;
    }
    self->owner_->OnNativeButtonRelease(static_cast<int>(event->x), static_cast<int>(event->y));
    return TRUE;
  }

  static gboolean OnMotion(GtkWidget*, GdkEventMotion* event, gpointer data) {
    auto* self = static_cast<GtkNativeWindow*>(data);
    self->last_root_x_ = static_cast<int>(event->x_root);
    self->last_root_y_ = static_cast<int>(event->y_root);
    if (self->dragging_ && self->window_ != nullptr) {
      // Motion without the left button held ends the drag, covering a release that never arrived
      // here.
      if ((event->state & GDK_BUTTON1_MASK) == 0) {
        self->dragging_ = false;
        return TRUE;
      }
      gtk_window_move(GTK_WINDOW(self->window_),
                      self->drag_window_x_ + self->last_root_x_ - self->drag_pointer_x_,
                      self->drag_window_y_ + self->last_root_y_ - self->drag_pointer_y_);
    }
    return TRUE;
  }

  static void OnSizeAllocate(GtkWidget*, GdkRectangle* allocation, gpointer data) {
    auto* self = static_cast<GtkNativeWindow*>(data);
    // Reports the allocation with the current minimized state.
    self->owner_->OnNativeSize(allocation->width, allocation->height, self->minimized_);
  }

  static gboolean OnQueryTooltip(GtkWidget*, gint x, gint y, gboolean, GtkTooltip* tooltip,
                                 gpointer data) {
    auto* self = static_cast<GtkNativeWindow*>(data);
    std::string text = self->owner_->TooltipAt(x, y);
    // FALSE shows no tooltip for empty text.
    if (text.empty()) return FALSE;
    gtk_tooltip_set_text(tooltip, text.c_str());
    return TRUE;
  }

  static gboolean OnWindowState(GtkWidget* widget, GdkEventWindowState* event, gpointer data) {
    auto* self = static_cast<GtkNativeWindow*>(data);
    bool minimized = (event->new_window_state & GDK_WINDOW_STATE_ICONIFIED) != 0;
    // Only a change of iconified state is forwarded, re-sending the current area size with it.
    if (minimized != self->minimized_) {
      self->minimized_ = minimized;
      self->owner_->OnNativeSize(gtk_widget_get_allocated_width(self->area_),
                                 gtk_widget_get_allocated_height(self->area_), minimized);
    }
    (void)widget;
    // FALSE lets other handlers see the event.
    return FALSE;
  }

  static void OnDestroy(GtkWidget*, gpointer data) {
    auto* self = static_cast<GtkNativeWindow*>(data);
    if (self->window_ == nullptr) return;  // torn down by our own destructor
    // With both pointers null, later calls on this object do nothing.
    self->window_ = nullptr;
    self->area_ = nullptr;
    // A pending close has nothing left to destroy.
    if (self->close_source_ != 0) {
      g_source_remove(self->close_source_);
      self->close_source_ = 0;
    }
    // May delete the owner and with it this object.
    self->owner_->OnNativeDestroyed();
  }

  WindowImplBase* owner_;
  PixbufCache images_;
  GtkWidget* window_ = nullptr;
  GtkWidget* area_ = nullptr;
  // Id of the pending idle close; 0 when none.
  guint close_source_ = 0;
  double dpi_ = 96.0;
  int frame_ = 0;
  bool minimized_ = false;
  bool dragging_ = false;
  // Root pointer position from the last left press or motion, taken as the drag start.
  int last_root_x_ = 0;
  int last_root_y_ = 0;
  int drag_pointer_x_ = 0;
  int drag_pointer_y_ = 0;
  int drag_window_x_ = 0;
  int drag_window_y_ = 0;
};

}  // namespace

std::unique_ptr<NativeWindow> CreateNativeWindow(WindowImplBase* owner) {
  return std::make_unique<GtkNativeWindow>(owner);
}

}  // namespace zuv::skin
