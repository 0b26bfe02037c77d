/*
 * Resizing cuts the input into one block per output pixel, with column spans worked out once and
 * row spans per output row, sums each block by channel and divides by its pixel count; the window
 * scale is separate integer arithmetic.
 */
#include "platform/sdl/photo.h"

#include <algorithm>
#include <vector>

namespace murel::sdl {

namespace {

// The input span [first, last) under output pixel i of n over a side of
// `size` input pixels: never empty.
void span(int i, int n, int size, int& first, int& last) {
  // Each span ends where the next begins, so a reduction skips and repeats nothing: 5 pixels into
  // 2 give [0,2) and [2,5).
  first = static_cast<int>(static_cast<std::int64_t>(i) * size / n);
  last = static_cast<int>(static_cast<std::int64_t>(i + 1) * size / n);
  // Enlarging 2 pixels to 4, i = 0 gives 0 and 0; without this the mean would divide by zero.
  last = std::max(last, first + 1);
}

}  // namespace

RgbImage resize_box(const RgbImage& in, int width, int height) {
  if (in.width == width && in.height == height) return in;
  RgbImage out{width, height,
               std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height * 3)};
  // An empty input yields an all-zero picture, since spans would still name a pixel to read.
  if (in.width < 1 || in.height < 1) return out;
  std::vector<int> x_first(width), x_last(width);
  for (int x = 0; x < width; ++x) span(x, width, in.width, x_first[x], x_last[x]);
  std::vector<std::uint32_t> sums(static_cast<std::size_t>(width) * 3);
  for (int y = 0; y < height; ++y) {
    int y0 = 0, y1 = 0;
    span(y, height, in.height, y0, y1);
    std::fill(sums.begin(), sums.end(), 0u);
    for (int sy = y0; sy < y1; ++sy) {
      const std::uint8_t* row = in.rgb.data() + static_cast<std::size_t>(sy) * in.width * 3;
      for (int x = 0; x < width; ++x) {
        std::uint32_t* s = &sums[static_cast<std::size_t>(x) * 3];
        for (int sx = x_first[x]; sx < x_last[x]; ++sx) {
          s[0] += row[sx * 3];
          s[1] += row[sx * 3 + 1];
          s[2] += row[sx * 3 + 2];
        }
      }
    }
    std::uint8_t* o = out.rgb.data() + static_cast<std::size_t>(y) * width * 3;
    for (int x = 0; x < width; ++x) {
      const auto n = static_cast<std::uint32_t>((x_last[x] - x_first[x]) * (y1 - y0));
      for (int c = 0; c < 3; ++c) {
        // Adding n / 2 rounds to nearest: a sum of 7 over 4 pixels gives 2, not 1.
        o[x * 3 + c] =
            static_cast<std::uint8_t>((sums[static_cast<std::size_t>(x) * 3 + c] + n / 2) / n);
      }
    }
  }
  return out;
}

int automatic_scale(int desktop_width, int desktop_height) {
  // The tighter side decides: 3840 x 2160 gives min(3, 2) = 2.
  const int s = std::min(desktop_width / 2 / 640, desktop_height / 2 / 480);
  return std::clamp(s, 1, 8);
}

}  // namespace murel::sdl
