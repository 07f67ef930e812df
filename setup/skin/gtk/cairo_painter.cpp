/*
 * Implements the painter on cairo, with pango for text and a per-window GdkPixbuf cache for
 * images. ARGB words are split into cairo's 0..1 channels, and clipping shares RoundedRectPath
 * with other rounded shapes. DrawImage saves and restores its own clip and transform, while Clip
 * narrows the context until the caller's Restore.
 */
#include "setup/skin/gtk/cairo_painter.h"

#include <gdk/gdk.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>

#include "setup/skin/paint_resources.h"

namespace zuv::skin {

// Red, green and blue come from bits 16, 8 and 0, alpha from 24; 0x80FF0000 gives red 1.0 at alpha
// 128/255.
void SetSourceArgb(cairo_t* cr, std::uint32_t argb) {
  cairo_set_source_rgba(cr, ((argb >> 16) & 0xFF) / 255.0, ((argb >> 8) & 0xFF) / 255.0,
                        (argb & 0xFF) / 255.0, ((argb >> 24) & 0xFF) / 255.0);
}

void RoundedRectPath(cairo_t* cr, const Rect& rect, int rx, int ry) {
  double w = rect.width();
  double h = rect.height();
  double x = rect.left;
  double y = rect.top;
  // Corner radii are half of rx and ry, capped at half the side: rx 16 on a 20-wide rect gives 8,
  // rx 30 gives 10.
  double a = std::min(rx / 2.0, w / 2.0);
  double b = std::min(ry / 2.0, h / 2.0);
  cairo_new_path(cr);
  // A non-positive radius on either axis gives a plain rectangle.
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
    // Restoring drops the scale but keeps the arc already on the path, so later segments use
    // normal units.
    cairo_restore(cr);
  };
  // Corners run clockwise from the top right; cairo joins each arc to the previous one with a
  // straight line, which forms the edges.
  corner(x + w - a, y + b, a, b, -M_PI / 2, 0);
  corner(x + w - a, y + h - b, a, b, 0, M_PI / 2);
  corner(x + a, y + h - b, a, b, M_PI / 2, M_PI);
  corner(x + a, y + b, a, b, M_PI, 3 * M_PI / 2);
  cairo_close_path(cr);
}

PixbufCache::~PixbufCache() {
  for (auto& entry : images_) {
    if (entry.second != nullptr) g_object_unref(entry.second);
  }
}

GdkPixbuf* PixbufCache::Get(const std::string& path) {
  auto it = images_.find(path);
  if (it != images_.end()) return it->second;
  // A failed load is cached as null too, so a missing file is tried only once.
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file(path.c_str(), nullptr);
  images_[path] = pixbuf;
  return pixbuf;
}

void CairoPainter::Save() {
  cairo_save(cr_);
}

void CairoPainter::Restore() {
  cairo_restore(cr_);
}

void CairoPainter::Clip(const Rect& rect, int rx, int ry) {
  RoundedRectPath(cr_, rect, rx, ry);
  cairo_clip(cr_);
}

void CairoPainter::Fill(const Rect& rect, std::uint32_t argb) {
  SetSourceArgb(cr_, argb);
  cairo_rectangle(cr_, rect.left, rect.top, rect.width(), rect.height());
  cairo_fill(cr_);
}

void CairoPainter::DrawImage(const std::string& path, const Rect& rect, bool scale, double alpha) {
  GdkPixbuf* pixbuf = images_->Get(path);
  if (pixbuf == nullptr || rect.width() <= 0 || rect.height() <= 0) return;
  int iw = gdk_pixbuf_get_width(pixbuf);
  int ih = gdk_pixbuf_get_height(pixbuf);
  cairo_save(cr_);
  cairo_rectangle(cr_, rect.left, rect.top, rect.width(), rect.height());
  // The clip keeps a centred image larger than the rect from spilling out.
  cairo_clip(cr_);
  if (scale) {
    cairo_translate(cr_, rect.left, rect.top);
    // Maps the image size onto the rect without keeping aspect: a 32x32 image in a 64x48 rect
    // scales by 2 and 1.5.
    cairo_scale(cr_, static_cast<double>(rect.width()) / iw,
                static_cast<double>(rect.height()) / ih);
    gdk_cairo_set_source_pixbuf(cr_, pixbuf, 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr_), CAIRO_FILTER_GOOD);
  } else {
    // Whole pixels, so that small icons stay sharp.
    int x = rect.left + (rect.width() - iw) / 2;
    // An image larger than the rect gets a negative offset and is cropped on both sides by the
    // clip.
    int y = rect.top + (rect.height() - ih) / 2;
    gdk_cairo_set_source_pixbuf(cr_, pixbuf, x, y);
  }
  // Alpha fades the image as a whole.
  cairo_paint_with_alpha(cr_, alpha);
  cairo_restore(cr_);
}

void CairoPainter::DrawText(const std::string& text, const Rect& rect, const FontSpec& font,
                            Align align, int line_height, std::uint32_t argb) {
  PangoLayout* layout = pango_cairo_create_layout(cr_);
  PangoFontDescription* desc = pango_font_description_new();
  std::string families = PaintResources::FamilyList(font.family);
  pango_font_description_set_family(desc, families.c_str());
  // size_px is an absolute pixel size, converted to pango units.
  pango_font_description_set_absolute_size(desc, font.size_px * PANGO_SCALE);
  pango_font_description_set_weight(desc, font.bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
  pango_layout_set_font_description(layout, desc);
  pango_font_description_free(desc);
  pango_layout_set_text(layout, text.c_str(), -1);
  // The width bound makes long text end in an ellipsis and gives alignment a box to align within.
  pango_layout_set_width(layout, rect.width() * PANGO_SCALE);
  pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_END);
  pango_layout_set_alignment(layout, align == Align::kCenter  ? PANGO_ALIGN_CENTER
                                     : align == Align::kRight ? PANGO_ALIGN_RIGHT
                                                              : PANGO_ALIGN_LEFT);
  int text_w = 0;
  int text_h = 0;
  pango_layout_get_pixel_size(layout, &text_w, &text_h);
  // Text is centred in a line box of line_height, capped at the rect height, itself centred in the
  // rect: height 40, line_height 20, text 14 gives y = top + 10 + 3.
  int box = line_height > 0 ? std::min(line_height, rect.height()) : rect.height();
  int y = rect.top + (rect.height() - box) / 2 + (box - text_h) / 2;
  SetSourceArgb(cr_, argb);
  cairo_move_to(cr_, rect.left, y);
  pango_cairo_show_layout(cr_, layout);
  g_object_unref(layout);
}

}  // namespace zuv::skin
