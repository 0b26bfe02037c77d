// The image library: PNG files that decode to the pixels given, and the
// capture layout both ways.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "../support/files.h"
#include "image/image.h"

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#include <stb/stb_image.h>

namespace murel {
namespace {

std::vector<std::uint8_t> pattern(std::size_t n) {
  std::vector<std::uint8_t> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<std::uint8_t>(i * 37 + (i >> 3) * 11);
  return v;
}

TEST(Png, DecodesToThePixelsGivenForEveryChannelCount) {
  for (int channels = 1; channels <= 4; ++channels) {
    const int w = 7, h = 5;  // rows that are no multiple of 4 bytes
    const std::vector<std::uint8_t> pixels = pattern(static_cast<std::size_t>(w) * h * channels);
    std::vector<std::uint8_t> png;
    ASSERT_TRUE(encode_png(w, h, channels, pixels.data(), png)) << channels;
    int dw = 0, dh = 0, dc = 0;
    stbi_uc* back =
        stbi_load_from_memory(png.data(), static_cast<int>(png.size()), &dw, &dh, &dc, 0);
    ASSERT_NE(back, nullptr) << channels;
    EXPECT_EQ(dw, w);
    EXPECT_EQ(dh, h);
    EXPECT_EQ(dc, channels);
    EXPECT_EQ(std::vector<std::uint8_t>(back, back + pixels.size()), pixels) << channels;
    stbi_image_free(back);
    // The asset check compares files byte for byte.
    std::vector<std::uint8_t> again;
    ASSERT_TRUE(encode_png(w, h, channels, pixels.data(), again));
    EXPECT_EQ(again, png);
  }
}

TEST(Png, RefusesWhatMakesNoPicture) {
  const std::vector<std::uint8_t> pixels(64, 1);
  const struct {
    int w, h, channels;
    const std::uint8_t* data;
  } cases[] = {{0, 4, 3, pixels.data()}, {4, 0, 3, pixels.data()}, {-1, 4, 3, pixels.data()},
               {4, 4, 0, pixels.data()}, {4, 4, 5, pixels.data()}, {4, 4, 3, nullptr}};
  for (const auto& c : cases) {
    std::vector<std::uint8_t> png = {1, 2, 3};
    EXPECT_FALSE(encode_png(c.w, c.h, c.channels, c.data, png)) << c.w << "x" << c.h;
    EXPECT_TRUE(png.empty());
  }
  murel_support::ScratchDir dir("murel-image");
  // A picture whose pixels do not fill it, and a path that cannot be made.
  EXPECT_FALSE(write_png((dir.dir() / "short.png").string(), RgbImage{4, 4, {1, 2, 3}}));
  EXPECT_FALSE(write_png((dir.dir() / "no" / "such.png").string(), RgbImage{1, 1, {1, 2, 3}}));
  EXPECT_TRUE(write_png((dir.dir() / "one.png").string(), RgbImage{1, 1, {1, 2, 3}}));
}

TEST(CaptureLayout, RowsAreBottomUpAndEveryDepthReadsBackToItsBytes) {
  // Two rows of one pixel: the first row in memory is the bottom one.
  const std::vector<std::uint8_t> raw32 = {1, 2, 3, 0, 4, 5, 6, 0};
  EXPECT_EQ(read_capture_layout(raw32.data(), 1, 2, 32).rgb,
            (std::vector<std::uint8_t>{6, 5, 4, 3, 2, 1}));
  // 1:5:5:5 0x7C1F (red and blue full, green none) and 0x0421 (1, 1, 1).
  const std::vector<std::uint8_t> raw16 = {0x1F, 0x7C, 0x21, 0x04};
  EXPECT_EQ(read_capture_layout(raw16.data(), 2, 1, 16).rgb,
            (std::vector<std::uint8_t>{255, 0, 255, 8, 8, 8}));

  // What a recording's desktop photograph relies on: raw bytes read as a
  // picture and written back are the same bytes, at every depth.
  for (int bits : {16, 24, 32}) {
    const int w = 5, h = 3;
    std::vector<std::uint8_t> raw = pattern(static_cast<std::size_t>(w) * h * bits / 8);
    for (std::size_t i = 0; i < raw.size(); ++i) {
      if (bits == 16 && i % 2 == 1) raw[i] &= 0x7F;  // the unused top bit of a word
      if (bits == 32 && i % 4 == 3) raw[i] = 0;      // the unused fourth byte
    }
    const RgbImage image = read_capture_layout(raw.data(), w, h, bits);
    std::vector<std::uint8_t> back(raw.size(), 0xEE);
    write_capture_layout(image, bits, back.data());
    EXPECT_EQ(back, raw) << bits;
  }
}

}  // namespace
}  // namespace murel
