// Small image types and the file formats the asset tools read and write:
// binary PGM and PAM, 8-bit indexed BMP, and PNG (through the program's
// own PNG writer, image/image.h). Every writer is deterministic: no
// timestamps, no text chunks.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace murel::tools {

// A float canvas of one or more channels, row-major.
struct Canvas {
  int w = 0, h = 0, channels = 1;
  std::vector<float> px;

  Canvas() = default;
  Canvas(int width, int height, int chans, float fill = 0.0f)
      : w(width),
        h(height),
        channels(chans),
        px(static_cast<size_t>(width) * height * chans, fill) {}
  float& at(int x, int y, int c = 0) { return px[(static_cast<size_t>(y) * w + x) * channels + c]; }
  float at(int x, int y, int c = 0) const {
    return px[(static_cast<size_t>(y) * w + x) * channels + c];
  }
};

// 8-bit images.
struct Image {
  int w = 0, h = 0, channels = 1;
  std::vector<std::uint8_t> px;

  Image() = default;
  Image(int width, int height, int chans, std::uint8_t fill = 0)
      : w(width),
        h(height),
        channels(chans),
        px(static_cast<size_t>(width) * height * chans, fill) {}
  std::uint8_t& at(int x, int y, int c = 0) {
    return px[(static_cast<size_t>(y) * w + x) * channels + c];
  }
  std::uint8_t at(int x, int y, int c = 0) const {
    return px[(static_cast<size_t>(y) * w + x) * channels + c];
  }
};

using Palette = std::array<std::uint8_t, 256 * 3>;

std::uint8_t to_byte(float v);  // rounds and clamps 0..255
Image to_image(const Canvas& c);

void write_file(const std::string& path, const std::vector<std::uint8_t>& bytes);
std::vector<std::uint8_t> read_file(const std::string& path);

void write_pgm(const std::string& path, const Image& gray);
Image read_pgm(const std::string& path);
void write_pam_rgba(const std::string& path, const Image& rgba);
void write_bmp8(const std::string& path, const Image& indices, const Palette& palette);
Image read_bmp8(const std::string& path, Palette& palette);
// Gray (1), gray+alpha (2), RGB (3) or RGBA (4) channels.
void write_png(const std::string& path, const Image& img);

}  // namespace murel::tools
