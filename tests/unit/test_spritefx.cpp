// Transparency and translucency: preparing converted art, and the keyed,
// blended and keyed-blended copies of each format, which step several
// pixels or channels at a time and must still give exactly the
// channel-by-channel result: the key skipped, each channel halved and
// summed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "../support/pixels.h"
#include "base/isa.h"
#include "dd/dd.h"
#include "game/game.h"
#include "spritefx/spritefx.h"

namespace murel {
namespace {

// The channels of each format as (shift, bits); 8:8:8:8's fourth byte is
// halved and blended like a channel. 1:5:5:5's top bit is no channel.
struct Channel {
  int shift, bits;
};
struct Layout {
  int bpp;
  std::vector<Channel> channels;
  std::uint32_t key;
};
const Layout kLayout[4] = {
    {2, {{10, 5}, {5, 5}, {0, 5}}, 0xFFFF},
    {2, {{11, 5}, {5, 6}, {0, 5}}, 0xFFFF},
    {3, {{16, 8}, {8, 8}, {0, 8}}, 0xFFFFFF},
    {4, {{24, 8}, {16, 8}, {8, 8}, {0, 8}}, 0xFFFFFFFF},
};

std::uint32_t get(std::uint32_t p, Channel c) { return (p >> c.shift) & ((1u << c.bits) - 1); }

std::uint32_t halve(int format, std::uint32_t p) {
  std::uint32_t out = 0;
  for (Channel c : kLayout[format].channels) out |= (get(p, c) >> 1) << c.shift;
  return out;
}
// Sprite channel plus half the surface channel, for an already halved sprite.
std::uint32_t mean(int format, std::uint32_t sprite, std::uint32_t surface) {
  std::uint32_t out = 0;
  for (Channel c : kLayout[format].channels) {
    out |= (get(sprite, c) + (get(surface, c) >> 1)) << c.shift;
  }
  return out;
}

using murel_support::load;
using murel_support::store;

// A pixel that a conversion can give: any channel values, 1:5:5:5's top
// bit clear; 8:8:8:8 with any fourth byte, which halving must treat too.
std::uint32_t converted_pixel(int format, std::mt19937& rng) {
  const int bpp = kLayout[format].bpp;
  std::uint32_t v = rng();
  if (bpp < 4) v &= (1u << (8 * bpp)) - 1;
  if (format == 0) v &= 0x7FFF;
  return v;
}

class SpriteFxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_options_ = options;
    saved_pitch_ = surface_pitch;
  }
  void TearDown() override {
    options = saved_options_;
    surface_pitch = saved_pitch_;
  }

 private:
  std::uint32_t saved_options_ = 0;
  std::int32_t saved_pitch_ = 0;
};

TEST_F(SpriteFxTest, PreparationHalvesThenKeysTheGround) {
  std::mt19937 rng(11);
  for (int format = 0; format < 4; ++format) {
    const int bpp = kLayout[format].bpp;
    for (std::uint32_t fx :
         {OPT_TRANSPARENCY, OPT_TRANSLUCENCY, OPT_TRANSPARENCY | OPT_TRANSLUCENCY}) {
      // An even image like the game's, and odd sizes whose last pixel (or
      // last bytes, on 8:8:8) are left over from the wide steps.
      for (int count : {3400, 7, 1, 6}) {
        SCOPED_TRACE(testing::Message()
                     << "format " << format << " options " << fx << " count " << count);
        options = fx;
        std::vector<std::uint8_t> source(count);
        std::vector<std::uint32_t> before(count);
        std::vector<std::uint8_t> converted(count * bpp + 8, 0xC3);  // bytes past the end stay
        for (int i = 0; i < count; ++i) {
          source[i] = static_cast<std::uint8_t>(i % 5 == 0 ? 128 + i % 3 : rng());
          before[i] = converted_pixel(format, rng);
          store(converted.data() + i * bpp, bpp, before[i]);
        }
        sprite_fx(format).prepare_sprite(converted.data(), source.data(), count);
        int wrong = 0;
        for (int i = 0; i < count; ++i) {
          std::uint32_t want = before[i];
          if (fx & OPT_TRANSLUCENCY) want = halve(format, want);
          if ((fx & OPT_TRANSPARENCY) && source[i] > 128) want = kLayout[format].key;
          wrong += load(converted.data() + i * bpp, bpp) != want;
        }
        EXPECT_EQ(wrong, 0);
        for (int i = count * bpp; i < count * bpp + 8; ++i) ASSERT_EQ(converted[i], 0xC3);
      }
    }
  }
}

enum Kind { kKeyed, kBlended, kKeyedBlended };

// A pixel of art prepared for `kind`: halved for a blend, the key where
// `key` says, and on 8:8:8 now and then a pixel whose blue and green alone
// are those of the key.
std::uint32_t prepared_pixel(int format, Kind kind, std::size_t i, bool key, std::mt19937& rng) {
  std::uint32_t v = converted_pixel(format, rng);
  if (kind != kKeyed) v = halve(format, v);
  if (kind != kBlended && key) v = kLayout[format].key;
  // 8:8:8 decides on blue and green alone: keys with a red below 0x80 in
  // some runs of pixels, none in others, where the rows of whole key
  // pixels take the copies' shortcuts.
  if (format == 2 && kind != kBlended && i % 9 == 2 && i / 32 % 2 == 0) {
    v = 0x00FFFF | (v & 0x7F0000);
  }
  return v;
}

// The copy's rule for sprite pixel s over u: a key leaves u, every other
// pixel is copied or averaged.
std::uint32_t copied(int format, Kind kind, std::uint32_t s, std::uint32_t u) {
  const bool keyed =
      kind != kBlended && (format == 2 ? (s & 0xFFFF) == 0xFFFF : s == kLayout[format].key);
  return keyed ? u : kind == kKeyed ? s : mean(format, s, u);
}

// fn(isa, format, bpp, set, kind) for every instruction set the processor
// runs, every format and every kind of copy.
template <class Fn>
void each_copy(Fn fn) {
  for (Isa isa : {Isa::scalar, Isa::sse2, Isa::avx2}) {
    if (!isa_usable(isa)) continue;
    for (int format = 0; format < 4; ++format) {
      const SpriteFxSet set = sprite_fx(format, isa);
      for (Kind kind : {kKeyed, kBlended, kKeyedBlended}) {
        fn(isa, format, kLayout[format].bpp, set, kind);
      }
    }
  }
}

// Each copy over a random surface with a padded pitch, in every
// instruction set: keyed pixels leave the surface alone, every other pixel
// is copied or averaged, and nothing outside the rectangle changes.
TEST_F(SpriteFxTest, CopiesMatchTheRulesPixelForPixel) {
  std::mt19937 rng(5);
  each_copy([&](Isa isa, int format, int bpp, const SpriteFxSet& set, Kind kind) {
    // 14, 20, 32, 200: the game's widths; 7: odd, narrower than any it
    // draws; 11, 16, 17 and 21: the ends of the short rows' own steps.
    for (int width : {14, 20, 32, 200, 7, 11, 16, 17, 21}) {
      SCOPED_TRACE(testing::Message() << "isa " << static_cast<int>(isa) << " format " << format
                                      << " kind " << kind << " width " << width);
      const int height = 3;
      surface_pitch = 640 * bpp + 20;
      std::vector<std::uint32_t> sprite(width * height);
      std::vector<std::uint8_t> sprite_bytes(width * height * bpp);
      for (std::size_t i = 0; i < sprite.size(); ++i) {
        sprite[i] = prepared_pixel(format, kind, i, i % 4 == 1, rng);
        store(sprite_bytes.data() + i * bpp, bpp, sprite[i]);
      }
      std::vector<std::uint8_t> surface(surface_pitch * (height + 2));
      for (auto& b : surface) b = static_cast<std::uint8_t>(rng());
      const std::vector<std::uint8_t> before = surface;
      const int x0 = 3, y0 = 1;  // an odd pixel address
      std::uint8_t* dst = surface.data() + y0 * surface_pitch + x0 * bpp;
      const BlitFn blit = kind == kKeyed     ? set.keyed
                          : kind == kBlended ? set.blended
                                             : set.keyed_blended;
      blit(sprite_bytes.data(), dst, width, height);

      std::vector<std::uint8_t> want = before;
      for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
          std::uint8_t* p = want.data() + (y0 + y) * surface_pitch + (x0 + x) * bpp;
          store(p, bpp, copied(format, kind, sprite[y * width + x], load(p, bpp)));
        }
      }
      EXPECT_TRUE(surface == want);
    }
  });
}

// Tiles side by side in one pass, with and without edges, in every
// instruction set: each pixel is the copy's rule applied to what lies
// under it, the picture or, where marked, the particles' colour; a missing
// tile and the edges get what lies under them; the marks are left as they
// are and nothing outside the run changes.
TEST_F(SpriteFxTest, TilesInOnePassMatchTheRulesOverThePictureAndTheParticles) {
  std::mt19937 rng(17);
  constexpr int kTiles = 5, kStride = (32 * kTiles + 64) / 8;
  each_copy([&](Isa isa, int format, int bpp, const SpriteFxSet& set, Kind kind) {
    for (int edge : {0, 16}) {
      SCOPED_TRACE(testing::Message() << "isa " << static_cast<int>(isa) << " format " << format
                                      << " kind " << kind << " edge " << edge);
      const int run = 2 * edge + 32 * kTiles;
      std::vector<std::uint32_t> tiles(kTiles * 1024);
      std::vector<std::uint8_t> tile_bytes(tiles.size() * bpp);
      for (std::size_t i = 0; i < tiles.size(); ++i) {
        const bool key = rng() % 3 == 0;
        tiles[i] = prepared_pixel(format, kind, i, key, rng);
        store(tile_bytes.data() + i * bpp, bpp, tiles[i]);
      }
      // Tile 2 holds whole keys only, as the game's prepared art does, so
      // that in 8:8:8 it is halved when its other pixels are.
      for (int p = 2 * 1024; p < 3 * 1024; ++p) {
        std::uint8_t* b = tile_bytes.data() + p * bpp;
        if (format == 2 && b[0] == 0xFF && b[1] == 0xFF) b[2] = 0xFF;
        tiles[p] = load(b, bpp);
      }
      // What an art's conversion finds out, given for some tiles (TileArt).
      std::uint32_t keys[kTiles][32] = {};
      bool halved[kTiles];
      for (int i = 0; i < kTiles; ++i) {
        halved[i] = true;
        for (int p = 0; p < 1024; ++p) {
          const std::uint8_t* b = tile_bytes.data() + (i * 1024 + p) * bpp;
          const bool all_ff = std::all_of(b, b + bpp, [](std::uint8_t v) { return v == 0xFF; });
          const bool low = std::all_of(b, b + bpp, [](std::uint8_t v) { return v < 0x80; });
          const bool key = format == 2 ? b[0] == 0xFF && b[1] == 0xFF : all_ff;
          if (key) keys[i][p / 32] |= 1u << (p % 32);
          halved[i] = halved[i] && (all_ff || low);
        }
      }
      TileArt tile_at[kTiles];
      for (int i = 0; i < kTiles; ++i) {
        tile_at[i].pixels = tile_bytes.data() + i * 1024 * bpp;
        if (i % 2 == 0) tile_at[i] = {tile_at[i].pixels, keys[i], halved[i]};
      }
      tile_at[3] = {};

      const std::ptrdiff_t pitch = 700 * bpp + 4;
      std::vector<std::uint8_t> picture(pitch * 32 + 8);
      for (auto& b : picture) b = static_cast<std::uint8_t>(rng());
      // Rows without marks, rows of every pixel, scattered marks.
      // The bytes past the run's marks hold marks of something else, which
      // the copy must not read.
      std::vector<std::uint8_t> marks(32 * kStride, 0);
      auto marked = [&](const std::vector<std::uint8_t>& m, int x, int y) {
        return (m[y * kStride + x / 8] >> (x % 8) & 1) != 0;
      };
      for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 8 * kStride; ++x) {
          const bool on = x >= run || y % 4 == 1 || (y % 4 == 2 && rng() % 5 == 0);
          if (on) marks[y * kStride + x / 8] |= static_cast<std::uint8_t>(1u << (x % 8));
        }
      }
      const std::vector<std::uint8_t> marks_before = marks;
      const std::uint32_t colour = converted_pixel(format, rng);
      alignas(32) std::uint8_t colour_row[32 * 4];
      for (int x = 0; x < 32; ++x) store(colour_row + x * bpp, bpp, colour);

      surface_pitch = 640 * bpp + 20;
      std::vector<std::uint8_t> surface(surface_pitch * 34);
      for (auto& b : surface) b = static_cast<std::uint8_t>(rng());
      const std::vector<std::uint8_t> before = surface;
      const int x0 = 3;  // an odd pixel address
      std::uint8_t* dst = surface.data() + surface_pitch + x0 * bpp;
      const TilesFn fn = kind == kKeyed     ? set.keyed_tiles
                         : kind == kBlended ? set.blended_tiles
                                            : set.keyed_blended_tiles;
      fn(tile_at, kTiles, TileUnder{picture.data(), pitch, marks.data(), kStride, colour_row, edge},
         dst);

      std::vector<std::uint8_t> want = before;
      for (int y = 0; y < 32; ++y) {
        for (int px = 0; px < run; ++px) {
          const std::uint32_t u = marked(marks_before, px, y)
                                      ? colour
                                      : load(picture.data() + y * pitch + px * bpp, bpp);
          const int i = px < edge ? -1 : (px - edge) / 32;
          const bool tile = i >= 0 && i < kTiles && tile_at[i].pixels != nullptr;
          const std::uint32_t out =
              tile ? copied(format, kind, tiles[i * 1024 + y * 32 + (px - edge) % 32], u) : u;
          store(want.data() + (1 + y) * surface_pitch + (x0 + px) * bpp, bpp, out);
        }
      }
      EXPECT_TRUE(surface == want);
      EXPECT_TRUE(marks == marks_before);
    }
  });
}

// The key, halving and blend cases worked out by hand, in the formats' own numbers.
TEST_F(SpriteFxTest, BlendingKnownColours) {
  const struct {
    int format;
    std::uint32_t sprite, surface, once, twice;
    const char* what;
  } cases[] = {
      {0, 0x0000, 0x7FFF, 0x3DEF, 0x1CE7, "black over white: 31 becomes 15, then 7"},
      {0, 0x0000, 0xFFFF, 0x3DEF, 0x1CE7, "the surface's top bit is dropped"},
      {0, 0x3DEF, 0x0000, 0x3DEF, 0x5AD6, "a halved white over black, then 15 + 7"},
      {1, 0x0000, 0xFFFF, 0x7BEF, 0x39E7, "5:6:5 white: green 63 becomes 31"},
      {2, 0x000000, 0xFFFFFF, 0x7F7F7F, 0x3F3F3F, "8:8:8"},
      {3, 0x00000000, 0xFFFFFFFF, 0x7F7F7F7F, 0x3F3F3F3F, "8:8:8:8, fourth byte too"},
      {3, 0x0073737F, 0x00E7E7FF, 0x00E6E6FE, 0x00E6E6FE, "the halved ground over the lavender"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const int bpp = kLayout[c.format].bpp;
    surface_pitch = 640 * bpp;
    std::uint8_t sprite[8], surface[8];
    for (int i = 0; i < 2; ++i) {
      store(sprite + i * bpp, bpp, c.sprite);
      store(surface + i * bpp, bpp, c.surface);
    }
    sprite_fx(c.format).blended(sprite, surface, 2, 1);
    EXPECT_EQ(load(surface, bpp), c.once);
    EXPECT_EQ(load(surface + bpp, bpp), c.once);
    sprite_fx(c.format).keyed_blended(sprite, surface, 2, 1);
    EXPECT_EQ(load(surface, bpp), c.twice);
  }
}

}  // namespace
}  // namespace murel
