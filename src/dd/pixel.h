// Pixel formats as traits: how many bytes a pixel takes, how channels pack,
// and how a pixel word is read from and written to (unaligned) memory.
// Drawing routines are written once over these and instantiated per format.
#pragma once

#include <cstdint>
#include <cstring>

namespace murel {

// Little-endian load and store of the low `Bytes` bytes of a word.
template <int Bytes>
inline std::uint32_t load_pixel(const std::uint8_t* p) {
  std::uint32_t v = 0;
  if constexpr (Bytes == 2) {
    std::uint16_t w;
    std::memcpy(&w, p, 2);
    v = w;
  } else if constexpr (Bytes == 3) {
    v = p[0] | (p[1] << 8) | (std::uint32_t{p[2]} << 16);
  } else {
    std::memcpy(&v, p, 4);
  }
  return v;
}

template <int Bytes>
inline void store_pixel(std::uint8_t* p, std::uint32_t v) {
  if constexpr (Bytes == 2) {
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

struct Rgb {
  int r, g, b;
};

// Channel positions; 8:8:8 and 8:8:8:8 store blue, green, red in memory
// order, which is the little-endian word 0xRRGGBB.
struct Format1555 {
  static constexpr int index = 0;
  static constexpr int bpp = 2;
  static constexpr int red_shift = 10, green_shift = 5;
  static constexpr int red_bits = 5, green_bits = 5, blue_bits = 5;
};
struct Format565 {
  static constexpr int index = 1;
  static constexpr int bpp = 2;
  static constexpr int red_shift = 11, green_shift = 5;
  static constexpr int red_bits = 5, green_bits = 6, blue_bits = 5;
};
struct Format888 {
  static constexpr int index = 2;
  static constexpr int bpp = 3;
  static constexpr int red_shift = 16, green_shift = 8;
  static constexpr int red_bits = 8, green_bits = 8, blue_bits = 8;
};
struct Format8888 {
  static constexpr int index = 3;
  static constexpr int bpp = 4;
  static constexpr int red_shift = 16, green_shift = 8;
  static constexpr int red_bits = 8, green_bits = 8, blue_bits = 8;
};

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

}  // namespace murel
