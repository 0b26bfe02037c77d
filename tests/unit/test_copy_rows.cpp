// The copies and the particle passes of each instruction set's build
// (plain C++, SSE2, AVX2) against a model of the copies' steps, one at
// a time: every row width from 1 to 40 (where the 16- and 32-byte vectors,
// their overlapping last vector and the pixel-by-pixel tails take turns)
// and a few long ones, on sprite bytes that are anything at all (not only
// prepared art, so a carry that crosses a step's border shows), key pixels
// included. Source and surface end exactly at the last byte drawn, so a
// read past a row's end is a read past the allocation. A build the
// processor cannot run is skipped, with the reason.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "../support/pixels.h"
#include "assets/assets.h"
#include "bgfx/bgfx.h"
#include "dd/dd.h"
#include "dd/pixel.h"
#include "game/game.h"
#include "spritefx/spritefx.h"

namespace murel {

// For gtest's messages and the tests' names.
const char* isa_name(Isa isa) {
  return isa == Isa::scalar ? "scalar" : isa == Isa::sse2 ? "sse2" : "avx2";
}
void PrintTo(Isa isa, std::ostream* out) { *out << isa_name(isa); }

namespace {

constexpr int kBpp[4] = {2, 2, 3, 4};
constexpr std::uint32_t kBlendMask[4] = {0x3DEF, 0x7BEF, 0x7F7F7F, 0x7F7F7F7F};

using murel_support::load;
using murel_support::store;
// One step of a blend on a word of `bytes` bytes: sprite + ((surface >> 1)
// AND mask), the sum cut to the word.
void step(const std::uint8_t* s, std::uint8_t* d, int bytes, std::uint32_t mask) {
  store(d, bytes, load(s, bytes) + ((load(d, bytes) >> 1) & mask));
}
bool keyed(int format, const std::uint8_t* s) {
  if (format == 2) return s[0] == 0xFF && s[1] == 0xFF;
  return load(s, kBpp[format]) == (format == 3 ? 0xFFFFFFFFu : 0xFFFFu);
}

enum Kind { kKeyed, kBlended, kKeyedBlended };

// One row, step by step as the copies are defined.
void model_row(int format, Kind kind, const std::uint8_t* s, std::uint8_t* d, int width) {
  const int bpp = kBpp[format];
  const std::uint32_t mask = kBlendMask[format];
  if (kind == kBlended) {
    const int bytes = width * bpp;
    if (format < 2) {  // two pixels per 32-bit step, an odd last pixel alone
      int i = 0;
      for (; i + 4 <= bytes; i += 4) step(s + i, d + i, 4, mask | mask << 16);
      if (i < bytes) step(s + i, d + i, 2, mask);
    } else if (format == 2) {  // 16-bit steps, an odd last byte alone
      int i = 0;
      for (; i + 2 <= bytes; i += 2) step(s + i, d + i, 2, 0x7F7F);
      if (i < bytes) step(s + i, d + i, 1, 0x7F);
    } else {
      for (int i = 0; i < bytes; i += 4) step(s + i, d + i, 4, mask);
    }
    return;
  }
  for (int x = 0; x < width; ++x, s += bpp, d += bpp) {
    if (keyed(format, s)) continue;
    if (kind == kKeyed) {
      std::copy(s, s + bpp, d);
    } else if (format == 2) {
      step(s, d, 2, 0x7F7F);
      step(s + 2, d + 2, 1, 0x7F);
    } else {
      step(s, d, bpp, mask);
    }
  }
}

// Anything at all, with keys and (on 8:8:8) pixels keyed by their first two
// bytes alone sprinkled in, sometimes in runs.
std::vector<std::uint8_t> sprite_bytes(int format, int pixels, std::mt19937& rng) {
  const int bpp = kBpp[format];
  std::vector<std::uint8_t> out(static_cast<std::size_t>(pixels * bpp));
  for (auto& b : out) b = static_cast<std::uint8_t>(rng());
  for (int i = 0; i < pixels; ++i) {
    const unsigned r = rng() % 8;
    std::uint8_t* p = out.data() + i * bpp;
    if (r < 2) std::fill(p, p + bpp, 0xFF);
    if (r == 2 && format == 2) p[0] = p[1] = 0xFF;
    if (r == 3 && format == 2) p[0] = 0xFF;  // one FF byte is not a key
  }
  return out;
}

// Each test runs once per instruction set.
class CopyRows : public testing::TestWithParam<Isa> {
 protected:
  void SetUp() override {
    if (isa_usable(GetParam())) return;
#if MUREL_X86_KERNELS
    GTEST_SKIP() << "this processor has no AVX2";
#else
    GTEST_SKIP() << "the SSE2 and AVX2 builds are made for x86-64 only";
#endif
  }
};

INSTANTIATE_TEST_SUITE_P(Isa, CopyRows, testing::Values(Isa::scalar, Isa::sse2, Isa::avx2),
                         [](const testing::TestParamInfo<Isa>& info) {
                           return std::string(isa_name(info.param));
                         });

TEST_P(CopyRows, EveryWidthMatchesTheRulesStepByStep) {
  std::mt19937 rng(2024);
  std::vector<int> widths;
  for (int w = 1; w <= 40; ++w) widths.push_back(w);
  for (int w : {41, 47, 48, 49, 63, 64, 65, 200, 213, 640}) widths.push_back(w);
  const std::int32_t saved_pitch = surface_pitch;
  for (int format = 0; format < 4; ++format) {
    const int bpp = kBpp[format];
    const SpriteFxSet set = sprite_fx(format, GetParam());
    for (Kind kind : {kKeyed, kBlended, kKeyedBlended}) {
      const BlitFn blit = kind == kKeyed     ? set.keyed
                          : kind == kBlended ? set.blended
                                             : set.keyed_blended;
      for (int width : widths) {
        for (int x0 : {0, 1}) {
          SCOPED_TRACE(testing::Message() << "format " << format << " kind " << kind << " width "
                                          << width << " x " << x0);
          const int height = 3;
          surface_pitch = (x0 + width) * bpp + 6;
          const std::vector<std::uint8_t> source = sprite_bytes(format, width * height, rng);
          std::vector<std::uint8_t> surface(
              static_cast<std::size_t>((height - 1) * surface_pitch + (x0 + width) * bpp));
          for (auto& b : surface) b = static_cast<std::uint8_t>(rng());
          std::vector<std::uint8_t> want = surface;
          for (int y = 0; y < height; ++y) {
            model_row(format, kind, source.data() + y * width * bpp,
                      want.data() + y * surface_pitch + x0 * bpp, width);
          }
          blit(source.data(), surface.data() + x0 * bpp, width, height);
          ASSERT_TRUE(surface == want);
        }
      }
    }
  }
  surface_pitch = saved_pitch;
}

// Prepared art, where every pixel is the key or halved, may take a shorter
// way through the keyed-blended copy; it must give the same pixels, and a
// block that only nearly has that form must not. The tile sheet's own mask
// keys the pixels, at the tile width and at widths whose rows end inside or
// between blocks; each fault is put into one row of otherwise prepared art.
TEST_P(CopyRows, KeyedBlendedOnPreparedArt) {
  struct Fault {
    const char* name;
    std::uint8_t bytes[3];
    bool on_key;  // written over a key pixel rather than a halved one
  };
  const Fault faults[] = {
      {"none", {0, 0, 0}, false},
      {"top bit in a halved pixel", {0x12, 0x80, 0x05}, false},
      {"FF blue alone", {0xFF, 0x10, 0x10}, false},
      {"key by blue and green, red below 80", {0xFF, 0xFF, 0x00}, true},
      {"key by blue and green, red 80", {0xFF, 0xFF, 0x80}, true},
      {"FF red alone", {0x00, 0x00, 0xFF}, false},
  };
  const std::uint32_t saved_options = options;
  const std::int32_t saved_pitch = surface_pitch;
  options |= OPT_TRANSPARENCY | OPT_TRANSLUCENCY;
  std::mt19937 rng(77);
  for (int format = 0; format < 4; ++format) {
    const int bpp = kBpp[format];
    const SpriteFxSet set = sprite_fx(format, GetParam());
    // 11 to 21 and 84 (64 and 20): the short rows of the digits and labels.
    for (int width : {32, 31, 33, 64, 70, 96, 100, 11, 20, 21, 22, 84}) {
      for (const Fault& fault : faults) {
        const bool faulty = &fault != &faults[0];
        if (faulty && format != 2) continue;  // the faults are 8:8:8 pixels
        SCOPED_TRACE(testing::Message()
                     << "format " << format << " width " << width << " fault " << fault.name);
        const int height = static_cast<int>(sizeof assets::tiles) / width;
        const int count = width * height;
        std::vector<std::uint8_t> sprite(static_cast<std::size_t>(count * bpp));
        for (auto& b : sprite) b = static_cast<std::uint8_t>(rng());
        set.prepare_sprite(sprite.data(), assets::tiles, count);
        if (faulty) {
          int at = static_cast<int>(rng() % static_cast<unsigned>(count));
          while ((assets::tiles[at] > 128) != fault.on_key) at = (at + 1) % count;
          std::copy(fault.bytes, fault.bytes + 3, sprite.begin() + 3 * at);
        }
        surface_pitch = width * bpp + 10;
        std::vector<std::uint8_t> surface(
            static_cast<std::size_t>((height - 1) * surface_pitch + width * bpp));
        for (auto& b : surface) b = static_cast<std::uint8_t>(rng());
        std::vector<std::uint8_t> want = surface;
        for (int y = 0; y < height; ++y) {
          model_row(format, kKeyedBlended, sprite.data() + y * width * bpp,
                    want.data() + y * surface_pitch, width);
        }
        set.keyed_blended(sprite.data(), surface.data(), width, height);
        ASSERT_TRUE(surface == want);
      }
    }
  }
  options = saved_options;
  surface_pitch = saved_pitch;
}

TEST(RowCopy, OfEveryLength) {
  std::mt19937 rng(3);
  std::vector<std::size_t> lengths;
  for (std::size_t n = 1; n <= 40; ++n) lengths.push_back(n);
  for (std::size_t n : {1000, 1023, 1024, 1025, 1280, 2560}) lengths.push_back(n);
  for (std::size_t n : lengths) {
    SCOPED_TRACE(n);
    std::vector<std::uint8_t> from(n), to(n + 1);
    for (auto& b : from) b = static_cast<std::uint8_t>(rng());
    to[n] = 0x5C;
    copy_row(to.data(), from.data(), n);
    EXPECT_TRUE(std::equal(from.begin(), from.end(), to.begin()));
    EXPECT_EQ(to[n], 0x5C);
  }
}

// The particle passes against a plain scan of the field, on coordinates
// that a wrapping fractal produces: far outside, at the 16-bit borders
// (where narrowing without saturation would alias into the window) and at
// the edges of each area.
TEST_P(CopyRows, ParticlePassesMatchAScanOfTheField) {
  std::mt19937 rng(99);
  const std::int32_t odd[] = {-1,           0,         -32768,    -32769, 32767, 32768, 65536 + 100,
                              -65536 + 100, INT32_MIN, INT32_MAX, 639,    640,   479,   480,
                              15,           16,        47,        48};
  for (int i = 0; i < PARTICLES; ++i) {
    const unsigned r = rng() % 4;
    particles.x[i] = r == 0 ? odd[rng() % std::size(odd)] : static_cast<std::int32_t>(rng() % 700);
    particles.y[i] = r == 1 ? odd[rng() % std::size(odd)] : static_cast<std::int32_t>(rng() % 520);
  }
  particles_moved();
  struct Area {
    int kind;  // 0 whole, 1 cell, 2 rectangle
    int x, y, w, h;
  };
  // Cells as (column, row) in x, y. The last three are whole rows of the
  // window: those that begin and end on the index's bands of 16 rows are
  // answered with no test at all, the others with a test of the rows.
  const Area areas[] = {{0, 0, 0, 640, 480},  {1, 0, 0, 0, 0},       {1, 18, 12, 0, 0},
                        {2, 91, 16, 100, 32}, {2, 600, 460, 40, 20}, {2, 16, 444, 608, 20},
                        {2, 0, 100, 640, 37}, {2, 0, 460, 640, 20},  {2, 0, 80, 640, 64}};
  const std::int32_t saved_pitch = surface_pitch;
  for (int format = 0; format < 4; ++format) {
    const int bpp = kBpp[format];
    for (bool white : {false, true}) {
      const std::uint32_t colour = !white        ? 0
                                   : format == 0 ? 0x7FFF
                                   : format == 1 ? 0xFFFF
                                                 : 0xFFFFFF;
      const ParticleRoutines p = particle_routines(format, white, GetParam());
      // The usual pitch, and the largest and smallest pitches either side
      // of 32767 bytes.
      for (std::int32_t pitch : {640 * bpp + 36, 32767, 32768}) {
        if (pitch > 32000 && white) continue;  // one colour is enough there
        surface_pitch = pitch;
        for (const Area& a : areas) {
          if (pitch > 32000 && a.kind == 1) continue;
          SCOPED_TRACE(testing::Message()
                       << "format " << format << " white " << white << " pitch " << pitch
                       << " area " << a.kind << " " << a.x << "," << a.y);
          const std::size_t size = static_cast<std::size_t>(pitch) * 480;
          std::vector<std::uint8_t> surface(size, 0xA5), want(size, 0xA5);
          int x0 = a.x, y0 = a.y, x1 = a.x + a.w - 1, y1 = a.y + a.h - 1;
          if (a.kind == 1) {
            x0 = 16 + 32 * a.x, x1 = x0 + 31;
            y0 = 432 - 32 * a.y, y1 = y0 + 31;
          }
          for (int i = 0; i < PARTICLES; ++i) {
            const std::int32_t x = particles.x[i], y = particles.y[i];
            if (x >= x0 && x <= x1 && y >= y0 && y <= y1) {
              store(want.data() + static_cast<std::size_t>(y) * pitch + x * bpp, bpp, colour);
            }
          }
          if (a.kind == 0) p.whole(surface.data());
          if (a.kind == 1) p.cell(surface.data(), a.x, a.y);
          if (a.kind == 2) p.rect(surface.data(), a.x, a.y, a.w, a.h);
          ASSERT_TRUE(surface == want);
        }
      }
    }
  }
  surface_pitch = saved_pitch;
  std::fill(std::begin(particles.x), std::end(particles.x), -1);
  std::fill(std::begin(particles.y), std::end(particles.y), -1);
  particles_moved();
}

}  // namespace
}  // namespace murel
