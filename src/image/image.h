// Pictures as the program writes them: 8-bit PNG files (the frames of a
// headless run, the desktop photographs of a recorded session, the
// generated assets) and the raw capture layout in which a backend hands
// out the desktop. No platform and no game here: the headless backend, the
// replays and the asset tools all link it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace murel {

// 8-bit R, G, B, rows top-down, no padding.
struct RgbImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgb;
};

// A PNG of `width` x `height` pixels of `channels` bytes each (1 grey,
// 2 grey and alpha, 3 RGB, 4 RGBA), rows top-down, no padding. The same
// pixels always give the same bytes: no time, no text chunks. False for a
// size or channel count that makes no PNG, or when memory runs out.
bool encode_png(int width, int height, int channels, const std::uint8_t* pixels,
                std::vector<std::uint8_t>& png);
// An RGB PNG of `image` written to `path` ("-" standard output).
// `owner_only`: the file is made readable and writable by its owner alone
// (mode 0600), also when it was there before.
bool write_png(const std::string& path, const RgbImage& image, bool owner_only = false);
// Bytes to a file, made or emptied first; "-" is standard output.
bool write_file(const std::string& path, const std::uint8_t* data, std::size_t size,
                bool owner_only = false);

// The capture layout of a screen of `bits` (16: 1:5:5:5 words, 24: B,G,R,
// 32: B,G,R,0), rows bottom-up, no padding; `out` holds
// width * height * bits / 8 bytes.
void write_capture_layout(const RgbImage& image, int bits, std::uint8_t* out);
// The picture a capture layout of `bits` holds: 5-bit channels widened to
// 8 bits by repeating their top bits, so that writing it back gives the
// same raw bytes.
RgbImage read_capture_layout(const std::uint8_t* raw, int width, int height, int bits);

}  // namespace murel
