#include "setup/skin/control.h"

#include <gdk/gdk.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "setup/skin/paint_resources.h"

namespace zuv::skin {

void SetSourceArgb(cairo_t* cr, std::uint32_t argb) {
  cairo_set_source_rgba(cr, ((argb >> 16) & 0xFF) / 255.0, ((argb >> 8) & 0xFF) / 255.0,
                        (argb & 0xFF) / 255.0, ((argb >> 24) & 0xFF) / 255.0);
}

void RoundedRectPath(cairo_t* cr, const Rect& rect, int rx, int ry) {
  double w = rect.width();
  double h = rect.height();
  double x = rect.left;
  double y = rect.top;
  double a = std::min(rx / 2.0, w / 2.0);
  double b = std::min(ry / 2.0, h / 2.0);
  cairo_new_path(cr);
  if (a <= 0 || b <= 0) {
    cairo_rectangle(cr, x, y, w, h);
    return;
  }
  // Elliptic corners: scale a unit arc into each corner box.
  auto corner = [cr](double cx, double cy, double sx, double sy, double from, double to) {
    cairo_save(cr);
    cairo_translate(cr, cx, cy);
    cairo_scale(cr, sx, sy);
    cairo_arc(cr, 0, 0, 1, from, to);
    cairo_restore(cr);
  };
  corner(x + w - a, y + b, a, b, -M_PI / 2, 0);
  corner(x + w - a, y + h - b, a, b, 0, M_PI / 2);
  corner(x + a, y + h - b, a, b, M_PI / 2, M_PI);
  corner(x + a, y + b, a, b, M_PI, 3 * M_PI / 2);
  cairo_close_path(cr);
}

void PaintImage(PaintContext* ctx, const ImageSpec& spec, const Rect& rect, double alpha) {
  cairo_t* cr = ctx->cr;
  if (spec.has_color) {
    cairo_save(cr);
    SetSourceArgb(cr, spec.color);
    cairo_rectangle(cr, rect.left, rect.top, rect.width(), rect.height());
    cairo_clip(cr);
    cairo_paint_with_alpha(cr, alpha);
    cairo_restore(cr);
  }
  if (spec.file.empty() || ctx->resources == nullptr) return;
  GdkPixbuf* pixbuf = ctx->resources->Image(spec.file);
  if (pixbuf == nullptr || rect.width() <= 0 || rect.height() <= 0) return;
  int iw = gdk_pixbuf_get_width(pixbuf);
  int ih = gdk_pixbuf_get_height(pixbuf);
  cairo_save(cr);
  cairo_rectangle(cr, rect.left, rect.top, rect.width(), rect.height());
  cairo_clip(cr);
  if (spec.scale) {
    cairo_translate(cr, rect.left, rect.top);
    cairo_scale(cr, static_cast<double>(rect.width()) / iw,
                static_cast<double>(rect.height()) / ih);
    gdk_cairo_set_source_pixbuf(cr, pixbuf, 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
  } else {
    // Whole pixels, so that small icons stay sharp.
    int x = rect.left + (rect.width() - iw) / 2;
    int y = rect.top + (rect.height() - ih) / 2;
    gdk_cairo_set_source_pixbuf(cr, pixbuf, x, y);
  }
  cairo_paint_with_alpha(cr, alpha);
  cairo_restore(cr);
}

void Control::SetFixedWidth(int width) {
  if (width < 0) width = 0;
  if (fixed_width_ == width) return;
  fixed_width_ = width;
  NeedLayout();
}

void Control::SetFixedHeight(int height) {
  if (height < 0) height = 0;
  if (fixed_height_ == height) return;
  fixed_height_ = height;
  NeedLayout();
}

void Control::SetVisible(bool visible) {
  if (visible_ == visible) return;
  visible_ = visible;
  NeedLayout();
}

void Control::SetEnabled(bool enabled) {
  if (enabled_ == enabled) return;
  enabled_ = enabled;
  Invalidate();
}

void Control::SetText(const std::string& text) {
  if (text_ == text) return;
  text_ = text;
  Invalidate();
}

void Control::SetTextColor(std::uint32_t argb) {
  text_color_ = argb;
  Invalidate();
}

void Control::SetBkImage(const std::string& spec) {
  ImageSpec parsed;
  if (ParseImageSpec(spec, &parsed)) bk_image_ = parsed;
  Invalidate();
}

void Control::SetPos(const Rect& rect) {
  pos_ = rect;
}

bool Control::SetAttribute(const std::string& name, const std::string& value) {
  std::vector<int> numbers;
  if (name == "name") {
    name_ = value;
  } else if (name == "width") {
    if (!ParseIntList(value, 1, &numbers)) return false;
    fixed_width_ = std::max(0, numbers[0]);
  } else if (name == "height") {
    if (!ParseIntList(value, 1, &numbers)) return false;
    fixed_height_ = std::max(0, numbers[0]);
  } else if (name == "size") {
    if (!ParseIntList(value, 2, &numbers)) return false;
    fixed_width_ = std::max(0, numbers[0]);
    fixed_height_ = std::max(0, numbers[1]);
  } else if (name == "visible") {
    return ParseBool(value, &visible_);
  } else if (name == "enabled") {
    return ParseBool(value, &enabled_);
  } else if (name == "text") {
    text_ = value;
  } else if (name == "textcolor") {
    return ParseColor(value, &text_color_);
  } else if (name == "font") {
    if (!ParseIntList(value, 1, &numbers)) return false;
    font_ = numbers[0];
  } else if (name == "align") {
    if (value == "center") {
      align_ = Align::kCenter;
    } else if (value == "right") {
      align_ = Align::kRight;
    } else if (value == "left") {
      align_ = Align::kLeft;
    } else {
      return false;
    }
  } else if (name == "lineheight") {
    if (!ParseIntList(value, 1, &numbers)) return false;
    line_height_ = std::max(0, numbers[0]);
  } else if (name == "tooltip") {
    tooltip_ = value;
  } else if (name == "bkcolor") {
    return ParseColor(value, &bk_color_);
  } else if (name == "bkimage") {
    return ParseImageSpec(value, &bk_image_);
  } else if (name == "borderround") {
    if (!ParseIntList(value, 2, &numbers)) return false;
    round_x_ = numbers[0];
    round_y_ = numbers[1];
  } else {
    return false;
  }
  return true;
}

void Control::Paint(PaintContext* ctx) {
  if (!visible_ || pos_.width() <= 0 || pos_.height() <= 0) return;
  cairo_t* cr = ctx->cr;
  cairo_save(cr);
  if (round_x_ > 0 && round_y_ > 0) {
    RoundedRectPath(cr, pos_, round_x_, round_y_);
  } else {
    cairo_rectangle(cr, pos_.left, pos_.top, pos_.width(), pos_.height());
  }
  cairo_clip(cr);
  if ((bk_color_ >> 24) != 0) {
    SetSourceArgb(cr, bk_color_);
    cairo_paint(cr);
  }
  if (!bk_image_.empty()) PaintImage(ctx, bk_image_, pos_, 1.0);
  PaintContent(ctx);
  cairo_restore(cr);
}

void Control::PaintContent(PaintContext* ctx) {
  if (!text_.empty()) PaintText(ctx, pos_);
}

void Control::PaintText(PaintContext* ctx, const Rect& rect) const {
  if (text_.empty() || ctx->resources == nullptr) return;
  cairo_t* cr = ctx->cr;
  FontSpec font = ctx->resources->Font(font_);
  PangoLayout* layout = pango_cairo_create_layout(cr);
  PangoFontDescription* desc = pango_font_description_new();
  std::string families = PaintResources::FamilyList(font.family);
  pango_font_description_set_family(desc, families.c_str());
  pango_font_description_set_absolute_size(desc, font.size_px * PANGO_SCALE);
  pango_font_description_set_weight(desc, font.bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
  pango_layout_set_font_description(layout, desc);
  pango_font_description_free(desc);
  pango_layout_set_text(layout, text_.c_str(), -1);
  pango_layout_set_width(layout, rect.width() * PANGO_SCALE);
  pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_END);
  pango_layout_set_alignment(layout, align_ == Align::kCenter  ? PANGO_ALIGN_CENTER
                                     : align_ == Align::kRight ? PANGO_ALIGN_RIGHT
                                                               : PANGO_ALIGN_LEFT);
  int text_w = 0;
  int text_h = 0;
  pango_layout_get_pixel_size(layout, &text_w, &text_h);
  int box = line_height_ > 0 ? std::min(line_height_, rect.height()) : rect.height();
  int y = rect.top + (rect.height() - box) / 2 + (box - text_h) / 2;
  // Text is drawn opaque: the colour's alpha byte only matters for fills.
  SetSourceArgb(cr, text_color_ | 0xFF000000u);
  cairo_move_to(cr, rect.left, y);
  pango_cairo_show_layout(cr, layout);
  g_object_unref(layout);
}

Control* Control::FindAt(int x, int y) {
  if (!visible_ || !pos_.Contains(x, y)) return nullptr;
  return this;
}

Control* Control::FindByName(const std::string& name) {
  return name_ == name ? this : nullptr;
}

void Control::SetOwner(ControlOwner* owner) {
  PropagateOwner(owner);
}

void Control::Invalidate() {
  if (owner_ != nullptr) owner_->Invalidate();
}

void Control::NeedLayout() {
  if (owner_ != nullptr) owner_->NeedLayout();
}

}  // namespace zuv::skin
