// Pixel formats as traits: how many bytes a pixel takes, how its channels
// pack, and the few pixel values each format's routines are built from (the
// colour key, the halving and blend masks, the solid background, the white
// particle). Drawing routines are written once over these and instantiated
// per format, or per pixel size where formats share a routine.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "base/isa.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#define MUREL_SSE2 1
#endif

namespace murel {

// Compiled into the kernel files too: under the namespace of the flags
// (base/isa.h).
inline namespace MUREL_TARGET_NAMESPACE {

// Little-endian load and store of the low `Bytes` bytes of a word.
template <int Bytes>
inline std::uint32_t load_pixel(const std::uint8_t* p) {
  static_assert(Bytes >= 1 && Bytes <= 4);
  if constexpr (Bytes == 1) {
    return p[0];
  } else if constexpr (Bytes == 2) {
    std::uint16_t w;
    std::memcpy(&w, p, 2);
    return w;
  } else if constexpr (Bytes == 3) {
    return p[0] | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16);
  } else {
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
  }
}

// Transparent pixels hold the key. The 24-bit test looks at blue and green
// only, which for prepared art is the same as the whole pixel.
template <int Bpp>
inline bool is_key(const std::uint8_t* s) {
  if constexpr (Bpp == 3) {
    return s[0] == 0xFF && s[1] == 0xFF;
  } else {
    return load_pixel<Bpp>(s) == (Bpp == 2 ? 0xFFFFu : 0xFFFFFFFFu);
  }
}

template <int Bytes>
inline void store_pixel(std::uint8_t* p, std::uint32_t v) {
  static_assert(Bytes >= 1 && Bytes <= 4);
  if constexpr (Bytes == 1) {
    p[0] = static_cast<std::uint8_t>(v);
  } else if constexpr (Bytes == 2) {
    const std::uint16_t w = static_cast<std::uint16_t>(v);
    std::memcpy(p, &w, 2);
  } else if constexpr (Bytes == 3) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
    p[2] = static_cast<std::uint8_t>(v >> 16);
  } else {
    std::memcpy(p, &v, 4);
  }
}

// One row of an opaque copy. The game's sprite rows are 28 to 800 bytes
// long, and a call of memcpy (with its size dispatch) costs more than such
// a row: they go in 16-byte steps inline, the last step overlapping the
// one before. The 640-pixel rows of the background go to memcpy.
inline void copy_row(std::uint8_t* d, const std::uint8_t* s, std::size_t n) {
#if MUREL_SSE2
  if (n >= 16 && n <= 1024) {
    for (std::size_t i = 0; i + 16 < n; i += 16) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i),
                       _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i)));
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + n - 16),
                     _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + n - 16)));
    return;
  }
#endif
  std::memcpy(d, s, n);
}

}  // namespace MUREL_TARGET_NAMESPACE

struct Rgb {
  int r, g, b;
};

// Channel positions: 8:8:8 and 8:8:8:8 store blue, green, red in memory
// order, which is the little-endian word 0xRRGGBB.
//
// half_mask keeps what is left of each channel after the whole pixel is
// shifted right by one; blend_mask does the same for the surface pixel of a
// blend. On 1:5:5:5 the blend mask also drops the surface's unused top bit,
// which the shift would carry into red. The key has every bit set; no
// halved pixel and no end colour of a ramp can equal it.
struct Format1555 {
  static constexpr int index = 0;
  static constexpr int bpp = 2;
  static constexpr int red_shift = 10, green_shift = 5;
  static constexpr int red_bits = 5, green_bits = 5, blue_bits = 5;
  static constexpr std::uint32_t key = 0xFFFF;
  static constexpr std::uint32_t half_mask = 0x7DEF, blend_mask = 0x3DEF;
  static constexpr std::uint32_t background = 0x701F;  // violet: this format's green is 0
  static constexpr std::uint32_t white = 0x7FFF;
};
struct Format565 {
  static constexpr int index = 1;
  static constexpr int bpp = 2;
  static constexpr int red_shift = 11, green_shift = 5;
  static constexpr int red_bits = 5, green_bits = 6, blue_bits = 5;
  static constexpr std::uint32_t key = 0xFFFF;
  static constexpr std::uint32_t half_mask = 0x7BEF, blend_mask = 0x7BEF;
  static constexpr std::uint32_t background = 0xE73F;
  static constexpr std::uint32_t white = 0xFFFF;
};
struct Format888 {
  static constexpr int index = 2;
  static constexpr int bpp = 3;
  static constexpr int red_shift = 16, green_shift = 8;
  static constexpr int red_bits = 8, green_bits = 8, blue_bits = 8;
  static constexpr std::uint32_t key = 0xFFFFFF;
  static constexpr std::uint32_t half_mask = 0x7F7F7F, blend_mask = 0x7F7F7F;
  static constexpr std::uint32_t background = 0xE7E7FF;
  static constexpr std::uint32_t white = 0xFFFFFF;
};
struct Format8888 {
  static constexpr int index = 3;
  static constexpr int bpp = 4;
  static constexpr int red_shift = 16, green_shift = 8;
  static constexpr int red_bits = 8, green_bits = 8, blue_bits = 8;
  static constexpr std::uint32_t key = 0xFFFFFFFF;
  // The fourth byte is halved with the rest.
  static constexpr std::uint32_t half_mask = 0x7F7F7F7F, blend_mask = 0x7F7F7F7F;
  static constexpr std::uint32_t background = 0x00E7E7FF;
  static constexpr std::uint32_t white = 0x00FFFFFF;
};

inline namespace MUREL_TARGET_NAMESPACE {

// A per-pixel mask spread over a word of `Bytes` bytes, for the routines
// that step over several channels (or pixels) at once. The 8-bit formats'
// masks are the same in every byte, so any byte alignment serves.
template <class F, int Bytes>
constexpr std::uint32_t spread_mask(std::uint32_t mask) {
  if constexpr (F::bpp == 2 && Bytes == 4) {
    return mask | (mask << 16);
  } else if constexpr (F::bpp == 2) {
    static_assert(Bytes == 2);
    return mask;
  } else {
    const std::uint32_t byte = mask & 0xFF;
    return byte * (Bytes == 4 ? 0x01010101u : Bytes == 2 ? 0x0101u : 1u);
  }
}

// Channels in the format's own units, packed without shifting them down.
template <class F>
constexpr std::uint32_t pack(Rgb c) {
  return (static_cast<std::uint32_t>(c.r) << F::red_shift) |
         (static_cast<std::uint32_t>(c.g) << F::green_shift) | static_cast<std::uint32_t>(c.b);
}

// Calls f.template operator()<Format>() for the format with this index.
template <class Fn>
decltype(auto) with_format(std::int32_t index, Fn&& f) {
  switch (index) {
    case 0: return f.template operator()<Format1555>();
    case 1: return f.template operator()<Format565>();
    case 2: return f.template operator()<Format888>();
    default: return f.template operator()<Format8888>();
  }
}

}  // namespace MUREL_TARGET_NAMESPACE
}  // namespace murel
