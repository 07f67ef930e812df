/*
 * Implements the skin's painting interface on top of GDI+ for one borrowed Graphics object. Skin
 * colours and rectangles are converted to GDI+ types, and Save/Restore map onto the Graphics state
 * stack so that nested clips unwind in order. Images come from a per-window cache that reads each
 * file fully into memory before decoding it. Text is drawn on a single line with the first
 * installed family from the skin's fallback list. The painter owns neither the Graphics nor the
 * cache, so both must outlive it.
 */
#include "setup/skin/win32/gdiplus_painter.h"
#include "setup/platform/win32/utf16_win32.h"

#include <shlwapi.h>

#include <algorithm>

#include "setup/skin/paint_resources.h"

namespace zuv::skin {

using platform::Widen;

namespace {

// The packed value is 0xAARRGGBB, with alpha in the top byte; for example 0x80FF0000 gives alpha
// 128, red 255, green 0 and blue 0.
Gdiplus::Color ToColor(std::uint32_t argb) {
  return Gdiplus::Color(static_cast<BYTE>(argb >> 24), static_cast<BYTE>(argb >> 16),
                        static_cast<BYTE>(argb >> 8), static_cast<BYTE>(argb));
}

// GDI+ takes an origin and a size rather than the skin rectangle's edges.
Gdiplus::Rect ToRect(const Rect& rect) {
  return Gdiplus::Rect(rect.left, rect.top, rect.width(), rect.height());
}

// The first family of the skin's choice and its fallbacks that the system
// has; the generic sans-serif family otherwise.
std::unique_ptr<Gdiplus::FontFamily> FindFamily(const std::string& family) {
  // Candidates are tried in order. A family built from a name the system lacks still constructs,
  // but reports itself unavailable, so the test is on IsAvailable.
  for (const std::string& name : PaintResources::FamilyCandidates(family)) {
    auto candidate = std::make_unique<Gdiplus::FontFamily>(Widen(name).c_str());
    if (candidate->IsAvailable()) return candidate;
  }
  // GenericSansSerif hands back a family that GDI+ keeps, so it is cloned to give the caller one
  // it may delete like the others.
  return std::unique_ptr<Gdiplus::FontFamily>(Gdiplus::FontFamily::GenericSansSerif()->Clone());
}

}  // namespace

// rx and ry are the width and height of each corner arc's bounding box, not radii. A 100x40 rect
// with rx = ry = 10 puts the top-right arc in a 10x10 box at left + 90, which gives a 5-pixel
// corner.
void RoundedRectGdiplusPath(Gdiplus::GraphicsPath* path, const Rect& rect, int rx, int ry) {
  const int w = rect.width();
  const int h = rect.height();
  // Clamping keeps the arcs inside the rect; rx 150 on a 100-wide rect becomes 100, so the two
  // side arcs meet instead of crossing.
  const int ex = std::min(rx, w);
  const int ey = std::min(ry, h);
  if (ex <= 0 || ey <= 0) {
    path->AddRectangle(ToRect(rect));
    return;
  }
  // Arcs go clockwise from the top-right corner, starting at 270 degrees, which is straight up in
  // GDI+'s y-down angles. The path joins each arc to the next with a straight edge, and
  // CloseFigure adds the last edge.
  path->AddArc(rect.left + w - ex, rect.top, ex, ey, 270, 90);
  path->AddArc(rect.left + w - ex, rect.top + h - ey, ex, ey, 0, 90);
  path->AddArc(rect.left, rect.top + h - ey, ex, ey, 90, 90);
  path->AddArc(rect.left, rect.top, ex, ey, 180, 90);
  path->CloseFigure();
}

// Failures are cached as well. A missing, empty, oversized or undecodable file maps to null and is
// not read again for this cache.
Gdiplus::Bitmap* GdiplusImageCache::Get(const std::string& path) {
  auto it = images_.find(path);
  if (it != images_.end()) return it->second.get();
  // Read into memory first: a bitmap made from the file would keep it open
  // for the life of the window, and the finish step deletes these files
  // while the window still shows.
  std::unique_ptr<Gdiplus::Bitmap> image;
  HANDLE file = CreateFileW(Widen(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file != INVALID_HANDLE_VALUE) {
    LARGE_INTEGER size = {};
    std::string bytes;
    DWORD read = 0;
    // Files of zero bytes, and files of 64 MiB or more, are skipped. The cap also keeps the size
    // within the DWORD and UINT casts below.
    if (GetFileSizeEx(file, &size) && size.QuadPart > 0 && size.QuadPart < (64 << 20)) {
      bytes.resize(static_cast<std::size_t>(size.QuadPart));
      // A failed read sets the count to zero, and a short read leaves it below the buffer size;
      // the check below rejects both cases.
      if (!ReadFile(file, &bytes[0], static_cast<DWORD>(bytes.size()), &read, nullptr)) read = 0;
    }
    CloseHandle(file);
    // SHCreateMemStream copies the bytes into its own stream, so the local string may go out of
    // scope once the stream exists.
    IStream* stream = read == bytes.size() && read > 0
                          ? SHCreateMemStream(reinterpret_cast<const BYTE*>(bytes.data()),
                                              static_cast<UINT>(bytes.size()))
                          : nullptr;
    if (stream != nullptr) {
      image.reset(Gdiplus::Bitmap::FromStream(stream));
      stream->Release();  // the bitmap keeps its own reference
    }
  }
  // FromStream can return an object even when decoding failed; its status says so, and such an
  // image is dropped so callers get null.
  if (image && image->GetLastStatus() != Gdiplus::Ok) image.reset();
  Gdiplus::Bitmap* result = image.get();
  // A null entry is stored too, so that the failure is remembered.
  images_[path] = std::move(image);
  return result;
}

// Each Save pushes a Graphics state token, and Restore pops the most recent one, so clips set in
// between are undone in nesting order.
void GdiplusPainter::Save() {
  saved_.push_back(graphics_->Save());
}

void GdiplusPainter::Restore() {
  // An unmatched Restore does nothing.
  if (saved_.empty()) return;
  graphics_->Restore(saved_.back());
  saved_.pop_back();
}

// Each clip intersects with the one already in force, so nested clips can only narrow. A zero
// radius in either direction uses the plain rectangle.
void GdiplusPainter::Clip(const Rect& rect, int rx, int ry) {
  if (rx <= 0 || ry <= 0) {
    graphics_->SetClip(ToRect(rect), Gdiplus::CombineModeIntersect);
    return;
  }
  Gdiplus::GraphicsPath path;
  RoundedRectGdiplusPath(&path, rect, rx, ry);
  graphics_->SetClip(&path, Gdiplus::CombineModeIntersect);
}

void GdiplusPainter::Fill(const Rect& rect, std::uint32_t argb) {
  Gdiplus::SolidBrush brush(ToColor(argb));
  graphics_->FillRectangle(&brush, ToRect(rect));
}

void GdiplusPainter::DrawImage(const std::string& path, const Rect& rect, bool scale,
                               double alpha) {
  Gdiplus::Bitmap* image = images_->Get(path);
  // An unreadable image or an empty target rect draws nothing.
  if (image == nullptr || rect.width() <= 0 || rect.height() <= 0) return;
  const int iw = static_cast<int>(image->GetWidth());
  const int ih = static_cast<int>(image->GetHeight());
  Gdiplus::Rect target = ToRect(rect);
  // Unscaled images are centred in the rect. A 16x16 icon in a 40x30 rect at (100,50) lands at
  // (112,57); a larger image is cropped by the clip below.
  if (!scale) {
    // Whole pixels at the image's own size, so that small icons stay sharp.
    target = Gdiplus::Rect(rect.left + (rect.width() - iw) / 2, rect.top + (rect.height() - ih) / 2,
                           iw, ih);
  }
  Gdiplus::ImageAttributes attributes;
  // This is the identity matrix except for the alpha row. Each pixel's alpha is multiplied by
  // `alpha`, so 0.5 draws at half opacity and 1.0 leaves the image unchanged.
  Gdiplus::ColorMatrix matrix = {{{1, 0, 0, 0, 0},
                                  {0, 1, 0, 0, 0},
                                  {0, 0, 1, 0, 0},
                                  {0, 0, 0, static_cast<Gdiplus::REAL>(alpha), 0},
                                  {0, 0, 0, 0, 1}}};
  attributes.SetColorMatrix(&matrix);
  // Stretched images keep their edges: no half-transparent border from
  // sampling beyond them.
  attributes.SetWrapMode(Gdiplus::WrapModeTileFlipXY);
  // The mode is set before the Save below, so it stays in effect on the Graphics after the
  // Restore.
  graphics_->SetInterpolationMode(scale ? Gdiplus::InterpolationModeHighQualityBicubic
                                        : Gdiplus::InterpolationModeNearestNeighbor);
  // The clip to `rect` has its own Save/Restore. This crops an oversized unscaled image without
  // narrowing the caller's clip for later drawing.
  Gdiplus::GraphicsState state = graphics_->Save();
  graphics_->SetClip(ToRect(rect), Gdiplus::CombineModeIntersect);
  // The whole source image, in pixels, is mapped onto `target`; when scaling, it is stretched to
  // fill the rect.
  graphics_->DrawImage(image, target, 0, 0, iw, ih, Gdiplus::UnitPixel, &attributes);
  graphics_->Restore(state);
}

void GdiplusPainter::DrawText(const std::string& text, const Rect& rect, const FontSpec& font,
                              Align align, int line_height, std::uint32_t argb) {
  // The family is looked up again on every call. It is freed when the call returns, after
  // DrawString has used the font.
  std::unique_ptr<Gdiplus::FontFamily> family = FindFamily(font.family);
  Gdiplus::Font face(family.get(), static_cast<Gdiplus::REAL>(font.size_px),
                     font.bold ? Gdiplus::FontStyleBold : Gdiplus::FontStyleRegular,
                     Gdiplus::UnitPixel);
  Gdiplus::StringFormat format;
  format.SetAlignment(align == Align::kCenter  ? Gdiplus::StringAlignmentCenter
                      : align == Align::kRight ? Gdiplus::StringAlignmentFar
                                               : Gdiplus::StringAlignmentNear);
  // The text is centred vertically inside the layout box. NoWrap with ellipsis trimming keeps it
  // to one line, with a trailing ellipsis when it does not fit.
  format.SetLineAlignment(Gdiplus::StringAlignmentCenter);
  format.SetTrimming(Gdiplus::StringTrimmingEllipsisCharacter);
  format.SetFormatFlags(Gdiplus::StringFormatFlagsNoWrap);
  // A positive line height gives a box one line tall, capped at the rect height and centred in the
  // rect. For example, a 40-pixel rect with line_height 20 gives a 20-pixel box starting 10 pixels
  // down. Zero or a negative value uses the whole rect.
  const int box = line_height > 0 ? std::min(line_height, rect.height()) : rect.height();
  Gdiplus::RectF layout(static_cast<Gdiplus::REAL>(rect.left),
                        static_cast<Gdiplus::REAL>(rect.top + (rect.height() - box) / 2),
                        static_cast<Gdiplus::REAL>(rect.width()), static_cast<Gdiplus::REAL>(box));
  Gdiplus::SolidBrush brush(ToColor(argb));
  graphics_->SetTextRenderingHint(Gdiplus::TextRenderingHintAntiAliasGridFit);
  const std::wstring wide = Widen(text);
  graphics_->DrawString(wide.c_str(), static_cast<INT>(wide.size()), &face, layout, &format,
                        &brush);
}

}  // namespace zuv::skin
