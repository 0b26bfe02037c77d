// Text through FreeType: one face at a time, glyphs placed on whole pixels
// with the font's hinting, optionally grown by a round outline.
#pragma once

#include <string>

#include "common/image.h"

namespace murel::tools {

struct InkBox {
  int x0, y0, x1, y1;  // x1, y1 exclusive; empty when x1 <= x0
};

class FontFace {
 public:
  explicit FontFace(const std::string& path);
  ~FontFace();
  FontFace(const FontFace&) = delete;
  FontFace& operator=(const FontFace&) = delete;

  // Pixel size of the em square, horizontally and vertically.
  void set_size(int width_px, int height_px);
  // Hinting on (the default) or off; off keeps the outlines' own shapes.
  void set_hinting(bool on) { hinting_ = on; }

  // Whole-pixel advance of the text, plus `tracking` between characters.
  int advance(const std::string& text, int tracking = 0) const;
  // Draws the text into channel 0 of `cov` as coverage (union with what is
  // there), pen starting at x on the baseline y. outline > 0 grows every
  // glyph by that many pixels.
  void draw(Canvas& cov, const std::string& text, int x, int baseline, double outline = 0,
            int tracking = 0) const;
  // The box covered by the ink of draw() with the same arguments.
  InkBox ink(const std::string& text, int x, int baseline, double outline = 0,
             int tracking = 0) const;

  int ascender_px() const;  // from the size metrics, rounded
  int descender_px() const;

 private:
  struct Impl;
  Impl* impl_;
  bool hinting_ = true;
};

}  // namespace murel::tools
