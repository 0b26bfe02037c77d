/*
 * Measures and draws strings with FreeType. Advance, draw and ink share the walk template, which
 * moves the pen and hands each rendered glyph to a callback, so measured and drawn positions agree
 * for the same arguments. The size belongs to the shared face, so set_size must come before any
 * measuring or drawing and affects all later calls.
 */
#include "common/text.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_GLYPH_H
#include FT_STROKER_H

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace murel::tools {

struct FontFace::Impl {
  FT_Library lib = nullptr;
  FT_Face face = nullptr;
  FT_Stroker stroker = nullptr;
};

FontFace::FontFace(const std::string& path) : impl_(new Impl) {
  // FreeType returns 0 for success, and the || stops at the first failure, so the face and stroker
  // are only created once the library exists.
  if (FT_Init_FreeType(&impl_->lib) || FT_New_Face(impl_->lib, path.c_str(), 0, &impl_->face) ||
      FT_Stroker_New(impl_->lib, &impl_->stroker)) {
    throw std::runtime_error("cannot open font " + path);
  }
}

FontFace::~FontFace() {
  // The stroker and face belong to the library, so it goes last.
  FT_Stroker_Done(impl_->stroker);
  FT_Done_Face(impl_->face);
  FT_Done_FreeType(impl_->lib);
  delete impl_;
}

void FontFace::set_size(int width_px, int height_px) {
  if (FT_Set_Pixel_Sizes(impl_->face, static_cast<FT_UInt>(width_px),
                         static_cast<FT_UInt>(height_px)))
    throw std::runtime_error("cannot set font size");
}

int FontFace::ascender_px() const {
  // Metrics are in 1/64 pixel; adding 32 rounds to nearest, so 800 (12.5 pixels) gives 13.
  return static_cast<int>((impl_->face->size->metrics.ascender + 32) >> 6);
}
int FontFace::descender_px() const {
  // The descender is normally negative, and division truncates towards zero, so subtracting 32
  // rounds to nearest: -200 gives -232 / 64 = -3. A shift would round down to -4.
  return static_cast<int>((impl_->face->size->metrics.descender - 32) / 64);
}

namespace {

// Calls fn(bitmap, left, top) for every glyph of the text, pen on whole pixels.
template <typename Fn>
int walk(FT_Face face, FT_Stroker stroker, bool hinting, const std::string& text, int x,
         int baseline, double outline, int tracking, bool render, Fn&& fn) {
  int pen = x;
  const FT_Int32 flags = hinting ? FT_LOAD_DEFAULT : FT_LOAD_NO_HINTING;
  // Each byte is one character code, so UTF-8 sequences are not decoded; unsigned char keeps codes
  // above 127 from turning negative.
  for (unsigned char ch : text) {
    // Embedded bitmaps are refused because the stroker needs outlines.
    if (FT_Load_Char(face, ch, flags | FT_LOAD_NO_BITMAP))
      throw std::runtime_error("glyph missing");
    const int adv = static_cast<int>((face->glyph->advance.x + 32) >> 6);
    if (render) {
      FT_Glyph glyph;
      if (FT_Get_Glyph(face->glyph, &glyph)) throw std::runtime_error("FT_Get_Glyph");
      if (outline > 0) {
        // The radius is in 1/64 pixel, so 1.5 becomes 96. The outer border then replaces the
        // glyph, which renders as a filled shape grown by that radius.
        FT_Stroker_Set(stroker, static_cast<FT_Fixed>(std::lround(outline * 64)),
                       FT_STROKER_LINECAP_ROUND, FT_STROKER_LINEJOIN_ROUND, 0);
        FT_Glyph_StrokeBorder(&glyph, stroker, 0, 1);
      }
      FT_Glyph_To_Bitmap(&glyph, FT_RENDER_MODE_NORMAL, nullptr, 1);
      auto* bg = reinterpret_cast<FT_BitmapGlyph>(glyph);
      // FreeType measures `top` upwards from the baseline while canvas y grows downwards, hence
      // the subtraction. The bitmap is freed right after the call, so fn must not keep it.
      fn(bg->bitmap, pen + bg->left, baseline - bg->top);
      FT_Done_Glyph(glyph);
    }
    pen += adv + tracking;
  }
  // Tracking belongs between glyphs, so the last one is taken off: advances 7 and 8 with tracking
  // 2 give 17.
  return pen - tracking - x;
}

}  // namespace

int FontFace::advance(const std::string& text, int tracking) const {
  return walk(impl_->face, impl_->stroker, hinting_, text, 0, 0, 0, tracking, false,
              [](const FT_Bitmap&, int, int) {});
}

void FontFace::draw(Canvas& cov, const std::string& text, int x, int baseline, double outline,
                    int tracking) const {
  walk(impl_->face, impl_->stroker, hinting_, text, x, baseline, outline, tracking, true,
       [&](const FT_Bitmap& bm, int left, int top) {
         for (unsigned r = 0; r < bm.rows; ++r)
           for (unsigned c = 0; c < bm.width; ++c) {
             const int px = left + static_cast<int>(c), py = top + static_cast<int>(r);
             if (px < 0 || py < 0 || px >= cov.w || py >= cov.h) continue;
             const float v = bm.buffer[r * bm.pitch + c] / 255.0f;
             // Taking the maximum keeps coverage within 1 where neighbouring glyphs or their
             // outlines overlap, and keeps what the canvas already held.
             cov.at(px, py) = std::max(cov.at(px, py), v);
           }
       });
}

InkBox FontFace::ink(const std::string& text, int x, int baseline, double outline,
                     int tracking) const {
  // Starts inverted so the first inked pixel sets all four sides. Text without ink, such as
  // spaces, returns it unchanged, with x0 > x1.
  InkBox box{1 << 20, 1 << 20, -(1 << 20), -(1 << 20)};
  walk(impl_->face, impl_->stroker, hinting_, text, x, baseline, outline, tracking, true,
       [&](const FT_Bitmap& bm, int left, int top) {
         for (unsigned r = 0; r < bm.rows; ++r)
           for (unsigned c = 0; c < bm.width; ++c) {
             if (!bm.buffer[r * bm.pitch + c]) continue;
             const int px = left + static_cast<int>(c), py = top + static_cast<int>(r);
             box.x0 = std::min(box.x0, px);
             box.y0 = std::min(box.y0, py);
             // The right and bottom sides are exclusive, so x1 - x0 is the width. Nothing is
             // clipped, and even the faintest pixel counts.
             box.x1 = std::max(box.x1, px + 1);
             box.y1 = std::max(box.y1, py + 1);
           }
       });
  return box;
}

}  // namespace murel::tools
