#include "spritefx/spritefx.h"

#include <cstddef>

#include "dd/pixel.h"
#include "game/game.h"
#include "spritefx/copies.h"

namespace murel {
namespace {

// The step of a halving on `count` words of W bytes each, the mask keeping
// every channel's bits from crossing into its neighbour.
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

}  // namespace

SpriteFxSet sprite_fx(std::int32_t format, Isa isa) {
  if (!isa_usable(isa)) isa = widest_isa();
  SpriteFxSet set;
  switch (isa) {
#if MUREL_X86_KERNELS
    case Isa::avx2: set = sprite_copies<Isa::avx2>(format); break;
    case Isa::sse2: set = sprite_copies<Isa::sse2>(format); break;
#endif
    default: set = sprite_copies<Isa::scalar>(format); break;
  }
  set.prepare_sprite = with_format(format, []<class F>() { return prepare_sprite<F>; });
  return set;
}

}  // namespace murel
