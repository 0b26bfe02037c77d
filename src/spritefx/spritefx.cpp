#include "spritefx/spritefx.h"

#include "dd/dd.h"
#include "dd/pixel.h"
#include "game/game.h"

namespace murel {
namespace {

// Per-format constants of the two effects.
template <class F>
struct Fx;
template <>
struct Fx<Format1555> {
  static constexpr std::uint32_t half_mask = 0x7DEF, blend_mask = 0x3DEF, key = 0xFFFF;
};
template <>
struct Fx<Format565> {
  static constexpr std::uint32_t half_mask = 0x7BEF, blend_mask = 0x7BEF, key = 0xFFFF;
};
template <>
struct Fx<Format888> {
  static constexpr std::uint32_t half_mask = 0x7F7F7F, blend_mask = 0x7F7F7F, key = 0xFFFFFF;
};
template <>
struct Fx<Format8888> {
  static constexpr std::uint32_t half_mask = 0x7F7F7F7F, blend_mask = 0x7F7F7F7F,
                                 key = 0xFFFFFFFF;
};

template <class F>
void prepare_sprite(std::uint8_t* converted, const std::uint8_t* source, int count) {
  constexpr int B = F::bpp;
  if (options & OPT_TRANSLUCENCY) {
    for (int i = 0; i < count; ++i) {
      std::uint8_t* p = converted + i * B;
      store_pixel<B>(p, (load_pixel<B>(p) >> 1) & Fx<F>::half_mask);
    }
  }
  if (options & OPT_TRANSPARENCY) {
    for (int i = 0; i < count; ++i) {
      if (source[i] > 128) store_pixel<B>(converted + i * B, Fx<F>::key);
    }
  }
}

// A source pixel that holds the colour key is transparent. The 24-bit
// test looks at blue and green only, which for prepared art is the same.
template <class F>
bool is_key(const std::uint8_t* s) {
  if constexpr (F::bpp == 3) return s[0] == 0xFF && s[1] == 0xFF;
  return load_pixel<F::bpp>(s) == Fx<F>::key;
}

// The surface half plus the (already halved) sprite pixel.
template <class F>
std::uint32_t blend(std::uint32_t sprite, std::uint32_t surface) {
  return sprite + ((surface >> 1) & Fx<F>::blend_mask);
}

template <class F, bool Keyed, bool Blended>
void blit_fx(const std::uint8_t* source, std::uint8_t* destination, int width, int height) {
  constexpr int B = F::bpp;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const std::uint8_t* s = source + x * B;
      std::uint8_t* d = destination + x * B;
      if (Keyed && is_key<F>(s)) continue;
      const std::uint32_t v = load_pixel<B>(s);
      store_pixel<B>(d, Blended ? blend<F>(v, load_pixel<B>(d)) : v);
    }
    source += width * B;
    destination += surface_pitch;
  }
}

}  // namespace

SpriteFxSet sprite_fx(std::int32_t format) {
  return with_format(format, []<class F>() {
    return SpriteFxSet{prepare_sprite<F>, blit_fx<F, true, false>, blit_fx<F, false, true>,
                       blit_fx<F, true, true>};
  });
}

}  // namespace murel
