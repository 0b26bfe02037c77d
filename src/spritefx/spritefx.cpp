#include "spritefx/spritefx.h"

#include <cstddef>

#include "dd/dd.h"
#include "dd/pixel.h"
#include "game/game.h"

namespace murel {
namespace {

// `mask` spread over a word of W bytes; the step of a blend or a halving on
// `count` words of W bytes each, the masks keeping every channel's bits
// from crossing into its neighbour.
template <int W>
void blend_words(const std::uint8_t* s, std::uint8_t* d, std::size_t count, std::uint32_t mask) {
  for (std::size_t i = 0; i < count; ++i, s += W, d += W) {
    store_pixel<W>(d, load_pixel<W>(s) + ((load_pixel<W>(d) >> 1) & mask));
  }
}

template <int W>
void halve_words(std::uint8_t* p, std::size_t count, std::uint32_t mask) {
  for (std::size_t i = 0; i < count; ++i, p += W) {
    store_pixel<W>(p, (load_pixel<W>(p) >> 1) & mask);
  }
}

// A run of bytes in the widest steps the format allows: 32 bits (two
// 16-bit pixels, four bytes of 8-bit channels) and then what is left over,
// a single 16-bit pixel or single bytes. Every image of the game comes out
// even, so the leftovers are for odd sizes only.
template <class F>
void halve_run(std::uint8_t* p, std::size_t bytes) {
  const std::size_t words = bytes / 4;
  halve_words<4>(p, words, spread_mask<F, 4>(F::half_mask));
  p += 4 * words;
  bytes -= 4 * words;
  if constexpr (F::bpp == 2) {
    halve_words<2>(p, bytes / 2, F::half_mask);
  } else {
    halve_words<1>(p, bytes, F::half_mask & 0xFF);
  }
}

template <class F>
void prepare_sprite(std::uint8_t* converted, const std::uint8_t* source, int count) {
  if (count <= 0) return;
  if (options & OPT_TRANSLUCENCY) {
    halve_run<F>(converted, static_cast<std::size_t>(count) * F::bpp);
  }
  if (options & OPT_TRANSPARENCY) {
    for (int i = 0; i < count; ++i) {
      if (source[i] > 128) store_pixel<F::bpp>(converted + i * F::bpp, F::key);
    }
  }
}

// Transparent pixels hold the key. The 24-bit test looks at blue and green
// only, which for prepared art is the same as the whole pixel.
template <int Bpp>
bool is_key(const std::uint8_t* s) {
  if constexpr (Bpp == 3) {
    return s[0] == 0xFF && s[1] == 0xFF;
  } else {
    return load_pixel<Bpp>(s) == (Bpp == 2 ? 0xFFFFu : 0xFFFFFFFFu);
  }
}

// Shared by formats of one pixel size: it only compares and copies.
template <int Bpp>
void blit_keyed(const std::uint8_t* source, std::uint8_t* destination, int width, int height) {
  const std::ptrdiff_t row = static_cast<std::ptrdiff_t>(width) * Bpp;
  for (int y = 0; y < height; ++y, source += row, destination += surface_pitch) {
    for (int x = 0; x < width; ++x) {
      const std::uint8_t* s = source + x * Bpp;
      if (!is_key<Bpp>(s)) store_pixel<Bpp>(destination + x * Bpp, load_pixel<Bpp>(s));
    }
  }
}

// No pixel is skipped, so a row is one run of bytes: 16-bit formats step
// two pixels at a time, 8:8:8 two bytes at a time (3 x width / 2 steps a
// row), 8:8:8:8 a pixel at a time.
template <class F>
void blit_blended(const std::uint8_t* source, std::uint8_t* destination, int width, int height) {
  const std::size_t bytes = static_cast<std::size_t>(width) * F::bpp;
  for (int y = 0; y < height; ++y, source += bytes, destination += surface_pitch) {
    if constexpr (F::bpp == 2) {
      const std::size_t pairs = bytes / 4;
      blend_words<4>(source, destination, pairs, spread_mask<F, 4>(F::blend_mask));
      if (bytes % 4 != 0) {
        blend_words<2>(source + 4 * pairs, destination + 4 * pairs, 1, F::blend_mask);
      }
    } else if constexpr (F::bpp == 3) {
      const std::size_t steps = bytes / 2;
      blend_words<2>(source, destination, steps, spread_mask<F, 2>(F::blend_mask));
      if (bytes % 2 != 0) {
        blend_words<1>(source + 2 * steps, destination + 2 * steps, 1, F::blend_mask & 0xFF);
      }
    } else {
      blend_words<4>(source, destination, static_cast<std::size_t>(width), F::blend_mask);
    }
  }
}

// Keyed pixels must be skipped one by one. On 8:8:8 the pixel's first two
// bytes go as one 16-bit step and the third alone.
template <class F>
void blit_keyed_blended(const std::uint8_t* source, std::uint8_t* destination, int width,
                        int height) {
  constexpr int B = F::bpp;
  const std::ptrdiff_t row = static_cast<std::ptrdiff_t>(width) * B;
  for (int y = 0; y < height; ++y, source += row, destination += surface_pitch) {
    for (int x = 0; x < width; ++x) {
      const std::uint8_t* s = source + x * B;
      std::uint8_t* d = destination + x * B;
      if (is_key<B>(s)) continue;
      if constexpr (B == 3) {
        blend_words<2>(s, d, 1, spread_mask<F, 2>(F::blend_mask));
        blend_words<1>(s + 2, d + 2, 1, F::blend_mask & 0xFF);
      } else {
        blend_words<B>(s, d, 1, F::blend_mask);
      }
    }
  }
}

}  // namespace

SpriteFxSet sprite_fx(std::int32_t format) {
  return with_format(format, []<class F>() {
    return SpriteFxSet{prepare_sprite<F>, blit_keyed<F::bpp>, blit_blended<F>,
                       blit_keyed_blended<F>};
  });
}

}  // namespace murel
