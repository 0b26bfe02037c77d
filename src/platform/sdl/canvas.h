// A small painter over 0x00RRGGBB pixels for the windows the backend
// draws itself (the popup menu, the message boxes): filled rectangles,
// text in the menu face, a check mark. Everything is clipped to the
// picture.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/sdl/menu_font.h"

namespace murel::sdl {

class Canvas {
 public:
  Canvas(std::uint32_t* pixels, int pitch, int width, int height)
      : pixels_(pixels), pitch_(pitch), width_(width), height_(height) {}

  void fill(int x, int y, int w, int h, std::uint32_t colour) {
    const int x0 = std::max(x, 0), y0 = std::max(y, 0);
    const int x1 = std::min(x + w, width_), y1 = std::min(y + h, height_);
    for (int j = y0; j < y1; ++j) std::fill(row(j) + x0, row(j) + std::max(x0, x1), colour);
  }

  // Mixes `colour` over the pixel by `alpha` (0 to 255).
  void blend(int x, int y, std::uint32_t colour, int alpha) {
    if (x < 0 || y < 0 || x >= width_ || y >= height_ || alpha <= 0) return;
    std::uint32_t& p = row(y)[x];
    std::uint32_t out = 0;
    for (int shift = 0; shift <= 16; shift += 8) {
      const int under = static_cast<int>((p >> shift) & 0xFF);
      const int over = static_cast<int>((colour >> shift) & 0xFF);
      const int mixed = (over * alpha + under * (255 - alpha) + 127) / 255;
      out |= static_cast<std::uint32_t>(mixed) << shift;
    }
    p = out;
  }

  // Returns the pen position after the text.
  int text(int x, int baseline, const std::string& s, std::uint32_t colour) {
    for (char c : s) {
      const MenuGlyph& g = menu_glyph(c);
      const unsigned char* coverage = menu_font_coverage + g.offset;
      for (int j = 0; j < g.height; ++j) {
        for (int i = 0; i < g.width; ++i) {
          blend(x + g.left + i, baseline - g.top + j, colour, coverage[j * g.width + i]);
        }
      }
      x += g.advance;
    }
    return x;
  }

  // A tick of two strokes, two pixels thick, in a 24 x 22 cell.
  void check_mark(int x, int y, std::uint32_t colour) {
    auto stroke = [&](int x0, int y0, int x1, int y1) {
      const int steps = std::max(std::abs(x1 - x0), std::abs(y1 - y0));
      for (int s = 0; s <= steps; ++s) {
        const int px = x0 + (x1 - x0) * s / steps;
        const int py = y0 + (y1 - y0) * s / steps;
        fill(px, py, 1, 2, colour);
      }
    };
    stroke(x + 8, y + 10, x + 11, y + 13);
    stroke(x + 11, y + 13, x + 17, y + 7);
  }

 private:
  std::uint32_t* row(int y) { return pixels_ + static_cast<std::ptrdiff_t>(y) * pitch_; }

  std::uint32_t* pixels_;
  int pitch_, width_, height_;
};

}  // namespace murel::sdl
