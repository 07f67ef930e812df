// Draws the installer's images and icons into a folder at build time, so
// that the artwork lives in the repository as code.
#include <cairo.h>
#include <pango/pangocairo.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr double kPi = 3.14159265358979323846;

// Splits a 0xRRGGBB value into channels from 0 to 1. For example, 0x336699 gives 0.2, 0.4 and 0.6.
void Rgb(cairo_t* cr, std::uint32_t rgb, double alpha = 1.0) {
  cairo_set_source_rgba(cr, ((rgb >> 16) & 0xFF) / 255.0, ((rgb >> 8) & 0xFF) / 255.0,
                        (rgb & 0xFF) / 255.0, alpha);
}

// Traces the four corner arcs clockwise from the top right, and cairo joins consecutive arcs with
// the straight edges. Starting a new sub-path stops a line being drawn from any current point to
// the first arc.
void RoundRect(cairo_t* cr, double x, double y, double w, double h, double r) {
  cairo_new_sub_path(cr);
  cairo_arc(cr, x + w - r, y + r, r, -kPi / 2, 0);
  cairo_arc(cr, x + w - r, y + h - r, r, 0, kPi / 2);
  cairo_arc(cr, x + r, y + h - r, r, kPi / 2, kPi);
  cairo_arc(cr, x + r, y + r, r, kPi, 3 * kPi / 2);
  cairo_close_path(cr);
}

// Centres the text on (cx, cy) by measuring the laid-out pixel size first. px is an absolute pixel
// size, scaled by PANGO_SCALE into Pango units. The text takes the cairo source that is current
// when this is called.
void Text(cairo_t* cr, const char* text, double px, bool bold, double cx, double cy) {
  PangoLayout* layout = pango_cairo_create_layout(cr);
  PangoFontDescription* font = pango_font_description_new();
  pango_font_description_set_family(font, "Microsoft YaHei,WenQuanYi Micro Hei,sans-serif");
  pango_font_description_set_absolute_size(font, px * PANGO_SCALE);
  pango_font_description_set_weight(font, bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
  pango_layout_set_font_description(layout, font);
  pango_font_description_free(font);
  pango_layout_set_text(layout, text, -1);
  int w = 0;
  int h = 0;
  pango_layout_get_pixel_size(layout, &w, &h);
  cairo_move_to(cr, cx - w / 2.0, cy - h / 2.0);
  pango_cairo_show_layout(cr, layout);
  g_object_unref(layout);
}

// Each surface starts fully transparent, so anything left undrawn stays clear in the PNG.
cairo_surface_t* NewSurface(int w, int h, cairo_t** cr) {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  *cr = cairo_create(s);
  cairo_set_antialias(*cr, CAIRO_ANTIALIAS_BEST);
  return s;
}

// Destroys both the context and the surface whatever the outcome, so the caller must not use
// either one afterwards.
bool Save(cairo_surface_t* s, cairo_t* cr, const std::string& path) {
  cairo_destroy(cr);
  bool ok = cairo_surface_write_to_png(s, path.c_str()) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(s);
  if (!ok) std::fprintf(stderr, "cannot write %s\n", path.c_str());
  return ok;
}

// Serves as the write callback for cairo's PNG stream, appending each chunk to the vector passed
// as closure.
cairo_status_t Append(void* closure, const unsigned char* data, unsigned int length) {
  static_cast<std::vector<unsigned char>*>(closure)->insert(
      static_cast<std::vector<unsigned char>*>(closure)->end(), data, data + length);
  return CAIRO_STATUS_SUCCESS;
}

// The product mark: a rounded tile with a gradient and a bold "Z".
void DrawAppMark(cairo_t* cr, double size) {
  // At size 256, the corner radius is 56.32, the Z's margin is 71.68 and its stroke width is
  // 33.28.
  double r = size * 0.22;
  RoundRect(cr, 0, 0, size, size, r);
  cairo_pattern_t* g = cairo_pattern_create_linear(0, 0, size, size);
  cairo_pattern_add_color_stop_rgb(g, 0, 0x4E / 255.0, 0x6E / 255.0, 0xF2 / 255.0);
  cairo_pattern_add_color_stop_rgb(g, 1, 0x2B / 255.0, 0xB6 / 255.0, 0x8C / 255.0);
  cairo_set_source(cr, g);
  cairo_fill(cr);
  cairo_pattern_destroy(g);
  // A soft highlight across the upper half.
  RoundRect(cr, 0, 0, size, size, r);
  // Clipping to the tile keeps the large circle, centred above the tile, from painting outside the
  // rounded corners.
  cairo_clip(cr);
  cairo_arc(cr, size * 0.2, -size * 0.3, size * 0.95, 0, 2 * kPi);
  cairo_set_source_rgba(cr, 1, 1, 1, 0.12);
  cairo_fill(cr);
  cairo_reset_clip(cr);
  double m = size * 0.28;
  double w = size * 0.13;
  cairo_set_line_width(cr, w);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  // The top bar, diagonal and bottom bar form one path, so the round joins connect them in a
  // single stroke.
  cairo_move_to(cr, m, m);
  cairo_line_to(cr, size - m, m);
  cairo_line_to(cr, m, size - m);
  cairo_line_to(cr, size - m, size - m);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_stroke(cr);
}

void DrawOrb(cairo_t* cr, double size) {
  // The gradient runs from a small light circle, off-centre toward the upper left, out to the full
  // half-size circle.
  cairo_pattern_t* g = cairo_pattern_create_radial(size * 0.35, size * 0.3, size * 0.05, size * 0.5,
                                                   size * 0.5, size * 0.5);
  cairo_pattern_add_color_stop_rgb(g, 0, 0.55, 0.85, 1.0);
  cairo_pattern_add_color_stop_rgb(g, 1, 0.10, 0.35, 0.80);
  cairo_arc(cr, size / 2, size / 2, size * 0.47, 0, 2 * kPi);
  cairo_set_source(cr, g);
  cairo_fill(cr);
  cairo_pattern_destroy(g);
  cairo_arc(cr, size / 2, size / 2, size * 0.18, 0, 2 * kPi);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_fill(cr);
}

// Renders at the given size and returns the PNG bytes held in memory, ready for SaveIco to pack
// into an icon file.
std::vector<unsigned char> Png(void (*draw)(cairo_t*, double), int size) {
  cairo_t* cr = nullptr;
  cairo_surface_t* s = NewSurface(size, size, &cr);
  draw(cr, size);
  cairo_destroy(cr);
  std::vector<unsigned char> bytes;
  cairo_surface_write_to_png_stream(s, Append, &bytes);
  cairo_surface_destroy(s);
  return bytes;
}

// Stores values little-endian, as the ICO format does; Put32 writes the low half first.
void Put16(std::vector<unsigned char>* out, unsigned v) {
  out->push_back(v & 0xFF);
  out->push_back((v >> 8) & 0xFF);
}
void Put32(std::vector<unsigned char>* out, std::uint32_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}

// An icon file whose images are stored as PNG, largest first.
bool SaveIco(void (*draw)(cairo_t*, double), const std::vector<int>& sizes,
             const std::string& path) {
  std::vector<std::vector<unsigned char>> images;
  images.reserve(sizes.size());
  for (int size : sizes) images.push_back(Png(draw, size));
  std::vector<unsigned char> out;
  // The ICO header holds a reserved 0, type 1 for an icon, and then the image count.
  Put16(&out, 0);
  Put16(&out, 1);
  Put16(&out, static_cast<unsigned>(sizes.size()));
  // Image data starts after the 6-byte header and one 16-byte directory entry per image. With four
  // sizes, the first PNG begins at offset 70.
  std::uint32_t offset = 6 + 16 * static_cast<std::uint32_t>(sizes.size());
  for (size_t i = 0; i < sizes.size(); ++i) {
    // Width and height take one byte each, where 0 stands for 256.
    out.push_back(sizes[i] >= 256 ? 0 : static_cast<unsigned char>(sizes[i]));
    out.push_back(sizes[i] >= 256 ? 0 : static_cast<unsigned char>(sizes[i]));
    // Next come the colour count and a reserved byte, both 0, then 1 plane and 32 bits per pixel.
    out.push_back(0);
    out.push_back(0);
    Put16(&out, 1);
    Put16(&out, 32);
    Put32(&out, static_cast<std::uint32_t>(images[i].size()));
    Put32(&out, offset);
    offset += static_cast<std::uint32_t>(images[i].size());
  }
  for (const auto& image : images) out.insert(out.end(), image.begin(), image.end());
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  bool ok = std::fwrite(out.data(), 1, out.size(), f) == out.size();
  // The close result is checked too, because buffered data may only fail to write when fclose
  // flushes it.
  return std::fclose(f) == 0 && ok;
}

bool Background(const std::string& dir) {
  cairo_t* cr = nullptr;
  cairo_surface_t* s = NewSurface(640, 460, &cr);
  cairo_pattern_t* g = cairo_pattern_create_linear(0, 0, 0, 460);
  cairo_pattern_add_color_stop_rgb(g, 0, 1, 1, 1);
  cairo_pattern_add_color_stop_rgb(g, 1, 0xEB / 255.0, 0xF0 / 255.0, 0xFA / 255.0);
  cairo_set_source(cr, g);
  cairo_paint(cr);
  cairo_pattern_destroy(g);
  // A faint glow centred at (320, 150) is painted over the vertical gradient and fades to
  // transparent at radius 220.
  cairo_pattern_t* glow = cairo_pattern_create_radial(320, 150, 10, 320, 150, 220);
  cairo_pattern_add_color_stop_rgba(glow, 0, 0x4E / 255.0, 0x6E / 255.0, 0xF2 / 255.0, 0.10);
  cairo_pattern_add_color_stop_rgba(glow, 1, 0x4E / 255.0, 0x6E / 255.0, 0xF2 / 255.0, 0.0);
  cairo_set_source(cr, glow);
  cairo_paint(cr);
  cairo_pattern_destroy(glow);
  return Save(s, cr, dir + "/background.png");
}

bool AppIcon(const std::string& dir, const std::string& name, int size) {
  cairo_t* cr = nullptr;
  cairo_surface_t* s = NewSurface(size, size, &cr);
  DrawAppMark(cr, size);
  return Save(s, cr, dir + "/" + name);
}

bool InstallButton(const std::string& dir) {
  cairo_t* cr = nullptr;
  cairo_surface_t* s = NewSurface(208, 64, &cr);
  RoundRect(cr, 0, 0, 208, 64, 12);
  Rgb(cr, 0x4E6EF2);
  cairo_fill(cr);
  cairo_set_source_rgb(cr, 1, 1, 1);
  // The label is drawn in the white source set just before, centred on the 208 by 64 button.
  Text(cr, "立即安装", 28, true, 104, 32);
  return Save(s, cr, dir + "/install.png");
}

bool CustomOption(const std::string& dir) {
  cairo_t* cr = nullptr;
  cairo_surface_t* s = NewSurface(152, 32, &cr);
  Rgb(cr, 0x666666);
  Text(cr, "自定义选项", 24, false, 66, 16);
  cairo_set_line_width(cr, 2.5);
  // A small chevron to the right of the label, drawn in the same grey as the text.
  cairo_move_to(cr, 134, 11);
  cairo_line_to(cr, 140, 17);
  cairo_line_to(cr, 134, 23);
  cairo_stroke(cr);
  return Save(s, cr, dir + "/custom_option.png");
}

bool FileIcon(const std::string& dir) {
  cairo_t* cr = nullptr;
  cairo_surface_t* s = NewSurface(48, 48, &cr);
  cairo_set_line_width(cr, 3);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  cairo_move_to(cr, 6, 12);
  cairo_line_to(cr, 18, 12);
  cairo_line_to(cr, 22, 16);
  cairo_line_to(cr, 42, 16);
  cairo_line_to(cr, 42, 38);
  cairo_line_to(cr, 6, 38);
  cairo_close_path(cr);
  Rgb(cr, 0x4E6EF2, 0.15);
  cairo_fill_preserve(cr);
  Rgb(cr, 0x4E6EF2);
  cairo_stroke(cr);
  return Save(s, cr, dir + "/file_icon.png");
}

bool TitleGlyph(const std::string& dir, const std::string& name, bool cross) {
  cairo_t* cr = nullptr;
  cairo_surface_t* s = NewSurface(40, 40, &cr);
  Rgb(cr, 0x555555);
  cairo_set_line_width(cr, 1.5);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  // The cross spans 14.5 to 25.5 on both axes of the 40-pixel square, while the minus is one
  // horizontal line.
  if (cross) {
    cairo_move_to(cr, 14.5, 14.5);
    cairo_line_to(cr, 25.5, 25.5);
    cairo_move_to(cr, 25.5, 14.5);
    cairo_line_to(cr, 14.5, 25.5);
  } else {
    cairo_move_to(cr, 14, 20.5);
    cairo_line_to(cr, 26, 20.5);
  }
  cairo_stroke(cr);
  return Save(s, cr, dir + "/" + name);
}

}  // namespace

int main(int argc, char** argv) {
  // Exit code 2 means a usage error, and 1 means an image failed. The && chain stops at the first
  // failure, so later files are not written.
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTPUT_FOLDER\n", argv[0]);
    return 2;
  }
  std::string dir = argv[1];
  // The ICO size lists run largest first, and SaveIco writes the images in the order given.
  bool ok = Background(dir) && AppIcon(dir, "app_icon.png", 256) &&
            AppIcon(dir, "window_icon.png", 64) && InstallButton(dir) && CustomOption(dir) &&
            FileIcon(dir) && TitleGlyph(dir, "close_icon.png", true) &&
            TitleGlyph(dir, "min_icon.png", false) &&
            SaveIco(DrawAppMark, {256, 48, 32, 16}, dir + "/zuv.marlet.ico") &&
            SaveIco(DrawOrb, {256, 48, 32, 16}, dir + "/chrome.ico");
  return ok ? 0 : 1;
}
