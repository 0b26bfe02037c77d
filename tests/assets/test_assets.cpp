/*
 * Checks the built-in assets for the properties that drawing and playback rely on, reading the raw
 * arrays directly. The glyph tests cover all 256 codes of the character table. The mask tests walk
 * the sheets cell by cell through kSheets and compare the shapes left after keying, then look at
 * the title palette and the icon's alpha. The sound tests decode the wave headers and samples by
 * hand with le32 and le16, so they do not depend on the host's byte order.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "assets/assets.h"

namespace {

using murel::glyph_index;
namespace assets = murel::assets;

// ---- glyph_index ----

constexpr int kBlank = 36;
// Both the glyph of '?' itself and the fallback for codes without a glyph of their own.
constexpr int kQuestion = 59;

TEST(GlyphIndex, NamedCharacters) {
  struct Case {
    int code;
    int glyph;
  };
  // Some characters share a glyph: braces use the square brackets' 48 and 49, the backquote uses
  // the apostrophe's 64, and the whitespace codes use the blank.
  const Case cases[] = {
      {'a', 0},  {'A', 0},   {'m', 12},  {'M', 12},  {'z', 25},  {'Z', 25}, {'0', 26},  {'9', 35},
      {' ', 36}, {'\t', 36}, {'\n', 36}, {'\v', 36}, {'\r', 36}, {'~', 37}, {'!', 38},  {'@', 39},
      {'#', 40}, {'$', 41},  {'%', 42},  {'^', 43},  {'&', 44},  {'*', 45}, {'(', 46},  {')', 47},
      {'[', 48}, {']', 49},  {'{', 48},  {'}', 49},  {'-', 50},  {'=', 51}, {'_', 52},  {'+', 53},
      {',', 54}, {'.', 55},  {'<', 56},  {'>', 57},  {'/', 58},  {'?', 59}, {'\\', 60}, {'|', 61},
      {';', 62}, {':', 63},  {'\'', 64}, {'`', 64},  {'"', 65},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(glyph_index[c.code], c.glyph) << "code " << c.code;
  }
}

TEST(GlyphIndex, EverythingElseIsTheQuestionMark) {
  // '?' is left out on purpose of the test: it maps to kQuestion and so belongs in the else
  // branch. Form feed (12) is not among the spaces below and is expected there too.
  const std::string own = "~!@#$%^&*()[]{}-=_+,.<>/\\|;:'`\"";
  for (int code = 0; code < 256; ++code) {
    const bool letter = (code >= 'a' && code <= 'z') || (code >= 'A' && code <= 'Z');
    const bool digit = code >= '0' && code <= '9';
    const bool space = code == 9 || code == 10 || code == 11 || code == 13 || code == 32;
    // The bound of 128 keeps the cast to char from giving a negative value where char is signed.
    const bool punct =
        code < 128 && code != 0 && own.find(static_cast<char>(code)) != std::string::npos;
    if (letter || digit || space || punct) {
      EXPECT_NE(glyph_index[code], kQuestion) << "code " << code;
    } else {
      EXPECT_EQ(glyph_index[code], kQuestion) << "code " << code;
    }
  }
}

// ---- intensity masks ----

struct Sheet {
  const char* name;
  // One byte per pixel, with the cells stored one after another, each width * cell_height bytes
  // long.
  const std::uint8_t* pixels;
  int width;
  int cell_height;
  int cells;
};

// The order matters: FontGlyphsKeepInsideTheirCell takes the font as entry 6.
const Sheet kSheets[] = {
    {"label0", assets::label0, 200, 17, 1},   {"label1", assets::label1, 68, 32, 1},
    {"label2", assets::label2, 84, 32, 1},    {"label3", assets::label3, 84, 32, 1},
    {"numbers", assets::numbers, 20, 32, 11}, {"tiles", assets::tiles, 32, 32, 6},
    {"font", assets::font, 14, 20, 66},
};

// What transparency keeps of a cell: the pixels with index 128 and below.
std::vector<bool> drawn_when_keyed(const Sheet& s, int cell) {
  const int n = s.width * s.cell_height;
  std::vector<bool> drawn(n);
  // A font cell has 14 * 20 = 280 pixels, so cell 2 starts at byte 560. Low values are ink and
  // high ones ground, and 128 itself still counts as drawn.
  for (int i = 0; i < n; ++i) drawn[i] = s.pixels[cell * n + i] <= 128;
  return drawn;
}

TEST(Masks, EveryCellHasFullStrokeAndGroundAndDiffersFromTheOthers) {
  for (const Sheet& s : kSheets) {
    const int n = s.width * s.cell_height;
    std::set<std::vector<bool>> shapes;
    for (int cell = 0; cell < s.cells; ++cell) {
      const std::uint8_t* p = s.pixels + cell * n;
      // The space glyph has no stroke, so it would fail the checks below; it must be 255
      // throughout instead.
      const bool blank_glyph = s.pixels == assets::font && cell == kBlank;
      if (blank_glyph) {
        EXPECT_TRUE(std::all_of(p, p + n, [](std::uint8_t v) { return v == 255; }))
            << "the blank glyph must be pure ground";
        continue;
      }
      // The conversion to int makes a failure print a number instead of a character.
      EXPECT_EQ(int{*std::min_element(p, p + n)}, 0)
          << s.name << " cell " << cell << " lacks full stroke";
      EXPECT_EQ(int{*std::max_element(p, p + n)}, 255)
          << s.name << " cell " << cell << " lacks ground";
      // The set holds keyed shapes, not raw pixels, because cells that differ only in shades on
      // one side of the threshold become identical once keyed. A failed insert means an earlier
      // cell of this sheet has the same shape.
      EXPECT_TRUE(shapes.insert(drawn_when_keyed(s, cell)).second)
          << s.name << " cell " << cell << " looks like another one when keyed";
    }
  }
}

// Letters and digits share one baseline and keep clear of the cell edges,
// so text set glyph to glyph neither touches nor jumps.
TEST(Masks, FontGlyphsKeepInsideTheirCell) {
  const Sheet& font = kSheets[6];
  for (int cell = 0; cell < font.cells; ++cell) {
    const std::vector<bool> drawn = drawn_when_keyed(font, cell);
    for (int y = 0; y < font.cell_height; ++y) {
      // Tests the first and last pixel of each row, which must both be ground.
      EXPECT_FALSE(drawn[y * font.width] || drawn[y * font.width + font.width - 1])
          << "glyph " << cell << " touches the side of its cell at row " << y;
    }
  }
  // Bottom of the ink of letters without descenders ('a' to 'z' minus g j p q y)
  // and of the digits: one row for all.
  std::set<int> baselines;
  for (int cell = 0; cell < 36; ++cell) {
    // Cells 0 to 25 are letters and 26 to 35 digits. For digits 'a' + cell runs past 'z', so it
    // matches none of the five letters and the digits are kept.
    if (std::string("gjpqy").find(static_cast<char>('a' + cell)) != std::string::npos) continue;
    const std::vector<bool> drawn = drawn_when_keyed(font, cell);
    int bottom = -1;
    // Pixels are scanned top to bottom, so the last drawn one gives the lowest ink row: i = 213 in
    // a 14-wide cell is row 15. A cell without ink would leave -1 and add a second baseline.
    for (int i = 0; i < static_cast<int>(drawn.size()); ++i)
      if (drawn[i]) bottom = i / font.width;
    baselines.insert(bottom);
  }
  EXPECT_EQ(baselines.size(), 1u);
}

TEST(Masks, TheTitleUsesItsPalette) {
  std::set<int> used(assets::title, assets::title + 320 * 180);
  EXPECT_GE(used.size(), 64u) << "a title picture of a few flat colours";
  std::set<std::vector<std::uint8_t>> colours;
  // Each index takes three palette bytes, so index 5 reads bytes 15 to 17. Equal colours collapse
  // in the set, which then ends up smaller than `used`.
  for (int i : used) {
    colours.insert({assets::title_palette[3 * i], assets::title_palette[3 * i + 1],
                    assets::title_palette[3 * i + 2]});
  }
  EXPECT_EQ(colours.size(), used.size()) << "two indices in use share a colour";
}

TEST(Masks, IconHasTransparentCornersAndAnOpaqueBody) {
  const auto alpha = [](int x, int y) {
    // Alpha is the fourth byte of a pixel: in a 64-wide icon, (32, 32) is pixel 2080 and its alpha
    // is byte 8323.
    return assets::icon_rgba[(y * assets::icon_size + x) * 4 + 3];
  };
  EXPECT_EQ(alpha(0, 0), 0);
  EXPECT_EQ(alpha(63, 63), 0);
  EXPECT_EQ(alpha(32, 32), 255);
}

// ---- sounds ----

std::uint32_t le32(const std::uint8_t* p) {
  // The top byte is widened to unsigned before its shift, since a value of 128 or more shifted by
  // 24 would not fit a signed int. The bytes 22 56 00 00 (hex) give 0x5622 = 22050.
  return p[0] | p[1] << 8 | p[2] << 16 | std::uint32_t(p[3]) << 24;
}
std::uint16_t le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }

// `size` counts the whole image, the 44-byte header included.
struct Wave {
  const char* name;
  const std::uint8_t* image;
  std::uint32_t size;
};
const Wave kWaves[] = {
    {"blip", assets::wave_blip, sizeof assets::wave_blip},
    {"clear", assets::wave_clear, sizeof assets::wave_clear},
    {"special", assets::wave_special, sizeof assets::wave_special},
};

TEST(Sounds, AreCanonicalPcmMono22050Hz16Bit) {
  for (const Wave& w : kWaves) {
    SCOPED_TRACE(w.name);
    const std::uint8_t* p = w.image;
    // The chunk tags are asserted, not just expected, because the fixed offsets after them mean
    // nothing if a tag is elsewhere.
    ASSERT_EQ(std::memcmp(p, "RIFF", 4), 0);
    // The RIFF length leaves out its own 8-byte chunk header; the data length further down leaves
    // out all 44 header bytes.
    EXPECT_EQ(le32(p + 4), w.size - 8);
    ASSERT_EQ(std::memcmp(p + 8, "WAVEfmt ", 8), 0);
    EXPECT_EQ(le32(p + 16), 16u);     // fmt chunk length
    EXPECT_EQ(le16(p + 20), 1);       // PCM
    EXPECT_EQ(le16(p + 22), 1);       // channels
    EXPECT_EQ(le32(p + 24), 22050u);  // sample rate
    EXPECT_EQ(le32(p + 28), 44100u);  // byte rate
    EXPECT_EQ(le16(p + 32), 2);       // block align
    EXPECT_EQ(le16(p + 34), 16);      // bits per sample
    ASSERT_EQ(std::memcmp(p + 36, "data", 4), 0);
    EXPECT_EQ(le32(p + 40), w.size - 44);
  }
}

TEST(Sounds, StartAndEndSilentWithoutClipping) {
  for (const Wave& w : kWaves) {
    SCOPED_TRACE(w.name);
    const int count = static_cast<int>((w.size - 44) / 2);
    std::vector<int> s(count);
    // The cast restores the sign, so 0xFFF0 becomes -16; storing as int lets std::abs handle
    // -32768 as well.
    for (int i = 0; i < count; ++i) s[i] = static_cast<std::int16_t>(le16(w.image + 44 + 2 * i));
    int peak = 0;
    for (int v : s) peak = std::max(peak, std::abs(v));
    EXPECT_GT(peak, 8000) << "too quiet to hear over the game";
    EXPECT_LT(peak, 32000) << "at or near full scale";
    // No click: the sound starts and ends at rest and takes at least a
    // millisecond (22 samples) to swell from silence or die away into it.
    EXPECT_LE(std::abs(s.front()), 16);
    EXPECT_LE(std::abs(s.back()), 16);
    for (int i = 0; i < 22; ++i) {
      // The limit rises in a straight line to the peak: with a peak of 11000 it is 500 for the
      // first sample and 11000 for the 22nd. The same limits apply backwards from the last sample.
      const int limit = peak * (i + 1) / 22;
      EXPECT_LE(std::abs(s[i]), limit) << "sample " << i;
      EXPECT_LE(std::abs(s[count - 1 - i]), limit) << "sample " << count - 1 - i;
    }
  }
}

}  // namespace
