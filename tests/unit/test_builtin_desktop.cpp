// The headless backend's built-in desktop, painted shape by shape, against
// a plain painter that tests every shape at every pixel: the frames,
// dumps and replays of every run without a desktop file hold its pixels,
// so a faster painting must not move one of them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>

#include "platform/headless/images.h"

namespace murel {
namespace {

// ---- The plain painter ------------------------------------------------------

struct Rgb {
  int r, g, b;
};

// Interpolates with integers only, multiplying before dividing, so each channel is cut toward
// zero: from 236 to 40 at step 1 of 60 gives 236 - 196 / 60 = 233. A painter that rounds
// differently gives other pixels. `range` must not be zero.
Rgb mix(Rgb a, Rgb b, int t, int range) {
  return {a.r + (b.r - a.r) * t / range, a.g + (b.g - a.g) * t / range,
          a.b + (b.b - a.b) * t / range};
}

class Canvas {
 public:
  Canvas(int width, int height) : image_{width, height, {}} {
    image_.rgb.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3, 0);
  }

  // Does no bounds check, so callers must clip first, as shade does.
  Rgb get(int x, int y) const {
    const std::uint8_t* p = at(x, y);
    return {p[0], p[1], p[2]};
  }
  // Drops pixels outside the image, which lets fill take rectangles that reach past an edge.
  void set(int x, int y, Rgb c) {
    if (x < 0 || y < 0 || x >= image_.width || y >= image_.height) return;
    std::uint8_t* p = at(x, y);
    p[0] = static_cast<std::uint8_t>(std::clamp(c.r, 0, 255));
    p[1] = static_cast<std::uint8_t>(std::clamp(c.g, 0, 255));
    p[2] = static_cast<std::uint8_t>(std::clamp(c.b, 0, 255));
  }
  // A rectangle with corners rounded by `radius`.
  void fill(int x0, int y0, int w, int h, Rgb c, int radius = 0) {
    for (int y = y0; y < y0 + h; ++y) {
      for (int x = x0; x < x0 + w; ++x) {
        if (inside_rounded(x - x0, y - y0, w, h, radius)) set(x, y, c);
      }
    }
  }
  // Halves the brightness under a rectangle: the soft shadow of a window.
  void shade(int x0, int y0, int w, int h, int radius) {
    // The loops are clipped because get reads without a check. Each channel keeps three fifths, so
    // 200 becomes 120, and since every pixel is visited once, it is darkened once per call.
    for (int y = std::max(y0, 0); y < std::min(y0 + h, image_.height); ++y) {
      for (int x = std::max(x0, 0); x < std::min(x0 + w, image_.width); ++x) {
        if (!inside_rounded(x - x0, y - y0, w, h, radius)) continue;
        const Rgb c = get(x, y);
        set(x, y, {c.r * 3 / 5, c.g * 3 / 5, c.b * 3 / 5});
      }
    }
  }
  // Moves the pixels out, so this must be the last use of the canvas.
  RgbImage take() { return std::move(image_); }
  int width() const { return image_.width; }
  int height() const { return image_.height; }

 private:
  // Takes coordinates relative to the rectangle. cx and cy are the distances into a corner zone,
  // from 1 to r, or 0 between the zones. With r = 5, pixel (1, 2) gives 16 + 9 = 25 and is inside,
  // while (0, 4) gives 25 + 1 and is outside. With r = 0 both are 0 and the whole rectangle
  // passes.
  static bool inside_rounded(int x, int y, int w, int h, int r) {
    const int cx = x < r ? r - x : x >= w - r ? x - (w - r - 1) : 0;
    const int cy = y < r ? r - y : y >= h - r ? y - (h - r - 1) : 0;
    return cx * cx + cy * cy <= r * r;
  }
  std::uint8_t* at(int x, int y) {
    return image_.rgb.data() + (static_cast<std::size_t>(y) * image_.width + x) * 3;
  }
  const std::uint8_t* at(int x, int y) const {
    return image_.rgb.data() + (static_cast<std::size_t>(y) * image_.width + x) * 3;
  }
  RgbImage image_;
};

// Evening sky, sun and three ranges of hills.
void paint_landscape(Canvas& c) {
  const int horizon = 700;
  const Rgb top{18, 32, 74}, low{236, 140, 96}, ground{40, 34, 52};
  const int sun_x = 1100, sun_y = 330, sun_r = 84, halo_r = 170;
  struct Range {
    int base, period, amplitude, offset;
    Rgb colour;
  };
  // The ranges are painted in this order, so a later one covers those before it wherever they
  // overlap.
  const Range ranges[] = {{660, 420, 90, 130, {112, 78, 124}},
                          {745, 300, 110, 40, {66, 52, 98}},
                          {860, 520, 140, 300, {34, 34, 62}}};
  for (int y = 0; y < c.height(); ++y) {
    for (int x = 0; x < c.width(); ++x) {
      // Below row 760 the second mix runs past its range, and the next line replaces the result
      // with plain ground.
      Rgb px = y < horizon ? mix(top, low, y, horizon) : mix(low, ground, y - horizon, 60);
      if (y >= horizon + 60) px = ground;
      const int dx = x - sun_x, dy = y - sun_y, d2 = dx * dx + dy * dy;
      if (d2 <= sun_r * sun_r) {
        px = mix({255, 236, 170}, {255, 190, 120}, dy + sun_r, 2 * sun_r);
      } else if (d2 <= halo_r * halo_r) {
        // The glow fades with the squared distance: no square roots needed.
        const int t = halo_r * halo_r - d2, range = halo_r * halo_r - sun_r * sun_r;
        // At the halo's rim t is 0 and the sky is unchanged; beside the sun t nears the range of
        // 21844, and the glow takes three fifths of the mix.
        px = mix(px, {255, 200, 140}, t * 3 / 5, range);
      }
      for (const Range& r : ranges) {
        const int t = (x + r.offset) % r.period;
        // A row of parabolic arches, zero at both ends of a period and `amplitude` high in the
        // middle. For the first range at t = 210: 90 * 4 * 210 / 420 = 180, then 180 * 210 / 420 =
        // 90, so the crest is at row 570. Each division truncates, so the order of the factors
        // matters to the pixels.
        const int height = r.amplitude * 4 * t / r.period * (r.period - t) / r.period;
        // The colour starts pure at the ridge and moves toward the ground, stopping halfway from
        // 200 rows down.
        if (y >= r.base - height)
          px = mix(r.colour, ground, std::min(y - (r.base - height), 200), 400);
      }
      c.set(x, y, px);
    }
  }
}

// A window with a title bar, its three buttons and a drop shadow.
void paint_window(Canvas& c, int x, int y, int w, int h, Rgb title_from, Rgb title_to) {
  // The shadow has to come first: the window then covers all of it but the strips at the right and
  // bottom.
  c.shade(x + 8, y + 10, w, h, 6);
  c.fill(x, y, w, h, {70, 72, 84}, 5);
  c.fill(x + 1, y + 1, w - 2, h - 2, {238, 238, 234}, 4);
  // One-row strips with square ends, so they also fill the pixels that the panel's rounded top
  // corners left out. The last strip is at 25 of 26, just short of title_to.
  for (int i = 0; i < 26; ++i) c.fill(x + 1, y + 1 + i, w - 2, 1, mix(title_from, title_to, i, 26));
  for (int i = 0; i < 3; ++i) {
    const Rgb button = i == 0 ? Rgb{226, 86, 72} : i == 1 ? Rgb{236, 190, 70} : Rgb{96, 190, 90};
    c.fill(x + w - 24 - 22 * i, y + 6, 14, 14, button, 7);
  }
  c.fill(x + 10, y + 9, w / 3, 8, {240, 244, 255}, 3);  // the title text
}

// Lines of "text" of lengths that vary like prose.
void paint_text(Canvas& c, int x, int y, int w, int lines) {
  for (int i = 0; i < lines; ++i) {
    const int length = w * (55 + (i * 37 + 11) % 45) / 100;
    c.fill(x, y + 18 * i, i % 7 == 6 ? length / 3 : length, 7, {150, 152, 160}, 3);
  }
}

void paint_chart(Canvas& c, int x, int y, int w, int h) {
  c.fill(x, y, w, h, {250, 250, 248});
  for (int gy = y; gy < y + h; gy += 30) c.fill(x, gy, w, 1, {214, 216, 222});
  const Rgb colours[] = {{66, 133, 214}, {232, 120, 60}, {90, 178, 100}, {170, 92, 190}};
  // For a width of 440 a slot is 36 pixels and a bar 24; the 8 columns left over stay empty at the
  // right.
  const int bars = 12, slot = w / bars;
  for (int i = 0; i < bars; ++i) {
    // Between 25 and 94 percent of the height: of 256 rows, bar 0 gets 42 percent, or 107, and bar
    // 1 gets 25 percent, or 64.
    const int bh = h * (25 + (i * 53 + 17) % 70) / 100;
    c.fill(x + i * slot + 6, y + h - bh, slot - 12, bh, colours[i % 4], 2);
  }
}

void paint_icons(Canvas& c) {
  const Rgb colours[] = {{80, 150, 230},  {240, 190, 70},  {110, 190, 120},
                         {220, 100, 110}, {160, 120, 210}, {90, 200, 200}};
  for (int i = 0; i < 6; ++i) {
    const int y = 24 + 100 * i;
    c.fill(32, y, 56, 56, {20, 24, 40}, 12);
    c.fill(34, y + 2, 52, 52, colours[i], 11);
    c.fill(46, y + 14, 28, 28, mix(colours[i], {255, 255, 255}, 2, 3), 6);
    c.fill(24, y + 64, 72, 8, {232, 232, 240}, 4);
  }
}

void paint_taskbar(Canvas& c) {
  const int top = c.height() - 40;
  c.fill(0, top, c.width(), 40, {28, 30, 40});
  c.fill(0, top, c.width(), 1, {88, 92, 110});
  c.fill(6, top + 6, 96, 28, {58, 142, 84}, 6);
  for (int i = 0; i < 3; ++i) c.fill(116 + 170 * i, top + 6, 160, 28, {52, 56, 72}, 4);
  c.fill(c.width() - 100, top + 6, 92, 28, {44, 46, 58}, 4);
}

// The order is part of the picture: the landscape writes every pixel, and the second window must
// follow the first and its text, because it covers the first one's lower right corner.
RgbImage plain_desktop() {
  Canvas c(1280, 1024);
  paint_landscape(c);
  paint_icons(c);
  paint_window(c, 180, 140, 560, 360, {38, 86, 196}, {92, 150, 232});
  paint_text(c, 204, 186, 500, 16);
  paint_window(c, 620, 420, 480, 320, {24, 128, 128}, {70, 190, 170});
  paint_chart(c, 640, 462, 440, 256);
  paint_taskbar(c);
  return c.take();
}

TEST(BuiltinDesktop, HoldsThePixelsOfThePlainPainter) {
  const RgbImage want = plain_desktop();
  const RgbImage got = headless::builtin_desktop();
  // The sizes are asserted first because std::mismatch reads as many bytes from `want` as `got`
  // holds.
  ASSERT_EQ(got.width, want.width);
  ASSERT_EQ(got.height, want.height);
  ASSERT_EQ(got.rgb.size(), want.rgb.size());
  const auto differs = std::mismatch(got.rgb.begin(), got.rgb.end(), want.rgb.begin());
  if (differs.first != got.rgb.end()) {
    // Three bytes make a pixel, so byte 3843 is pixel 1281, reported as x 1, y 1.
    const std::size_t pixel = static_cast<std::size_t>(differs.first - got.rgb.begin()) / 3;
    ADD_FAILURE() << "first different pixel at x " << pixel % 1280 << ", y " << pixel / 1280;
  }
}

}  // namespace
}  // namespace murel
