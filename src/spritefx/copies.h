// The sprite copies (keyed, blended, keyed and blended), written once for
// every instruction set.
//
// Where a kernel goes, and how it gets its flags (the particle collection,
// bgfx/collect.h, follows the same plan; so does a new kernel, such as a
// copy of a whole line of text):
// - Its code goes into the module's kernel header (this one for sprite
//   copies), inside namespace murel::MUREL_ISA: the plain C++ steps first
//   (the reference, which every build keeps for the ends of rows), the
//   16-byte steps under `#if MUREL_ISA_LEVEL >= 1`, the 32-byte ones under
//   `#if MUREL_ISA_LEVEL >= 2`, and its routine into the table that the
//   entry point at the end returns (copy_set, sprite_copies<Isa>).
// - The flags come from the file names: copies_scalar.cpp, copies_sse2.cpp
//   and copies_avx2.cpp each name their set (`#define MUREL_ISA avx2`) and
//   include this header; CMake compiles every src/*/*_avx2.cpp with -mavx2
//   and leaves the *_sse2.cpp and *_avx2.cpp files out off x86-64. No
//   #pragma or target attribute chooses an instruction set. A new module's
//   kernels get a header like this one and three such files.
// - The public function (sprite_fx, spritefx.cpp) picks a set at run time
//   with isa_usable() / widest_isa() (base/isa.h).
// - The namespace keeps each build's inline and template functions apart:
//   the linker can never keep the AVX2 copy of one for a caller on a
//   processor without AVX2. So a kernel calls no inline function of another
//   header but those of dd/pixel.h and base/isa.h (which sit in a namespace
//   named by the flags), and an AVX2 file has nothing that runs at start.
//   tests/check_isa.sh checks the objects for both.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

#include "dd/pixel.h"
#include "spritefx/spritefx.h"

namespace murel {

// The three copies of format `format` (prepare_sprite left empty) built for
// one instruction set; only those that isa_usable() allows may be called.
template <Isa>
SpriteFxSet sprite_copies(std::int32_t format);
template <>
SpriteFxSet sprite_copies<Isa::scalar>(std::int32_t format);
template <>
SpriteFxSet sprite_copies<Isa::sse2>(std::int32_t format);
template <>
SpriteFxSet sprite_copies<Isa::avx2>(std::int32_t format);

}  // namespace murel

#if defined(MUREL_ISA)

#include "dd/dd.h"

// The steps of a row go inline into the copy of the whole sprite, so that
// each width the game draws (32, 14 and 20 pixels) is laid out once as
// straight-line steps; left to itself the compiler inlines some of them
// and calls others once a row, and which depends on the rest of the build.
#define MUREL_ROW_INLINE inline __attribute__((always_inline))

namespace murel::MUREL_ISA {

static_assert(MUREL_ISA_LEVEL >= 0, "MUREL_ISA is scalar, sse2 or avx2");

// `mask` spread over a word of W bytes; the step of a blend on
// `count` words of W bytes each, the masks keeping every channel's bits
// from crossing into its neighbour.
template <int W>
void blend_words(const std::uint8_t* s, const std::uint8_t* u, std::uint8_t* d, std::size_t count,
                 std::uint32_t mask) {
  for (std::size_t i = 0; i < count; ++i, s += W, u += W, d += W) {
    store_pixel<W>(d, load_pixel<W>(s) + ((load_pixel<W>(u) >> 1) & mask));
  }
}

// ---- One row, pixel by pixel or step by step ------------------------------
// These are the reference copies, step by step as the game defines them:
// every build keeps them. The vector loops below do the same steps several
// at a time and leave the ends of rows to these.

template <int Bpp>
void keyed_pixels(const std::uint8_t* s, const std::uint8_t* u, std::uint8_t* d,
                  std::size_t pixels) {
  for (std::size_t x = 0; x < pixels; ++x, s += Bpp, u += Bpp, d += Bpp) {
    store_pixel<Bpp>(d, load_pixel<Bpp>(is_key<Bpp>(s) ? u : s));
  }
}

// 16-bit formats step two pixels at a time, 8:8:8 two bytes at a time
// (3 x width / 2 steps a row), 8:8:8:8 a pixel at a time; `bytes` starts on
// a step.
template <class F>
void blended_steps(const std::uint8_t* s, const std::uint8_t* u, std::uint8_t* d,
                   std::size_t bytes) {
  if constexpr (F::bpp == 2) {
    const std::size_t pairs = bytes / 4;
    blend_words<4>(s, u, d, pairs, spread_mask<F, 4>(F::blend_mask));
    if (bytes % 4 != 0) {
      blend_words<2>(s + 4 * pairs, u + 4 * pairs, d + 4 * pairs, 1, F::blend_mask);
    }
  } else if constexpr (F::bpp == 3) {
    const std::size_t steps = bytes / 2;
    blend_words<2>(s, u, d, steps, spread_mask<F, 2>(F::blend_mask));
    if (bytes % 2 != 0) {
      blend_words<1>(s + 2 * steps, u + 2 * steps, d + 2 * steps, 1, F::blend_mask & 0xFF);
    }
  } else {
    blend_words<4>(s, u, d, bytes / 4, F::blend_mask);
  }
}

// Keyed pixels are skipped one by one. On 8:8:8 the pixel's first two
// bytes go as one 16-bit step and the third alone.
template <class F>
void keyed_blended_pixels(const std::uint8_t* s, const std::uint8_t* u, std::uint8_t* d,
                          std::size_t pixels) {
  constexpr int B = F::bpp;
  for (std::size_t x = 0; x < pixels; ++x, s += B, u += B, d += B) {
    if (is_key<B>(s)) {
      store_pixel<B>(d, load_pixel<B>(u));
    } else if constexpr (B == 3) {
      blend_words<2>(s, u, d, 1, spread_mask<F, 2>(F::blend_mask));
      blend_words<1>(s + 2, u + 2, d + 2, 1, F::blend_mask & 0xFF);
    } else {
      blend_words<B>(s, u, d, 1, F::blend_mask);
    }
  }
}

#if MUREL_ISA_LEVEL >= 1
// ---- Vector steps ----------------------------------------------------------
// A vector holds 16 bytes of a row. Each blend lane has the width of the
// reference copy's step (16 or 32 bits), so a carry stays where the scalar step
// keeps it; a keyed pixel's bytes are taken from what lies under the sprite,
// which on a copy over the surface writes them back unchanged.

// A whole vector of 16 or 32 bytes from or to bytes anywhere.
template <class V>
inline V load_vector(const std::uint8_t* p) {
#if MUREL_ISA_LEVEL >= 2
  if constexpr (sizeof(V) == 32) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
  } else
#endif
  {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  }
}
template <class V>
inline void store_vector(std::uint8_t* p, V v) {
#if MUREL_ISA_LEVEL >= 2
  if constexpr (sizeof(V) == 32) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v);
  } else
#endif
  {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
  }
}
// `keep` where m is set, `v` elsewhere.
inline __m128i select(__m128i m, __m128i keep, __m128i v) {
  return _mm_or_si128(_mm_and_si128(m, keep), _mm_andnot_si128(m, v));
}

template <int W>
__m128i blend_lanes(__m128i s, __m128i d, __m128i mask) {
  if constexpr (W == 2) {
    return _mm_add_epi16(s, _mm_and_si128(_mm_srli_epi16(d, 1), mask));
  } else {
    return _mm_add_epi32(s, _mm_and_si128(_mm_srli_epi32(d, 1), mask));
  }
}

template <int Bpp>
__m128i key_lanes(__m128i s) {
  const __m128i ones = _mm_set1_epi32(-1);
  return Bpp == 2 ? _mm_cmpeq_epi16(s, ones) : _mm_cmpeq_epi32(s, ones);
}

// A row of `bytes` bytes in vectors of type V from its start. When the row does
// not end on a vector, one more vector ends exactly at the row's end,
// overlapping the one before; it is loaded before anything is stored, so
// both compute the shared bytes from the same surface and store the same
// values. The overlap must start on a lane (Lane bytes). Returns the first
// byte the vectors left to narrower steps: 0 for a row shorter than a
// vector, the row's end when they did it all.
template <class V, int Lane, class Kernel>
MUREL_ROW_INLINE std::size_t vector_steps(const std::uint8_t* s, const std::uint8_t* u,
                                          std::uint8_t* d, std::size_t bytes, Kernel kernel) {
  constexpr std::size_t width = sizeof(V);
  if (bytes < width) return 0;
  const std::size_t full = bytes & ~(width - 1);
  const std::size_t last = bytes - width;
  const bool overlap = full != bytes && last % Lane == 0;
  V s_last{}, u_last{};
  if (overlap) {
    s_last = load_vector<V>(s + last);
    u_last = load_vector<V>(u + last);
  }
  for (std::size_t i = 0; i < full; i += width) {
    store_vector(d + i, kernel(load_vector<V>(s + i), load_vector<V>(u + i)));
  }
  if (!overlap) return full;
  store_vector(d + last, kernel(s_last, u_last));
  return bytes;
}

// The same in 16-byte vectors; `rest` finishes the row from the first byte
// they left.
template <int Lane, class Kernel, class Rest>
MUREL_ROW_INLINE void vector_row(const std::uint8_t* s, const std::uint8_t* u, std::uint8_t* d,
                                 std::size_t bytes, Kernel kernel, Rest rest) {
  const std::size_t at = vector_steps<__m128i, Lane>(s, u, d, bytes, kernel);
  if (at != bytes) rest(at);
}

// ---- 8:8:8 ------------------------------------------------------------------
// A vector at a pixel boundary holds five pixels (bytes 0 to 14) and the
// first byte of the next: layout 0. Rows go in steps of 15 bytes; the
// sixteenth byte is written back as it was, and the next step, loaded
// before this one is stored, then writes its own value there. The row's
// last five pixels go in one more vector that ends with the row: its
// first byte is the last byte of the pixel before (layout 1), stored
// again with the value the steps give it.

// The first byte of each of the five pixels, and the byte that belongs to
// a pixel outside the vector.
template <int Layout>
inline __m128i pixel_starts() {
  if constexpr (Layout == 0) {
    return _mm_setr_epi8(-1, 0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0, 0);
  } else {
    return _mm_setr_epi8(0, -1, 0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0);
  }
}
template <int Layout>
inline __m128i foreign_byte() {
  return Layout == 0 ? _mm_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, -1)
                     : _mm_setr_epi8(-1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
}

// Every byte of the pixels whose blue and green are FF, and the foreign
// byte.
template <int Layout>
inline __m128i keyed24(__m128i s) {
  const __m128i e = _mm_cmpeq_epi8(s, _mm_set1_epi32(-1));
  const __m128i first =
      _mm_and_si128(_mm_and_si128(e, _mm_srli_si128(e, 1)), pixel_starts<Layout>());
  const __m128i whole =
      _mm_or_si128(first, _mm_or_si128(_mm_slli_si128(first, 1), _mm_slli_si128(first, 2)));
  return _mm_or_si128(whole, foreign_byte<Layout>());
}

// Blue and green as one 16-bit step, red alone: bytes add on their own,
// and a carry out of blue goes on into green. The foreign byte is the
// caller's to keep.
template <int Layout>
inline __m128i blended24(__m128i s, __m128i d) {
  const __m128i h = _mm_and_si128(_mm_srli_epi16(d, 1), _mm_set1_epi8(0x7F));
  const __m128i sum = _mm_add_epi8(s, h);
  const __m128i no_carry = _mm_cmpeq_epi8(_mm_adds_epu8(s, h), sum);
  const __m128i carry = _mm_andnot_si128(no_carry, pixel_starts<Layout>());
  return _mm_sub_epi8(sum, _mm_slli_si128(carry, 1));  // an FF byte adds one
}

// The vector that ends with the row, `done`, with its foreign byte taken
// from `before`, the same kernel on the pixel it belongs to (two bytes
// earlier, layout 0). Reading that byte back from the surface after the
// steps' stores would wait for them.
inline __m128i last_vector(__m128i before, __m128i done) {
  return select(foreign_byte<1>(), _mm_srli_si128(before, 2), done);
}

// `steps` steps of Stride bytes from the start of a row, each loaded before
// the one before it is stored: steps that share a byte compute it from the
// same surface, and the later one writes it.
template <std::size_t Stride, class Load, class Store, class Kernel>
MUREL_ROW_INLINE void chained_steps(const std::uint8_t* s, const std::uint8_t* u, std::uint8_t* d,
                                    std::size_t steps, Load load, Store store, Kernel kernel) {
  auto sv = load(s), uv = load(u);
  for (std::size_t k = 0; k < steps; ++k) {
    const std::size_t at = Stride * k;
    auto sn = sv, un = uv;
    if (k + 1 < steps) {
      sn = load(s + at + Stride);
      un = load(u + at + Stride);
    }
    store(d + at, kernel(sv, uv));
    sv = sn;
    uv = un;
  }
}

// `kernel` is called as kernel.template operator()<Layout>(s, d) and keeps
// the foreign byte as d has it. Rows of fewer than six pixels go to `rest`
// whole. The steps cover pixels 0 to 5 x steps - 1, at least up to the
// first of the last five, so the last vector leaves no gap.
template <class Kernel, class Rest>
MUREL_ROW_INLINE void row24(const std::uint8_t* s, const std::uint8_t* u, std::uint8_t* d,
                            std::size_t pixels, Kernel kernel, Rest rest) {
  const std::size_t bytes = 3 * pixels;
  if (bytes < 16) return rest(std::size_t{0});
  const std::size_t steps = (bytes - 16) / 15 + 1;
  const std::size_t last = bytes - 16;
  const __m128i s_last = load_vector<__m128i>(s + last), u_last = load_vector<__m128i>(u + last);
  const __m128i s_before = load_vector<__m128i>(s + last - 2),
                u_before = load_vector<__m128i>(u + last - 2);
  chained_steps<15>(s, u, d, steps, load_vector<__m128i>, store_vector<__m128i>,
                    [&](__m128i sv, __m128i uv) { return kernel.template operator()<0>(sv, uv); });
  store_vector(d + last, last_vector(kernel.template operator()<0>(s_before, u_before),
                                     kernel.template operator()<1>(s_last, u_last)));
}

// ---- Rows in 16-byte vectors ---------------------------------------------------

// Shared by formats of one pixel size: it only compares and copies.
template <int Bpp>
MUREL_ROW_INLINE void keyed_row(const std::uint8_t* s, const std::uint8_t* u, std::uint8_t* d,
                                std::size_t pixels) {
  if constexpr (Bpp == 3) {
    row24(
        s, u, d, pixels,
        []<int Layout>(__m128i sv, __m128i uv) { return select(keyed24<Layout>(sv), uv, sv); },
        [&](std::size_t x) { keyed_pixels<3>(s + 3 * x, u + 3 * x, d + 3 * x, pixels - x); });
  } else {
    vector_row<Bpp>(
        s, u, d, pixels * Bpp,
        [](__m128i sv, __m128i uv) { return select(key_lanes<Bpp>(sv), uv, sv); },
        [&](std::size_t at) { keyed_pixels<Bpp>(s + at, u + at, d + at, pixels - at / Bpp); });
  }
}

// No pixel is skipped, so a row is one run of bytes; `bytes` starts on a
// step.
template <class F>
MUREL_ROW_INLINE void blended_bytes(const std::uint8_t* s, const std::uint8_t* u, std::uint8_t* d,
                                    std::size_t bytes) {
  constexpr int lane = F::bpp == 3 ? 2 : 4;
  const __m128i mask = _mm_set1_epi32(static_cast<int>(spread_mask<F, 4>(F::blend_mask)));
  vector_row<lane>(
      s, u, d, bytes, [mask](__m128i sv, __m128i uv) { return blend_lanes<lane>(sv, uv, mask); },
      [&](std::size_t at) { blended_steps<F>(s + at, u + at, d + at, bytes - at); });
}

template <class F>
MUREL_ROW_INLINE void keyed_blended_row(const std::uint8_t* s, const std::uint8_t* u,
                                        std::uint8_t* d, std::size_t pixels) {
  constexpr int B = F::bpp;
  auto rest = [&](std::size_t x) {
    keyed_blended_pixels<F>(s + B * x, u + B * x, d + B * x, pixels - x);
  };
  if constexpr (B == 3) {
    row24(
        s, u, d, pixels,
        []<int Layout>(__m128i sv, __m128i uv) {
          return select(keyed24<Layout>(sv), uv, blended24<Layout>(sv, uv));
        },
        rest);
  } else {
    const __m128i mask = _mm_set1_epi32(static_cast<int>(spread_mask<F, 4>(F::blend_mask)));
    vector_row<B>(
        s, u, d, pixels * B,
        [mask](__m128i sv, __m128i uv) {
          return select(key_lanes<B>(sv), uv, blend_lanes<B>(sv, uv, mask));
        },
        [&](std::size_t at) { rest(at / B); });
  }
}

#else   // MUREL_ISA_LEVEL >= 1
// The plain build's rows are the reference steps themselves.
template <int Bpp>
constexpr auto keyed_row = keyed_pixels<Bpp>;
template <class F>
constexpr auto blended_bytes = blended_steps<F>;
template <class F>
constexpr auto keyed_blended_row = keyed_blended_pixels<F>;
#endif  // MUREL_ISA_LEVEL >= 1

template <class F>
MUREL_ROW_INLINE void blended_row(const std::uint8_t* s, const std::uint8_t* u, std::uint8_t* d,
                                  std::size_t pixels) {
  blended_bytes<F>(s, u, d, pixels * F::bpp);
}

#if MUREL_ISA_LEVEL >= 2
// ---- 32-byte vectors ----------------------------------------------------------
// The same steps as above, twice as many at a time, on processors that
// have them. In the 16- and 32-bit formats, and in 8:8:8's blend, every
// step is a 16- or 32-bit lane of the vector. A row goes in 32-byte vectors, the
// last one overlapping the one before when it can start on a step (loaded
// before anything is stored, as in vector_row); the 16-byte rows finish
// what is left.

enum Kind { KEYED, BLENDED, KEYED_BLENDED };

// Lane: the width of a blend step, or of a key, in bytes (2 or 4).
template <Kind K, int Lane>
inline __m256i kernel32(__m256i s, __m256i d, __m256i mask) {
  __m256i v = s;
  if constexpr (K != KEYED) {
    v = Lane == 2 ? _mm256_add_epi16(s, _mm256_and_si256(_mm256_srli_epi16(d, 1), mask))
                  : _mm256_add_epi32(s, _mm256_and_si256(_mm256_srli_epi32(d, 1), mask));
  }
  if constexpr (K != BLENDED) {
    const __m256i ones = _mm256_set1_epi32(-1);
    const __m256i key = Lane == 2 ? _mm256_cmpeq_epi16(s, ones) : _mm256_cmpeq_epi32(s, ones);
    v = _mm256_blendv_epi8(v, d, key);
  }
  return v;
}

// Returns the first byte left to the 16-byte row.
template <Kind K, int Lane>
MUREL_ROW_INLINE std::size_t row32(const std::uint8_t* s, const std::uint8_t* u, std::uint8_t* d,
                                   std::size_t bytes, __m256i mask) {
  return vector_steps<__m256i, Lane>(
      s, u, d, bytes, [mask](__m256i sv, __m256i uv) { return kernel32<K, Lane>(sv, uv, mask); });
}

template <int Bpp>
MUREL_ROW_INLINE void wide_keyed_row(const std::uint8_t* s, const std::uint8_t* u, std::uint8_t* d,
                                     std::size_t pixels) {
  const std::size_t at = row32<KEYED, Bpp>(s, u, d, pixels * Bpp, _mm256_setzero_si256());
  if (at < pixels * Bpp) keyed_row<Bpp>(s + at, u + at, d + at, pixels - at / Bpp);
}

// What is left starts on a step (`at` is a multiple of 32), whatever the
// pixel count.
template <class F>
MUREL_ROW_INLINE void wide_blended_row(const std::uint8_t* s, const std::uint8_t* u,
                                       std::uint8_t* d, std::size_t pixels) {
  constexpr int lane = F::bpp == 3 ? 2 : 4;
  const __m256i mask = _mm256_set1_epi32(static_cast<int>(spread_mask<F, 4>(F::blend_mask)));
  const std::size_t bytes = pixels * F::bpp;
  const std::size_t at = row32<BLENDED, lane>(s, u, d, bytes, mask);
  if (at < bytes) blended_bytes<F>(s + at, u + at, d + at, bytes - at);
}

template <class F>
MUREL_ROW_INLINE void wide_keyed_blended_row(const std::uint8_t* s, const std::uint8_t* u,
                                             std::uint8_t* d, std::size_t pixels) {
  const __m256i mask = _mm256_set1_epi32(static_cast<int>(spread_mask<F, 4>(F::blend_mask)));
  const std::size_t at = row32<KEYED_BLENDED, F::bpp>(s, u, d, pixels * F::bpp, mask);
  if (at < pixels * F::bpp) keyed_blended_row<F>(s + at, u + at, d + at, pixels - at / F::bpp);
}

// 8:8:8: two of row24's steps at a time, one in each half of the vector
// (bytes 30k to 30k + 15 and 30k + 15 to 30k + 30), stored low half first
// so that the high half writes the byte they share. Then, as in row24,
// one more 16-byte step where six or more pixels are left, and the vector
// that ends with the row; both are loaded before anything is stored.
// With AVX2 comes SSSE3's byte shuffle: each byte of a pixel fetches the
// key tests of its pixel's blue and green bytes in one shuffle each. An
// index with its top bit set gives 0: the foreign byte, kept anyway.
template <int Layout>
inline __m128i blue_of_pixel() {
  if constexpr (Layout == 0) {
    return _mm_setr_epi8(0, 0, 0, 3, 3, 3, 6, 6, 6, 9, 9, 9, 12, 12, 12, -128);
  } else {
    return _mm_setr_epi8(-128, 1, 1, 1, 4, 4, 4, 7, 7, 7, 10, 10, 10, 13, 13, 13);
  }
}
template <int Layout>
inline __m128i green_of_pixel() {
  return _mm_add_epi8(blue_of_pixel<Layout>(), _mm_set1_epi8(1));  // -128 + 1 keeps the top bit
}

template <int Layout>
inline __m128i shuffled_keyed24(__m128i s) {
  const __m128i e = _mm_cmpeq_epi8(s, _mm_set1_epi32(-1));
  return _mm_or_si128(_mm_and_si128(_mm_shuffle_epi8(e, blue_of_pixel<Layout>()),
                                    _mm_shuffle_epi8(e, green_of_pixel<Layout>())),
                      foreign_byte<Layout>());
}

template <Kind K, int Layout>
inline __m128i narrow24(__m128i s, __m128i d) {
  const __m128i keep = shuffled_keyed24<Layout>(s);
  if constexpr (K == KEYED) {
    return _mm_blendv_epi8(s, d, keep);
  } else {
    return _mm_blendv_epi8(blended24<Layout>(s, d), d, keep);
  }
}

template <Kind K>
inline __m256i wide24(__m256i s, __m256i d) {
  const __m256i e = _mm256_cmpeq_epi8(s, _mm256_set1_epi32(-1));
  const __m256i keep = _mm256_or_si256(
      _mm256_and_si256(_mm256_shuffle_epi8(e, _mm256_broadcastsi128_si256(blue_of_pixel<0>())),
                       _mm256_shuffle_epi8(e, _mm256_broadcastsi128_si256(green_of_pixel<0>()))),
      _mm256_broadcastsi128_si256(foreign_byte<0>()));
  __m256i v = s;
  if constexpr (K == KEYED_BLENDED) {
    const __m256i starts = _mm256_broadcastsi128_si256(pixel_starts<0>());
    const __m256i h = _mm256_and_si256(_mm256_srli_epi16(d, 1), _mm256_set1_epi8(0x7F));
    const __m256i sum = _mm256_add_epi8(s, h);
    const __m256i no_carry = _mm256_cmpeq_epi8(_mm256_adds_epu8(s, h), sum);
    const __m256i carry = _mm256_andnot_si256(no_carry, starts);
    v = _mm256_sub_epi8(sum, _mm256_slli_si256(carry, 1));
  }
  return _mm256_blendv_epi8(v, d, keep);
}

// Two of row24's steps, bytes 0 to 15 and 15 to 30.
inline __m256i load_pair(const std::uint8_t* p) {
  return _mm256_inserti128_si256(_mm256_castsi128_si256(load_vector<__m128i>(p)),
                                 load_vector<__m128i>(p + 15), 1);
}
inline void store_pair(std::uint8_t* p, __m256i v) {
  store_vector(p, _mm256_castsi256_si128(v));
  store_vector(p + 15, _mm256_extracti128_si256(v, 1));
}

template <Kind K>
MUREL_ROW_INLINE void wide_row24(const std::uint8_t* s, const std::uint8_t* u, std::uint8_t* d,
                                 std::size_t pixels) {
  const std::size_t bytes = 3 * pixels;
  if (bytes < 31) {
    if constexpr (K == KEYED) return keyed_row<3>(s, u, d, pixels);
    if constexpr (K == KEYED_BLENDED) return keyed_blended_row<Format888>(s, u, d, pixels);
  }
  const std::size_t pairs = (bytes - 31) / 30 + 1;
  const std::size_t middle = 30 * pairs;
  const bool has_middle = bytes - middle >= 16;
  const std::size_t last = bytes - 16;
  __m128i s_middle = _mm_setzero_si128(), u_middle = _mm_setzero_si128();
  if (has_middle) {
    s_middle = load_vector<__m128i>(s + middle);
    u_middle = load_vector<__m128i>(u + middle);
  }
  const __m128i s_last = load_vector<__m128i>(s + last), u_last = load_vector<__m128i>(u + last);
  const __m128i s_before = load_vector<__m128i>(s + last - 2),
                u_before = load_vector<__m128i>(u + last - 2);
  chained_steps<30>(s, u, d, pairs, load_pair, store_pair,
                    [](__m256i sv, __m256i uv) { return wide24<K>(sv, uv); });
  if (has_middle) store_vector(d + middle, narrow24<K, 0>(s_middle, u_middle));
  store_vector(d + last,
               last_vector(narrow24<K, 0>(s_before, u_before), narrow24<K, 1>(s_last, u_last)));
}

// The keyed 8:8:8 copy, 32 pixels (96 bytes, three vectors) at a time:
// the FF bytes of the three vectors as one 96-bit mask, each pixel's
// blue-and-green test at its first byte, spread over its three bytes,
// all in integer registers where a shift crosses vectors freely. A vector
// with no key pixel byte is stored as the source, one of key bytes only is
// left alone, and the others take the surface's bytes under the key.
// Copying a block again leaves it as it is, so a row of 32 pixels or more
// ends with a block that ends with the row, overlapping the one before;
// shorter rows go as before.
inline __m256i byte_mask(std::uint32_t bits) {
  const __m256i spread =
      _mm256_shuffle_epi8(_mm256_set1_epi32(static_cast<int>(bits)),
                          _mm256_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2,
                                           2, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3, 3, 3));
  const __m256i bit = _mm256_set1_epi64x(static_cast<long long>(0x8040201008040201ull));
  return _mm256_cmpeq_epi8(_mm256_and_si256(spread, bit), bit);
}

inline std::uint32_t ff_bytes(__m256i v) {
  return static_cast<std::uint32_t>(
      _mm256_movemask_epi8(_mm256_cmpeq_epi8(v, _mm256_set1_epi32(-1))));
}

// Bits 0 to 63 of a 96-bit mask of bytes in lo, 64 to 95 in hi; pixels
// start at every third bit.
constexpr std::uint64_t kStartsLo = 0x9249249249249249ull;
constexpr std::uint32_t kStartsHi = 0x24924924u;

// The key bytes of 32 pixels, one bit a byte, from their FF bytes: bits 0
// to 63 in lo, 64 to 95 in hi.
MUREL_ROW_INLINE void key_bits96(std::uint64_t lo, std::uint32_t hi, std::uint32_t& k0,
                                 std::uint32_t& k1, std::uint32_t& k2) {
  const std::uint64_t first_lo = lo & (lo >> 1 | std::uint64_t{hi} << 63) & kStartsLo;
  const std::uint32_t first_hi = hi & (hi >> 1) & kStartsHi;
  const std::uint64_t key_lo = first_lo | first_lo << 1 | first_lo << 2;
  k0 = static_cast<std::uint32_t>(key_lo);
  k1 = static_cast<std::uint32_t>(key_lo >> 32);
  // The pixel at bit 63 goes on into bits 64 and 65.
  k2 = first_hi | first_hi << 1 | first_hi << 2 | static_cast<std::uint32_t>(first_lo >> 63) * 3u;
}

// The same for the 32 pixels held by s0, s1, s2.
MUREL_ROW_INLINE void key_bits96(__m256i s0, __m256i s1, __m256i s2, std::uint32_t& k0,
                                 std::uint32_t& k1, std::uint32_t& k2) {
  key_bits96(ff_bytes(s0) | std::uint64_t{ff_bytes(s1)} << 32, ff_bytes(s2), k0, k1, k2);
}

// Where every FF byte of the block belongs to a key pixel (art without a
// channel at 0xFF), the bytes' own test is the key's, and no mask is
// spread from the bits: the FF bytes are then whole pixels, each the three
// bits after a pixel's start.
MUREL_ROW_INLINE void keyed_block96(const std::uint8_t* s, const std::uint8_t* u, std::uint8_t* d) {
  const __m256i s0 = load_vector<__m256i>(s), s1 = load_vector<__m256i>(s + 32),
                s2 = load_vector<__m256i>(s + 64);
  const __m256i u0 = load_vector<__m256i>(u), u1 = load_vector<__m256i>(u + 32),
                u2 = load_vector<__m256i>(u + 64);
  const __m256i ones = _mm256_set1_epi32(-1);
  const __m256i e0 = _mm256_cmpeq_epi8(s0, ones), e1 = _mm256_cmpeq_epi8(s1, ones),
                e2 = _mm256_cmpeq_epi8(s2, ones);
  const std::uint64_t lo = static_cast<std::uint32_t>(_mm256_movemask_epi8(e0)) |
                           std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(e1))}
                               << 32;
  const auto hi = static_cast<std::uint32_t>(_mm256_movemask_epi8(e2));
  const std::uint64_t starts_lo = lo & kStartsLo;
  // The pixel at bit 63 goes on into bits 64 and 65.
  const std::uint32_t whole_hi =
      (hi & kStartsHi) * 7u | static_cast<std::uint32_t>(starts_lo >> 63) * 3u;
  if (starts_lo * 7u == lo && whole_hi == hi) {
    store_vector(d, _mm256_blendv_epi8(s0, u0, e0));
    store_vector(d + 32, _mm256_blendv_epi8(s1, u1, e1));
    store_vector(d + 64, _mm256_blendv_epi8(s2, u2, e2));
    return;
  }
  std::uint32_t k0, k1, k2;
  key_bits96(lo, hi, k0, k1, k2);
  store_vector(d, _mm256_blendv_epi8(s0, u0, byte_mask(k0)));
  store_vector(d + 32, _mm256_blendv_epi8(s1, u1, byte_mask(k1)));
  store_vector(d + 64, _mm256_blendv_epi8(s2, u2, byte_mask(k2)));
}

// The blend of the keyed-blended copy, per byte: s + ((d >> 1) AND 7F),
// with the carry out of each pixel's blue going on into its green, a byte
// further on, which may be the first byte of the next vector.
inline __m256i half_of(__m256i d) {
  return _mm256_and_si256(_mm256_srli_epi16(d, 1), _mm256_set1_epi8(0x7F));
}
// The keyed-blended copy of a vector of key and halved pixels only
// (key_or_halved96): a sprite byte below 0x80 plus a halved surface byte
// stays below 0x100, so no blue carries into its green, and the bytes to
// keep are those with their top bit set.
inline __m256i halved_over(__m256i s, __m256i d) {
  return _mm256_blendv_epi8(_mm256_add_epi8(s, half_of(d)), d, s);
}
// The first bytes of the pixels in vector 0, 1 and 2 of a block.
template <int I>
inline __m256i block_starts() {
  constexpr char a = I == 0 ? -1 : 0, b = I == 1 ? -1 : 0, c = I == 2 ? -1 : 0;
  return _mm256_setr_epi8(a, b, c, a, b, c, a, b, c, a, b, c, a, b, c, a, b, c, a, b, c, a, b, c, a,
                          b, c, a, b, c, a, b);
}
// FF where a pixel's blue carries into the next byte.
template <int I>
inline __m256i carries(__m256i s, __m256i h) {
  const __m256i no_carry = _mm256_cmpeq_epi8(_mm256_adds_epu8(s, h), _mm256_add_epi8(s, h));
  return _mm256_andnot_si256(no_carry, block_starts<I>());
}
// Byte m of `v` moved to byte m + 1, byte 31 of `before` coming in at 0.
inline __m256i up_one(__m256i v, __m256i before) {
  return _mm256_alignr_epi8(v, _mm256_permute2x128_si256(before, v, 0x21), 15);
}

// True when every byte of the 32 pixels is 0xFF or below 0x80 and the three
// bytes of each pixel agree: a pixel is then either the whole key (FF FF FF)
// or three bytes below 0x80, which is all prepared art holds. As signed
// bytes, the others are those below -1.
MUREL_ROW_INLINE bool key_or_halved96(__m256i s0, __m256i s1, __m256i s2) {
  const __m256i minus_one = _mm256_set1_epi8(-1);
  const __m256i other = _mm256_or_si256(
      _mm256_cmpgt_epi8(minus_one, s0),
      _mm256_or_si256(_mm256_cmpgt_epi8(minus_one, s1), _mm256_cmpgt_epi8(minus_one, s2)));
  // The top bits, one a byte; each of a pixel's first two bits against the
  // bit after it. The pixel at bits 63 to 65 has its second bit at bit 0 of
  // `hi`.
  const std::uint64_t lo = static_cast<std::uint32_t>(_mm256_movemask_epi8(s0)) |
                           std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(s1))}
                               << 32;
  const std::uint32_t hi = static_cast<std::uint32_t>(_mm256_movemask_epi8(s2));
  const std::uint64_t differ_lo =
      (lo ^ (lo >> 1 | std::uint64_t{hi} << 63)) & (kStartsLo | kStartsLo << 1);
  const std::uint32_t differ_hi = (hi ^ hi >> 1) & (kStartsHi | kStartsHi << 1 | 1u);
  return (differ_lo | differ_hi) == 0 && _mm256_testz_si256(other, other);
}

MUREL_ROW_INLINE void keyed_blended_block96(const std::uint8_t* s, const std::uint8_t* u,
                                            std::uint8_t* d) {
  const __m256i s0 = load_vector<__m256i>(s), s1 = load_vector<__m256i>(s + 32),
                s2 = load_vector<__m256i>(s + 64);
  const __m256i d0 = load_vector<__m256i>(u), d1 = load_vector<__m256i>(u + 32),
                d2 = load_vector<__m256i>(u + 64);
  const __m256i h0 = half_of(d0), h1 = half_of(d1), h2 = half_of(d2);
  if (key_or_halved96(s0, s1, s2)) {
    store_vector(d, halved_over(s0, d0));
    store_vector(d + 32, halved_over(s1, d1));
    store_vector(d + 64, halved_over(s2, d2));
    return;
  }
  std::uint32_t k0, k1, k2;
  key_bits96(s0, s1, s2, k0, k1, k2);
  const __m256i c0 = carries<0>(s0, h0), c1 = carries<1>(s1, h1), c2 = carries<2>(s2, h2);
  // An FF byte of the carries adds one.
  const __m256i v0 = _mm256_sub_epi8(_mm256_add_epi8(s0, h0), up_one(c0, _mm256_setzero_si256()));
  const __m256i v1 = _mm256_sub_epi8(_mm256_add_epi8(s1, h1), up_one(c1, c0));
  const __m256i v2 = _mm256_sub_epi8(_mm256_add_epi8(s2, h2), up_one(c2, c1));
  store_vector(d, _mm256_blendv_epi8(v0, d0, byte_mask(k0)));
  store_vector(d + 32, _mm256_blendv_epi8(v1, d1, byte_mask(k1)));
  store_vector(d + 64, _mm256_blendv_epi8(v2, d2, byte_mask(k2)));
}

// Rows of 11 to 21 pixels (the digits' 20) in one 32-byte vector from the
// row's start and one that ends with it, both loaded before either is
// stored. Where the row is all key pixels and halved ones (key_or_halved96,
// over one mask of both vectors' top bits), each byte is blended alone, so
// the bytes both vectors hold get the same values; false, with nothing
// stored, for any other row.
MUREL_ROW_INLINE bool halved_short_row24(const std::uint8_t* s, const std::uint8_t* u,
                                         std::uint8_t* d, std::size_t pixels) {
  const std::size_t tail = 3 * pixels - 32;
  const __m256i s0 = load_vector<__m256i>(s), s1 = load_vector<__m256i>(s + tail);
  const __m256i d0 = load_vector<__m256i>(u), d1 = load_vector<__m256i>(u + tail);
  const __m256i minus_one = _mm256_set1_epi8(-1);
  const __m256i other =
      _mm256_or_si256(_mm256_cmpgt_epi8(minus_one, s0), _mm256_cmpgt_epi8(minus_one, s1));
  // Bit b the top bit of byte b; each pixel's first two bits against the
  // bit after it. Bits past the row are 0, and the last pixel's third bit
  // is no pixel's first or second.
  const std::uint64_t top = static_cast<std::uint32_t>(_mm256_movemask_epi8(s0)) |
                            std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(s1))}
                                << tail;
  if (((top ^ top >> 1) & (kStartsLo | kStartsLo << 1)) != 0 || !_mm256_testz_si256(other, other)) {
    return false;
  }
  const __m256i v0 = halved_over(s0, d0), v1 = halved_over(s1, d1);
  store_vector(d, v0);
  store_vector(d + tail, v1);
  return true;
}

// A second blend would change the pixels, so the blocks do not overlap:
// what is left after the last whole block goes as before.
MUREL_ROW_INLINE void wide_keyed_blended_row24(const std::uint8_t* s, const std::uint8_t* u,
                                               std::uint8_t* d, std::size_t pixels) {
  std::size_t at = 0;
  for (; at + 96 <= 3 * pixels; at += 96) keyed_blended_block96(s + at, u + at, d + at);
  const std::size_t rest = pixels - at / 3;
  if (rest >= 11 && rest <= 21 && halved_short_row24(s + at, u + at, d + at, rest)) return;
  if (rest > 0) wide_row24<KEYED_BLENDED>(s + at, u + at, d + at, rest);
}

// Rows of 11 to 16 pixels (the glyphs' 14) in one 32-byte vector from the
// row's start and one 16-byte vector that ends with it, and rows of 17 to
// 21 (the digits' 20) in two 32-byte vectors: the FF bytes of both as one
// mask, the keys worked out there as in key_bits96, and each vector
// blended by its part; the bytes both hold get the same values. V is the
// second vector.
inline __m128i byte_mask16(std::uint32_t bits) {
  const __m128i spread =
      _mm_shuffle_epi8(_mm_cvtsi32_si128(static_cast<int>(bits)),
                       _mm_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1));
  const __m128i bit = _mm_set1_epi64x(static_cast<long long>(0x8040201008040201ull));
  return _mm_cmpeq_epi8(_mm_and_si128(spread, bit), bit);
}
inline __m128i ff_mask(__m128i v) { return _mm_cmpeq_epi8(v, _mm_set1_epi32(-1)); }
inline __m256i ff_mask(__m256i v) { return _mm256_cmpeq_epi8(v, _mm256_set1_epi32(-1)); }
inline std::uint32_t ff_bytes(__m128i v) {
  return static_cast<std::uint32_t>(_mm_movemask_epi8(ff_mask(v)));
}
inline __m128i blend_bytes(__m128i a, __m128i b, __m128i mask) {
  return _mm_blendv_epi8(a, b, mask);
}
inline __m256i blend_bytes(__m256i a, __m256i b, __m256i mask) {
  return _mm256_blendv_epi8(a, b, mask);
}

template <class V>
MUREL_ROW_INLINE void keyed_short_row24(const std::uint8_t* s, const std::uint8_t* u,
                                        std::uint8_t* d, std::size_t pixels) {
  const std::size_t tail = 3 * pixels - sizeof(V);
  const __m256i s0 = load_vector<__m256i>(s), u0 = load_vector<__m256i>(u);
  const V s1 = load_vector<V>(s + tail), u1 = load_vector<V>(u + tail);
  const std::uint64_t ff = ff_bytes(s0) | std::uint64_t{ff_bytes(s1)} << tail;
  if ((ff & kStartsLo) * 7u == ff) {
    // Every FF byte is a key pixel's (see keyed_block96).
    const __m256i d0 = blend_bytes(s0, u0, ff_mask(s0));
    const V d1 = blend_bytes(s1, u1, ff_mask(s1));
    store_vector(d, d0);
    store_vector(d + tail, d1);
    return;
  }
  const std::uint64_t first = ff & ff >> 1 & kStartsLo;
  const std::uint64_t key = first | first << 1 | first << 2;
  const auto key1 = static_cast<std::uint32_t>(key >> tail);
  const __m256i d0 = blend_bytes(s0, u0, byte_mask(static_cast<std::uint32_t>(key)));
  V d1;
  if constexpr (sizeof(V) == 16) {
    d1 = blend_bytes(s1, u1, byte_mask16(key1));
  } else {
    d1 = blend_bytes(s1, u1, byte_mask(key1));
  }
  store_vector(d, d0);
  store_vector(d + tail, d1);
}

MUREL_ROW_INLINE void wide_keyed_row24(const std::uint8_t* s, const std::uint8_t* u,
                                       std::uint8_t* d, std::size_t pixels) {
  if (pixels >= 11 && pixels <= 16) return keyed_short_row24<__m128i>(s, u, d, pixels);
  if (pixels >= 17 && pixels <= 21) return keyed_short_row24<__m256i>(s, u, d, pixels);
  if (pixels < 32) return wide_row24<KEYED>(s, u, d, pixels);
  const std::size_t last = 3 * (pixels - 32);
  for (std::size_t at = 0; at < last; at += 96) keyed_block96(s + at, u + at, d + at);
  keyed_block96(s + last, u + last, d + last);
}
#endif  // MUREL_ISA_LEVEL >= 2

// ---- The copies ---------------------------------------------------------------
// A row's steps read the sprite at s and what lies under it at u, and write
// the result at d: a copy over the surface reads and writes the same row
// (u == d); a tile drawn in one pass reads the picture under it instead.

using RowFn = void (*)(const std::uint8_t* s, const std::uint8_t* u, std::uint8_t* d,
                       std::size_t pixels);

// Source rows are consecutive, destination rows `surface_pitch` apart.
template <int Bpp, RowFn Row>
MUREL_ROW_INLINE void each_row(const std::uint8_t* source, std::uint8_t* destination,
                               std::size_t pixels, int height) {
  const std::size_t row = pixels * Bpp;
  for (int y = 0; y < height; ++y, source += row, destination += surface_pitch) {
    Row(source, destination, destination, pixels);
  }
}

// The widths of the tiles (32), the glyphs (14) and the digits (20) are
// given to the rows as constants, so that their steps are laid out once
// for the whole sprite rather than worked out again for every row.
template <int Bpp, RowFn Row>
void blit_rows(const std::uint8_t* source, std::uint8_t* destination, int width, int height) {
  if (width <= 0) return;
  switch (width) {
    case 32: return each_row<Bpp, Row>(source, destination, 32, height);
    case 14: return each_row<Bpp, Row>(source, destination, 14, height);
    case 20: return each_row<Bpp, Row>(source, destination, 20, height);
    default:
      return each_row<Bpp, Row>(source, destination, static_cast<std::size_t>(width), height);
  }
}

// ---- Tiles in one pass -------------------------------------------------------
// The tiles' rows over the picture's, each pixel written once. A row with
// particles on it first gets the picture's row with the marked pixels in
// the particles' colour, in a buffer the row's steps then read; with AVX2
// both sides go in the same 32-byte vectors, so each load finds the store
// it reads whole. The marks are a bit a pixel, so that a tile's row finds
// its 32 in one word and the band's marks stay a few lines of the cache
// beside the picture's and the surface's rows; they are only read.

inline std::uint32_t load_marks(const std::uint8_t* marks) {
  std::uint32_t bits;
  std::memcpy(&bits, marks, sizeof bits);
  return bits;
}

// The pixels of `bits` (bit x for pixel x) in the colour.
template <int Bpp>
MUREL_ROW_INLINE void colour_marked(std::uint8_t* d, std::uint32_t bits,
                                    const std::uint8_t* colour) {
  for (; bits != 0; bits &= bits - 1) std::memcpy(d + Bpp * __builtin_ctz(bits), colour, Bpp);
}

#if MUREL_ISA_LEVEL >= 2
// The marks of 32 pixels spread over the pixels' bytes, FF where marked:
// vector V of the row's Bpp vectors. Each lane (or, on 8:8:8, each byte)
// gets the byte of the marks that holds its pixel's bit and keeps that bit
// alone; the bit itself is the mask's test.
struct MarkLanes {
  std::int8_t byte[32];  // which byte of the 32 marks
  std::uint8_t bit[32];  // which bit of it
};
constexpr MarkLanes mark_lanes(int bpp, int v) {
  MarkLanes lanes{};
  for (int b = 0; b < 32; ++b) {
    // Each half of the vector shuffles within its own 16 bytes, from a copy
    // of the 4 bytes of marks.
    const int pixel = (32 * v + b) / bpp;
    lanes.byte[b] = static_cast<std::int8_t>(pixel / 8);
    lanes.bit[b] = static_cast<std::uint8_t>(1u << (pixel % 8));
  }
  return lanes;
}
template <int Bpp, int V>
constexpr MarkLanes kMarkLanes = mark_lanes(Bpp, V);

template <int Bpp, int V>
inline __m256i pixel_marks(__m256i bits) {
  const __m256i byte = _mm256_shuffle_epi8(
      bits, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(kMarkLanes<Bpp, V>.byte)));
  const __m256i bit = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(kMarkLanes<Bpp, V>.bit));
  return _mm256_cmpeq_epi8(_mm256_and_si256(byte, bit), bit);
}

// The row's vectors over the picture, the colour where marked.
template <int Bpp, int... V>
MUREL_ROW_INLINE void blend_marked(const std::uint8_t* picture, std::uint32_t marks,
                                   const std::uint8_t* colour, std::uint8_t* row,
                                   std::integer_sequence<int, V...>) {
  const __m256i bits = _mm256_set1_epi32(static_cast<int>(marks));
  (store_vector(row + 32 * V, _mm256_blendv_epi8(load_vector<__m256i>(picture + 32 * V),
                                                 load_vector<__m256i>(colour + 32 * V),
                                                 pixel_marks<Bpp, V>(bits))),
   ...);
}
#endif

// `pixels` pixels of the row under the tiles, the marked ones in the
// colour. The marks start on a byte.
template <int Bpp>
MUREL_ROW_INLINE void under_alone(const std::uint8_t* picture, const std::uint8_t* marks,
                                  const std::uint8_t* colour, std::uint8_t* d, int pixels) {
  copy_row(d, picture, static_cast<std::size_t>(pixels) * Bpp);
  int x = 0;
  for (; x + 32 <= pixels; x += 32) {
    const std::uint32_t bits = load_marks(marks + x / 8);
    if (bits != 0) colour_marked<Bpp>(d + Bpp * x, bits, colour);
  }
  for (; x < pixels; x += 8) {
    const unsigned in_row = pixels - x >= 8 ? 0xFFu : (1u << (pixels - x)) - 1;
    const unsigned bits = marks[x / 8] & in_row;
    if (bits != 0) colour_marked<Bpp>(d + Bpp * x, bits, colour);
  }
}

// The picture's row with the marked pixels of `bits` in the colour, in
// `row`.
template <int Bpp>
MUREL_ROW_INLINE void marked_row(const std::uint8_t* picture, std::uint32_t bits,
                                 const std::uint8_t* colour, std::uint8_t* row) {
#if MUREL_ISA_LEVEL >= 2
  blend_marked<Bpp>(picture, bits, colour, row, std::make_integer_sequence<int, Bpp>{});
#else
  copy_row(row, picture, 32 * Bpp);
  colour_marked<Bpp>(row, bits, colour);
#endif
}

// A tile's row from what its art's conversion found out (TileArt): false,
// with nothing written, where the tile carries nothing the row uses.
using KnownRowFn = bool (*)(const TileArt& tile, std::size_t y, const std::uint8_t* u,
                            std::uint8_t* d);

// For the copies that test every pixel.
MUREL_ROW_INLINE bool unknown_row(const TileArt&, std::size_t, const std::uint8_t*, std::uint8_t*) {
  return false;
}

#if MUREL_ISA_LEVEL >= 2
// Keyed 8:8:8 rows from the tile's key bits, spread over the pixels' bytes
// as the particles' marks are: no byte of the tile is tested.
MUREL_ROW_INLINE bool keyed_known_row24(const TileArt& tile, std::size_t y, const std::uint8_t* u,
                                        std::uint8_t* d) {
  if (tile.keys == nullptr) return false;
  blend_marked<3>(tile.pixels + 96 * y, tile.keys[y], u, d, std::make_integer_sequence<int, 3>{});
  return true;
}

// Keyed-blended 8:8:8 rows of halved art: halved_over, without
// keyed_blended_block96's test of each block.
MUREL_ROW_INLINE bool halved_known_row24(const TileArt& tile, std::size_t y, const std::uint8_t* u,
                                         std::uint8_t* d) {
  if (!tile.halved) return false;
  const std::uint8_t* const s = tile.pixels + 96 * y;
  for (int v = 0; v < 96; v += 32) {
    const __m256i sv = load_vector<__m256i>(s + v), uv = load_vector<__m256i>(u + v);
    store_vector(d + v, halved_over(sv, uv));
  }
  return true;
}
#endif

// The rows go across the whole run, one row of every tile after the other,
// so that the picture and the surface are read and written in the order of
// their addresses. `Known` draws the rows of the tiles whose art it knows
// enough about, and Row the others.
template <int Bpp, RowFn Row, KnownRowFn Known = unknown_row>
void tiles_over(const TileArt* tiles, int count, const TileUnder& under,
                std::uint8_t* destination) {
  constexpr std::size_t tile_row = 32 * Bpp;
  // Held apart from `under`: the stores through the rows' byte pointers
  // would otherwise have every field read again for each tile.
  const int edge_pixels = under.edge;
  const std::size_t edge = static_cast<std::size_t>(edge_pixels) * Bpp;
  const std::size_t end = edge + count * tile_row;
  const std::ptrdiff_t pitch = under.pitch, marks_stride = under.marks_stride;
  const std::ptrdiff_t out_pitch = surface_pitch;
  const std::uint8_t* const colour = under.colour_row;
  alignas(32) std::uint8_t marked[tile_row];
  const std::uint8_t* picture = under.picture;
  const std::uint8_t* marks = under.marks;
  for (std::size_t y = 0; y < 32; ++y) {
    if (edge_pixels > 0) {
      under_alone<Bpp>(picture, marks, colour, destination, edge_pixels);
      under_alone<Bpp>(picture + end, marks + (edge_pixels + 32 * count) / 8, colour,
                       destination + end, edge_pixels);
    }
    const std::uint8_t* u = picture + edge;
    const std::uint8_t* m = marks + edge_pixels / 8;
    std::uint8_t* d = destination + edge;
    for (int i = 0; i < count; ++i, u += tile_row, m += 4, d += tile_row) {
      const TileArt& tile = tiles[i];
      if (tile.pixels == nullptr) {
        under_alone<Bpp>(u, m, colour, d, 32);
        continue;
      }
      const std::uint32_t bits = load_marks(m);
      if (bits == 0) {
        if (!Known(tile, y, u, d)) Row(tile.pixels + y * tile_row, u, d, 32);
        continue;
      }
      marked_row<Bpp>(u, bits, colour, marked);
      if (!Known(tile, y, marked, d)) Row(tile.pixels + y * tile_row, marked, d, 32);
    }
    picture += pitch;
    marks += marks_stride;
    destination += out_pitch;
  }
}

// The copies over the surface and the tiles in one pass, from the same rows.
template <int B, RowFn Keyed, RowFn Blended, RowFn KeyedBlended,
          KnownRowFn KnownKeyed = unknown_row, KnownRowFn KnownKeyedBlended = unknown_row>
SpriteFxSet set_of() {
  return SpriteFxSet{nullptr,
                     blit_rows<B, Keyed>,
                     blit_rows<B, Blended>,
                     blit_rows<B, KeyedBlended>,
                     tiles_over<B, Keyed, KnownKeyed>,
                     tiles_over<B, Blended>,
                     tiles_over<B, KeyedBlended, KnownKeyedBlended>};
}

template <class F>
SpriteFxSet copy_set() {
  constexpr int B = F::bpp;
#if MUREL_ISA_LEVEL >= 2
  if constexpr (B == 3) {
    return set_of<3, wide_keyed_row24, wide_blended_row<F>, wide_keyed_blended_row24,
                  keyed_known_row24, halved_known_row24>();
  } else {
    return set_of<B, wide_keyed_row<B>, wide_blended_row<F>, wide_keyed_blended_row<F>>();
  }
#else
  return set_of<B, keyed_row<B>, blended_row<F>, keyed_blended_row<F>>();
#endif
}

}  // namespace murel::MUREL_ISA

namespace murel {

// Defined once, in the file that names this instruction set.
template <>
SpriteFxSet sprite_copies<Isa::MUREL_ISA>(std::int32_t format) {
  return with_format(format, []<class F>() { return MUREL_ISA::copy_set<F>(); });
}

}  // namespace murel

#undef MUREL_ROW_INLINE
#endif  // defined(MUREL_ISA)
