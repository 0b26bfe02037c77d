// The art conversion (colour table, the three ramps, the tables, the copy
// chosen for each option set, running out of memory) and the primitives
// that draw the converted art.
//
// Expected pixels come from a plain model written here: the channel
// widths and positions of each format, the ramp end points, and the ramp
// formula.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "assets/assets.h"
#include "dd/dd.h"
#include "fake_platform.h"
#include "game/game.h"
#include "sprite/sprite.h"
#include "spritefx/spritefx.h"

namespace murel {
namespace {

using testing::CoreTest;
using testing::FakePlatform;
using testing::ScopedPlatform;

struct Layout {
  int bpp;
  int bits[3];   // red, green, blue
  int shift[3];  // of each channel in the pixel word
};
constexpr Layout kLayout[4] = {
    {2, {5, 5, 5}, {10, 5, 0}},
    {2, {5, 6, 5}, {11, 5, 0}},
    {3, {8, 8, 8}, {16, 8, 0}},
    {4, {8, 8, 8}, {16, 8, 0}},
};

std::uint32_t pack(int format, int r, int g, int b) {
  const Layout& l = kLayout[format];
  return static_cast<std::uint32_t>(r) << l.shift[0] | static_cast<std::uint32_t>(g) << l.shift[1] |
         static_cast<std::uint32_t>(b) << l.shift[2];
}
int channel(int format, std::uint32_t pixel, int c) {
  const Layout& l = kLayout[format];
  return static_cast<int>(pixel >> l.shift[c]) & ((1 << l.bits[c]) - 1);
}

std::uint32_t load(const std::uint8_t* p, int bpp) {
  std::uint32_t v = 0;
  for (int i = 0; i < bpp; ++i) v |= std::uint32_t{p[i]} << (8 * i);
  return v;
}

// The tile ramps, start and end colour per format: plain, green, red.
struct RampEnds {
  int start[3], end[3];
};
RampEnds ramp_ends(int format, int which) {
  const bool wide = format >= 2;
  const int end[3] = {wide ? 231 : 28, wide ? 231 : format == 1 ? 57 : 28, wide ? 255 : 31};
  const int starts[3][3] = {{0, 0, 0},
                            {0,
                             wide          ? 192
                             : format == 1 ? 48
                                           : 24,
                             0},
                            {wide ? 255 : 31, 0, 0}};
  RampEnds r;
  for (int c = 0; c < 3; ++c) {
    r.start[c] = starts[which][c];
    r.end[c] = end[c];
  }
  return r;
}

std::uint32_t ramp_entry(int format, int which, int index, bool keyed) {
  const RampEnds e = ramp_ends(format, which);
  int v[3];
  for (int c = 0; c < 3; ++c) {
    if (keyed) {
      v[c] = index < 128 ? e.start[c] : e.end[c];
    } else {
      v[c] = e.start[c] + (index * (e.end[c] - e.start[c])) / 255;
    }
  }
  return pack(format, v[0], v[1], v[2]);
}

std::uint32_t palette_entry(int format, int index) {
  const Layout& l = kLayout[format];
  const std::uint8_t* p = assets::title_palette + 3 * index;
  return pack(format, p[0] >> (8 - l.bits[0]), p[1] >> (8 - l.bits[1]), p[2] >> (8 - l.bits[2]));
}

struct Source {
  ArtImage image;
  const std::uint8_t* pixels;
  int count;
  int ramp;  // -1: the title palette
};
const Source kSources[ART_COUNT] = {
    {ART_LABEL0, assets::label0, sizeof assets::label0, 0},
    {ART_LABEL1, assets::label1, sizeof assets::label1, 0},
    {ART_LABEL2, assets::label2, sizeof assets::label2, 0},
    {ART_LABEL3, assets::label3, sizeof assets::label3, 0},
    {ART_NUMBERS, assets::numbers, sizeof assets::numbers, 0},
    {ART_TITLE, assets::title, sizeof assets::title, -1},
    {ART_TILES0, assets::tiles, sizeof assets::tiles, 0},
    {ART_TILES1, assets::tiles, sizeof assets::tiles, 1},
    {ART_TILES2, assets::tiles, sizeof assets::tiles, 2},
    {ART_FONT, assets::font, sizeof assets::font, 0},
};

// A platform that can refuse the n-th art buffer and keeps the boxes.
class ArtPlatform : public FakePlatform {
 public:
  int refuse_at = -1;  // index of the art allocation to refuse
  std::vector<std::size_t> art_sizes;
  std::vector<std::string> boxes;

  std::unique_ptr<std::uint8_t[]> allocate(std::size_t size, Allocation what) override {
    if (what == Allocation::art) {
      art_sizes.push_back(size);
      if (static_cast<int>(art_sizes.size()) - 1 == refuse_at) return nullptr;
    }
    return FakePlatform::allocate(size, what);
  }
  void message_box(const std::string&, const std::string& text, bool) override {
    boxes.push_back(text);
  }
};

constexpr int kPad = 44;  // bytes past the 640 pixels of a surface row

class ArtTest : public CoreTest {
 protected:
  ArtTest() : scoped_(&platform) {}
  ~ArtTest() override {
    free_art();
    render_slots = RenderSlots{};
    surface_pitch = 0;
  }
  Result convert(int format, std::uint32_t fx) {
    options = (OPT_DEFAULT & ~(OPT_TRANSPARENCY | OPT_TRANSLUCENCY)) | fx;
    surface_pitch = 640 * kLayout[format].bpp + kPad;
    return art_converter(format)();
  }
  std::uint32_t art_pixel(ArtImage image, int i) const {
    return load(art.buffer[image].get() + i * bytes_per_pixel, bytes_per_pixel);
  }

  ArtPlatform platform;

 private:
  ScopedPlatform scoped_;
};

// ---- Conversion ---------------------------------------------------------

TEST_F(ArtTest, OpaqueArtTakesThePaletteAndTheThreeRamps) {
  for (int format = 0; format < 4; ++format) {
    SCOPED_TRACE(format);
    ASSERT_TRUE(convert(format, 0));
    EXPECT_EQ(bytes_per_pixel, kLayout[format].bpp);
    for (const Source& s : kSources) {
      int wrong = 0;
      for (int i = 0; i < s.count; ++i) {
        const std::uint32_t want = s.ramp < 0 ? palette_entry(format, s.pixels[i])
                                              : ramp_entry(format, s.ramp, s.pixels[i], false);
        wrong += art_pixel(s.image, i) != want;
      }
      EXPECT_EQ(wrong, 0) << "image " << s.image;
    }
    // The red ramp is the last one built.
    for (int i = 0; i < 256; ++i) ASSERT_EQ(colour_table[i], ramp_entry(format, 2, i, false)) << i;
  }
}

TEST_F(ArtTest, RampsMeetTheirEndsAndFallingChannelsStepLate) {
  ASSERT_TRUE(convert(PF_1555, 0));
  for (int i = 0; i < 256; ++i) {
    const int red = i <= 84 ? 31 : i <= 169 ? 30 : i <= 254 ? 29 : 28;
    EXPECT_EQ(channel(PF_1555, colour_table[i], 0), red) << "index " << i;
  }
  EXPECT_EQ(colour_table[0], 0x7C00u);
  EXPECT_EQ(colour_table[255], 0x739Fu);  // (28, 28, 31)
  ASSERT_TRUE(convert(PF_565, 0));
  EXPECT_EQ(colour_table[255], 0xE73Fu);  // (28, 57, 31)
  ASSERT_TRUE(convert(PF_888, 0));
  EXPECT_EQ(colour_table[0], 0xFF0000u);
  EXPECT_EQ(colour_table[255], 0xE7E7FFu);
}

// With transparency the ramps hold two colours; 129 and up become the key
// and only 128 is ever drawn with the end colour. The title keeps its
// palette colours in every mode.
TEST_F(ArtTest, OptionsPrepareEveryImageButTheTitle) {
  for (int format = 0; format < 4; ++format) {
    SCOPED_TRACE(format);
    ASSERT_TRUE(convert(format, 0));
    const std::vector<std::uint8_t> title(art.buffer[ART_TITLE].get(),
                                          art.buffer[ART_TITLE].get() + 57600 * bytes_per_pixel);
    const std::uint32_t key = format == 2 ? 0xFFFFFF : format == 3 ? 0xFFFFFFFF : 0xFFFF;
    for (std::uint32_t fx :
         {OPT_TRANSPARENCY, OPT_TRANSLUCENCY, OPT_TRANSPARENCY | OPT_TRANSLUCENCY}) {
      SCOPED_TRACE(fx);
      ASSERT_TRUE(convert(format, fx));
      EXPECT_EQ(0, std::memcmp(title.data(), art.buffer[ART_TITLE].get(), title.size()));
      const bool keyed = fx & OPT_TRANSPARENCY;
      for (int i = 0; i < 256 && keyed; ++i) {
        ASSERT_EQ(colour_table[i], ramp_entry(format, 2, i, true)) << i;
      }
      for (const Source& s : kSources) {
        if (s.ramp < 0) continue;
        int wrong = 0;
        for (int i = 0; i < s.count; ++i) {
          const int index = s.pixels[i];
          std::uint32_t want = ramp_entry(format, s.ramp, index, keyed);
          if (fx & OPT_TRANSLUCENCY) {
            want = pack(format, channel(format, want, 0) / 2, channel(format, want, 1) / 2,
                        channel(format, want, 2) / 2);
          }
          if (keyed && index > 128) want = key;
          wrong += art_pixel(s.image, i) != want;
        }
        EXPECT_EQ(wrong, 0) << "image " << s.image;
      }
    }
  }
}

// Each option set puts its copy behind the sprite slot: a sprite of key
// pixels and other bytes drawn through the slot over a random surface gives
// the pixels of that copy (the plain C++ build's, which the copy tests hold
// to a step-by-step model), and the picture slot copies every pixel as it
// is. The 16-bit formats key alike but blend with their own masks.
TEST_F(ArtTest, TheOptionsChooseTheSpriteCopy) {
  constexpr int kSize = 32, kX = 3;  // a tile, at an odd pixel address
  std::vector<std::uint8_t> drawn_16bit[2][4];
  for (int format = 0; format < 4; ++format) {
    SCOPED_TRACE(format);
    const int bpp = kLayout[format].bpp;
    std::mt19937 rng(8 + bpp);  // the same bytes for both 16-bit formats
    std::vector<std::uint8_t> sprite(kSize * kSize * bpp);
    for (auto& b : sprite) b = static_cast<std::uint8_t>(rng());
    for (std::size_t i = 0; i < sprite.size(); i += 4 * bpp) {
      std::fill(sprite.begin() + i, sprite.begin() + i + bpp, 0xFF);
    }
    ASSERT_TRUE(convert(format, 0));
    std::vector<std::uint8_t> surface(surface_pitch * kSize);
    for (auto& b : surface) b = static_cast<std::uint8_t>(rng());
    auto draw = [&](BlitFn blit) {
      std::vector<std::uint8_t> out = surface;
      blit(sprite.data(), out.data() + kX * bpp, kSize, kSize);
      return out;
    };
    std::vector<std::uint8_t> opaque = surface;
    for (int y = 0; y < kSize; ++y) {
      std::copy_n(sprite.begin() + y * kSize * bpp, kSize * bpp,
                  opaque.begin() + y * surface_pitch + kX * bpp);
    }
    const SpriteFxSet plain = sprite_fx(format, Isa::scalar);
    const std::vector<std::uint8_t> want[4] = {opaque, draw(plain.keyed), draw(plain.blended),
                                               draw(plain.keyed_blended)};
    for (int i = 0; i < 4; ++i) {
      for (int j = i + 1; j < 4; ++j)
        ASSERT_TRUE(want[i] != want[j]) << "copies " << i << ", " << j;
    }
    const std::uint32_t bits[4] = {0, OPT_TRANSPARENCY, OPT_TRANSLUCENCY,
                                   OPT_TRANSPARENCY | OPT_TRANSLUCENCY};
    for (int c = 0; c < 4; ++c) {
      ASSERT_TRUE(convert(format, bits[c]));
      const std::vector<std::uint8_t> drawn = draw(render_slots.blit_sprite);
      EXPECT_TRUE(drawn == want[c]) << bits[c];
      EXPECT_TRUE(draw(render_slots.blit_picture) == opaque) << bits[c];
      if (format < 2) drawn_16bit[format][c] = drawn;
    }
  }
  EXPECT_TRUE(drawn_16bit[0][1] == drawn_16bit[1][1]) << "keyed";
  EXPECT_TRUE(drawn_16bit[0][2] != drawn_16bit[1][2]) << "blended";
}

TEST_F(ArtTest, TablesFollowThePitchAndTheGlyphList) {
  for (int format : {PF_565, PF_888}) {
    ASSERT_TRUE(convert(format, 0));
    const int bpp = kLayout[format].bpp;
    const int pitch = 640 * bpp + kPad;
    for (int column = 0; column < 19; ++column) {
      for (int row = 0; row < 13; ++row) {
        ASSERT_EQ(cell_offsets[column][row], (432 - 32 * row) * pitch + (16 + 32 * column) * bpp)
            << column << ", " << row;
      }
    }
    EXPECT_EQ(cell_offsets[0][12], 48 * pitch + 16 * bpp) << "the entry row sits above the board";
    const struct {
      int code, glyph;
    } glyphs[] = {{'a', 0},   {'A', 0},   {'z', 25},  {'Z', 25}, {'0', 26}, {'9', 35}, {' ', 36},
                  {'\t', 36}, {'\n', 36}, {'\r', 36}, {'{', 48}, {'}', 49}, {'`', 64}, {'?', 59},
                  {1, 59},    {127, 59},  {200, 59},  {'"', 65}, {':', 63}};
    for (const auto& g : glyphs) EXPECT_EQ(glyph_offsets[g.code], g.glyph * 280 * bpp) << g.code;
  }
}

TEST_F(ArtTest, ConvertingTwiceGivesTheSameArt) {
  ASSERT_TRUE(convert(PF_888, OPT_TRANSPARENCY | OPT_TRANSLUCENCY));
  std::vector<std::vector<std::uint8_t>> first;
  for (const Source& s : kSources) {
    first.emplace_back(art.buffer[s.image].get(), art.buffer[s.image].get() + s.count * 3);
  }
  std::vector<std::int32_t> cells(&cell_offsets[0][0], &cell_offsets[0][0] + 19 * 13);
  ASSERT_TRUE(convert(PF_888, OPT_TRANSPARENCY | OPT_TRANSLUCENCY));
  for (const Source& s : kSources) {
    EXPECT_EQ(0, std::memcmp(first[s.image].data(), art.buffer[s.image].get(), s.count * 3));
  }
  EXPECT_EQ(cells, std::vector<std::int32_t>(&cell_offsets[0][0], &cell_offsets[0][0] + 19 * 13));
}

// The buffers are asked for in a fixed order; the first refusal ends the
// conversion with one box, the buffers obtained before stay held, and
// drawing afterwards leaves the surface alone where art is missing.
TEST_F(ArtTest, RunningOutOfMemoryStopsAtTheFirstRefusal) {
  const ArtImage order[ART_COUNT] = {ART_LABEL0, ART_LABEL1, ART_LABEL2, ART_LABEL3, ART_NUMBERS,
                                     ART_TITLE,  ART_TILES0, ART_TILES2, ART_TILES1, ART_FONT};
  ASSERT_TRUE(convert(PF_8888, 0));
  std::vector<std::size_t> sizes;
  for (ArtImage image : order) sizes.push_back(kSources[image].count * std::size_t{4});
  EXPECT_EQ(platform.art_sizes, sizes);

  for (int refuse = 0; refuse < ART_COUNT; ++refuse) {
    SCOPED_TRACE(refuse);
    platform.art_sizes.clear();
    platform.boxes.clear();
    platform.refuse_at = refuse;
    EXPECT_FALSE(convert(PF_8888, OPT_TRANSPARENCY));
    EXPECT_EQ(platform.boxes, std::vector<std::string>{"Not enough memory."});
    EXPECT_EQ(platform.art_sizes.size(), static_cast<std::size_t>(refuse + 1));
    for (int k = 0; k < ART_COUNT; ++k) {
      EXPECT_EQ(art.buffer[order[k]] != nullptr, k < refuse) << "buffer " << order[k];
    }
  }

  // Refused at the font: everything else is held but unconverted.
  platform.art_sizes.clear();
  platform.refuse_at = ART_COUNT - 1;
  EXPECT_FALSE(convert(PF_8888, 0));
  std::vector<std::uint8_t> surface(static_cast<std::size_t>(surface_pitch) * 480, 0x5A);
  std::uint8_t* s = surface.data();
  draw_text(s, 16, 16, "nothing to draw with");
  draw_number(s, 504, 16, 123, 6);
  draw_time(s);
  draw_tile(s, 3, 4, 2, 1);
  draw_time_label(s);
  draw_level_label(s);
  draw_score_label(s);
  draw_start_prompt(s);
  draw_title(s);
  EXPECT_EQ(std::count(surface.begin(), surface.end(), 0x5A),
            static_cast<std::ptrdiff_t>(surface.size()));
}

// ---- Primitives ---------------------------------------------------------

// Art whose every pixel names where it came from (image + 1 in the top
// byte, the pixel's index below), drawn opaque on 8:8:8:8, so the surface
// tells exactly which pixel of which image landed where.
class PrimitiveTest : public CoreTest {
 protected:
  static constexpr int kPitch = 640 * 4 + kPad;

  PrimitiveTest() {
    for (const Source& s : kSources) {
      art.buffer[s.image] = std::make_unique<std::uint8_t[]>(s.count * std::size_t{4});
      for (int i = 0; i < s.count; ++i) {
        const std::uint32_t tag = (std::uint32_t(s.image) + 1) << 24 | std::uint32_t(i);
        std::memcpy(art.buffer[s.image].get() + 4 * i, &tag, 4);
      }
    }
    bytes_per_pixel = 4;
    surface_pitch = kPitch;
    for (int column = 0; column < 19; ++column) {
      for (int row = 0; row < 13; ++row) {
        cell_offsets[column][row] = (432 - 32 * row) * kPitch + (16 + 32 * column) * 4;
      }
    }
    for (int code = 0; code < 256; ++code) glyph_offsets[code] = glyph_index[code] * 280 * 4;
    art.complete = true;
    render_slots.blit_sprite = render_slots.blit_picture = blit_opaque32;
    clear();
  }
  ~PrimitiveTest() override {
    free_art();
    render_slots = RenderSlots{};
    surface_pitch = 0;
  }
  void clear() {
    surface.assign(std::size_t{kPitch} * 480, 0);
    expected = surface;
  }
  // Puts pixels [first, first + w * h) of `image`, w wide, at (x, y) of
  // the expected surface.
  void expect_image(ArtImage image, int first, int x, int y, int w, int h) {
    for (int j = 0; j < h; ++j) {
      for (int i = 0; i < w; ++i) {
        const std::uint32_t tag =
            (std::uint32_t(image) + 1) << 24 | std::uint32_t(first + j * w + i);
        std::memcpy(expected.data() + (y + j) * kPitch + (x + i) * 4, &tag, 4);
      }
    }
  }
  void expect_glyph(int glyph, int x, int y) { expect_image(ART_FONT, glyph * 280, x, y, 14, 20); }
  void expect_digit(int glyph, int x, int y) {
    expect_image(ART_NUMBERS, glyph * 640, x, y, 20, 32);
  }

  std::vector<std::uint8_t> surface, expected;
};

TEST_F(PrimitiveTest, TextDrawsOneGlyphPerByteAndSkipsTabs) {
  const struct {
    const char* text;
    std::vector<int> glyphs;  // -1: a tab, nothing drawn
  } cases[] = {
      {"", {}},
      {"\t\t", {-1, -1}},
      {"Aa?", {0, 0, 59}},
      {"\x80\x01|", {59, 59, 61}},
      {"a\tb c", {0, -1, 1, 36, 2}},
      {"x\n9", {23, 36, 35}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    clear();
    draw_text(surface.data(), 30, 70, c.text);
    for (std::size_t i = 0; i < c.glyphs.size(); ++i) {
      if (c.glyphs[i] >= 0) expect_glyph(c.glyphs[i], 30 + 14 * static_cast<int>(i), 70);
    }
    EXPECT_TRUE(surface == expected);
  }
}

TEST_F(PrimitiveTest, NumbersAndTimeUseTheLargeDigits) {
  const struct {
    int value, digits;
    std::vector<int> glyphs;
  } numbers[] = {
      {7, 6, {0, 0, 0, 0, 0, 7}},       {0, 1, {0}}, {9, 1, {9}}, {5, 0, {}},
      {1234567, 6, {1, 2, 3, 4, 5, 6}},
  };
  for (const auto& n : numbers) {
    SCOPED_TRACE(n.value);
    clear();
    draw_number(surface.data(), 504, 16, n.value, n.digits);
    for (std::size_t i = 0; i < n.glyphs.size(); ++i) {
      expect_digit(n.glyphs[i], 504 + 20 * static_cast<int>(i), 16);
    }
    EXPECT_TRUE(surface == expected);
  }

  const struct {
    std::int32_t rate;
    std::uint32_t frames;
    int glyphs[5];
  } times[] = {
      {60, 0, {0, 0, 10, 0, 0}},
      {60, (59 * 60 + 59) * 60 + 59, {5, 9, 10, 5, 9}},
      {30, 61 * 30, {0, 1, 10, 0, 1}},
  };
  for (const auto& t : times) {
    SCOPED_TRACE(t.frames);
    clear();
    fps = t.rate;
    current_record.time = t.frames;
    draw_time(surface.data());
    for (int i = 0; i < 5; ++i) expect_digit(t.glyphs[i], 91 + 20 * i, 16);
    EXPECT_TRUE(surface == expected);
  }
}

TEST_F(PrimitiveTest, TilesAndFixedImagesLandInTheirPlaces) {
  draw_tile(surface.data(), 0, 0, 1, 0);
  expect_image(ART_TILES0, 0, 16, 432, 32, 32);
  draw_tile(surface.data(), 18, 11, 3, 1);
  expect_image(ART_TILES1, 2 * 1024, 592, 80, 32, 32);
  draw_tile(surface.data(), 5, 12, 6, 2);  // the entry row, above the board
  expect_image(ART_TILES2, 5 * 1024, 176, 48, 32, 32);
  draw_time_label(surface.data());
  expect_image(ART_LABEL1, 0, 16, 16, 68, 32);
  draw_level_label(surface.data());
  expect_image(ART_LABEL2, 0, 230, 16, 84, 32);
  draw_score_label(surface.data());
  expect_image(ART_LABEL3, 0, 413, 16, 84, 32);
  draw_start_prompt(surface.data());
  expect_image(ART_LABEL0, 0, 220, 447, 200, 17);
  draw_title(surface.data());
  expect_image(ART_TITLE, 0, 160, 150, 320, 180);
  EXPECT_TRUE(surface == expected);
}

void blit_nothing(const std::uint8_t*, std::uint8_t*, int, int) {}

// Only the title goes through the picture slot, so it stays opaque
// whatever copy the options put behind the sprite slot.
TEST_F(PrimitiveTest, OnlyTheTitleGoesThroughThePictureCopy) {
  render_slots.blit_sprite = blit_nothing;
  draw_title(surface.data());
  draw_start_prompt(surface.data());
  draw_text(surface.data(), 16, 16, "x");
  draw_tile(surface.data(), 1, 1, 1, 0);
  expect_image(ART_TITLE, 0, 160, 150, 320, 180);
  EXPECT_TRUE(surface == expected);

  clear();
  render_slots.blit_sprite = blit_opaque32;
  render_slots.blit_picture = blit_nothing;
  draw_title(surface.data());
  EXPECT_TRUE(surface == expected);
}

}  // namespace
}  // namespace murel
