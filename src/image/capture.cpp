/*
 * Converts pictures between top-down R, G, B rows and the bottom-up raw rows of a screen capture,
 * one function for each direction. Both mirror the row index, unpack or pack 16-bit pixels as
 * words, low byte first, and treat other depths as B, G, R bytes. The sizes are taken as given, so
 * the buffers must match them.
 */
#include "image/image.h"

namespace murel {

void write_capture_layout(const RgbImage& image, int bits, std::uint8_t* out) {
  const int bytes = bits / 8;
  for (int row = 0; row < image.height; ++row) {
    // Output row 0 takes the last picture row: at height 480 it reads row 479.
    const std::uint8_t* src =
        image.rgb.data() + static_cast<std::size_t>(image.height - 1 - row) * image.width * 3;
    std::uint8_t* dst = out + static_cast<std::size_t>(row) * image.width * bytes;
    for (int x = 0; x < image.width; ++x, src += 3, dst += bytes) {
      if (bits == 16) {
        // For example, 255, 128, 8 becomes 31, 16, 1, packed as 0x7E01 and stored as 01 7E.
        const unsigned word = (src[0] >> 3u) << 10 | (src[1] >> 3u) << 5 | (src[2] >> 3u);
        dst[0] = static_cast<std::uint8_t>(word);
        dst[1] = static_cast<std::uint8_t>(word >> 8);
      } else {
        dst[0] = src[2];
        dst[1] = src[1];
        dst[2] = src[0];
        if (bytes == 4) dst[3] = 0;
      }
    }
  }
}

RgbImage read_capture_layout(const std::uint8_t* raw, int width, int height, int bits) {
  RgbImage image{width, height,
                 std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height * 3)};
  const int bytes = bits / 8;
  for (int y = 0; y < height; ++y) {
    const std::uint8_t* src = raw + static_cast<std::size_t>(height - 1 - y) * width * bytes;
    std::uint8_t* out = image.rgb.data() + static_cast<std::size_t>(y) * width * 3;
    for (int x = 0; x < width; ++x, src += bytes, out += 3) {
      if (bits == 16) {
        const unsigned w = src[0] | src[1] << 8;
        const unsigned r = (w >> 10) & 31, g = (w >> 5) & 31, b = w & 31;
        // Repeating the top bits spreads 0 to 31 over 0 to 255: 31 gives 255, and 16 gives 132,
        // which shifts back to 16.
        out[0] = static_cast<std::uint8_t>(r << 3 | r >> 2);
        out[1] = static_cast<std::uint8_t>(g << 3 | g >> 2);
        out[2] = static_cast<std::uint8_t>(b << 3 | b >> 2);
      } else {
        out[0] = src[2];
        out[1] = src[1];
        out[2] = src[0];
      }
    }
  }
  return image;
}

}  // namespace murel
