// The collecting pass of the particle drawing, written once for every
// instruction set: the pixel addresses of the particles inside an area,
// from a scan of the whole field or from the entries of the row index.
// The layout of such per-instruction-set code, and where a new kernel
// goes, is described at the top of spritefx/copies.h; this header and
// collect_scalar.cpp, collect_sse2.cpp and collect_avx2.cpp follow it.
#pragma once

#include <cstdint>

#include "dd/pixel.h"

namespace murel {

// A non-empty part of the window, left..right, top..bottom inclusive, and
// the surface layout its pixels are noted in.
struct ParticleArea {
  std::int32_t left, top, right, bottom;
  std::int32_t pitch;
  int bpp;
};

// The entries of the field inside `area`, in index order, noted as
// y * pitch + x * bpp; returns how many. `noted` has room for every entry.
template <Isa>
int collect_field(const ParticleArea& area, std::int32_t* __restrict noted);
template <>
int collect_field<Isa::scalar>(const ParticleArea& area, std::int32_t* __restrict noted);
template <>
int collect_field<Isa::sse2>(const ParticleArea& area, std::int32_t* __restrict noted);
template <>
int collect_field<Isa::avx2>(const ParticleArea& area, std::int32_t* __restrict noted);

// The same for `count` entries of the row index, each the pair y << 16 | x
// of a pixel inside the window: those inside the area.
// `all_inside`: every entry is known to be inside (whole rows of the
// window whose bands the entries are), and none is tested.
// The vector loops read whole vectors of 8 entries, up to 7 past the last,
// which the index has room for, and note as many; so notes for whole
// vectors of 8 entries must fit, which they do for a field of a multiple of
// 8 entries.
template <Isa>
int collect_entries(const std::int32_t* entries, int count, const ParticleArea& area,
                    bool all_inside, std::int32_t* __restrict noted);
template <>
int collect_entries<Isa::scalar>(const std::int32_t* entries, int count, const ParticleArea& area,
                                 bool all_inside, std::int32_t* __restrict noted);
template <>
int collect_entries<Isa::sse2>(const std::int32_t* entries, int count, const ParticleArea& area,
                               bool all_inside, std::int32_t* __restrict noted);
template <>
int collect_entries<Isa::avx2>(const std::int32_t* entries, int count, const ParticleArea& area,
                               bool all_inside, std::int32_t* __restrict noted);

// The entries of `count` entries of the row index that lie in the `rows`
// rows from `top`, marked a bit a pixel: bit x % 8 of
// marks[(y - top) * stride + x / 8] set for the entry at (x, y). The marks'
// offsets must stay below 65536. The vector loop reads whole vectors of 8
// entries, up to 7 past the last, as collect_entries does.
struct MarkRows {
  int top, rows;
  std::uint8_t* marks;
  int stride;
};
template <Isa>
void mark_entries(const std::int32_t* entries, int count, const MarkRows& to);
template <>
void mark_entries<Isa::scalar>(const std::int32_t* entries, int count, const MarkRows& to);
template <>
void mark_entries<Isa::sse2>(const std::int32_t* entries, int count, const MarkRows& to);
template <>
void mark_entries<Isa::avx2>(const std::int32_t* entries, int count, const MarkRows& to);

}  // namespace murel

#if defined(MUREL_ISA)

#include "bgfx/bgfx.h"

namespace murel::MUREL_ISA {

static_assert(MUREL_ISA_LEVEL >= 0, "MUREL_ISA is scalar, sse2 or avx2");

// ---- The reference passes: one entry at a time ------------------------------

inline int scan_field(const ParticleArea& a, std::int32_t* __restrict noted) {
  int n = 0;
  for (int i = 0; i < PARTICLES; ++i) {
    const std::int32_t x = particles.x[i];
    const std::int32_t y = particles.y[i];
    if (y >= a.top && y <= a.bottom && x >= a.left && x <= a.right) {
      noted[n++] = y * a.pitch + x * a.bpp;
    }
  }
  return n;
}

inline int scan_entries(const std::int32_t* entries, int count, const ParticleArea& a,
                        std::int32_t* __restrict noted) {
  int n = 0;
  for (int k = 0; k < count; ++k) {
    const std::int32_t e = entries[k];
    const std::int32_t x = e & 0xFFFF, y = e >> 16;
    if (x >= a.left && x <= a.right && y >= a.top && y <= a.bottom) {
      noted[n++] = y * a.pitch + x * a.bpp;
    }
  }
  return n;
}

// The entry's row from `top` read unsigned, so that rows above it are past
// those below.
inline std::uint32_t band_row(std::int32_t entry, int top) {
  return (static_cast<std::uint32_t>(entry) >> 16) - static_cast<std::uint32_t>(top);
}

inline void mark_one(std::int32_t entry, const MarkRows& to) {
  const std::uint32_t row = band_row(entry, to.top);
  if (row >= static_cast<std::uint32_t>(to.rows)) return;
  const std::uint32_t x = static_cast<std::uint32_t>(entry) & 0xFFFF;
  std::uint8_t& byte = to.marks[row * static_cast<std::uint32_t>(to.stride) + x / 8];
  byte = static_cast<std::uint8_t>(byte | 1u << (x % 8));
}

// The vector passes compute an offset as one 16-bit multiply-add of the
// pair (x, y) with (bpp, pitch), which needs a pitch of 0 to 32767 bytes.
inline bool pitch_fits(const ParticleArea& a) { return a.pitch >= 0 && a.pitch <= 32767; }

#if MUREL_ISA_LEVEL >= 1
// ---- 16-byte vectors ----------------------------------------------------------
// Sixteen entries of the field at a time. Coordinates are narrowed to 16
// bits with saturation, which keeps every value outside the window outside
// it. A lane v lies in lo..lo + span exactly when (v - lo) read unsigned is
// at most span, and that is one signed compare: v - (lo ^ 0x8000) > span -
// 0x8000 says "outside". The rows are tested first, from the y array
// alone: for a cell or a line of text most blocks of entries stop there,
// and their x are never read. One multiply-add per pair (x, y) gives the
// offset.
struct Range {
  __m128i base, limit;
  Range(std::int32_t lo, std::int32_t hi)
      : base(_mm_set1_epi16(static_cast<short>(static_cast<std::uint16_t>(lo ^ 0x8000)))),
        limit(_mm_set1_epi16(static_cast<short>(hi - lo - 0x8000))) {}
  // x in the low halves of 32-bit lanes against columns, y in the high
  // halves against rows, as the row index holds them.
  explicit Range(const ParticleArea& a)
      : base(_mm_set1_epi32(static_cast<int>(pair(a.left ^ 0x8000, a.top ^ 0x8000)))),
        limit(_mm_set1_epi32(
            static_cast<int>(pair(a.right - a.left - 0x8000, a.bottom - a.top - 0x8000)))) {}
  static std::uint32_t pair(std::int32_t x, std::int32_t y) {
    return (static_cast<std::uint32_t>(x) & 0xFFFF) | (static_cast<std::uint32_t>(y) & 0xFFFF)
                                                          << 16;
  }
  __m128i outside(__m128i v) const { return _mm_cmpgt_epi16(_mm_sub_epi16(v, base), limit); }
};

inline __m128i load_narrow(const std::int32_t* p) {
  return _mm_packs_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)),
                         _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 4)));
}

// Entries i to i + 15, noted from `n` on; returns the new count.
inline __attribute__((always_inline)) int collect16(int i, int n, const Range& columns,
                                                    const Range& rows, __m128i scale,
                                                    std::int32_t* __restrict noted) {
  const __m128i y0 = load_narrow(particles.y + i), y1 = load_narrow(particles.y + i + 8);
  const __m128i out_y0 = rows.outside(y0), out_y1 = rows.outside(y1);
  if (_mm_movemask_epi8(_mm_and_si128(out_y0, out_y1)) == 0xFFFF) return n;
  const __m128i x0 = load_narrow(particles.x + i), x1 = load_narrow(particles.x + i + 8);
  const __m128i out0 = _mm_or_si128(out_y0, columns.outside(x0));
  const __m128i out1 = _mm_or_si128(out_y1, columns.outside(x1));
  const unsigned bits =
      ~static_cast<unsigned>(_mm_movemask_epi8(_mm_packs_epi16(out0, out1))) & 0xFFFF;
  if (bits == 0) return n;
  const __m128i xs[2] = {x0, x1}, ys[2] = {y0, y1};
  for (int half = 0; half < 2; ++half) {
    unsigned b = (bits >> (8 * half)) & 0xFF;
    if (b == 0) continue;
    const __m128i lo = _mm_madd_epi16(_mm_unpacklo_epi16(xs[half], ys[half]), scale);
    const __m128i hi = _mm_madd_epi16(_mm_unpackhi_epi16(xs[half], ys[half]), scale);
    if (b == 0xFF) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(noted + n), lo);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(noted + n + 4), hi);
      n += 8;
      continue;
    }
    alignas(16) std::int32_t offsets[8];
    _mm_store_si128(reinterpret_cast<__m128i*>(offsets), lo);
    _mm_store_si128(reinterpret_cast<__m128i*>(offsets + 4), hi);
    for (; b != 0; b &= b - 1) noted[n++] = offsets[__builtin_ctz(b)];
  }
  return n;
}

// Entries of the row index, eight at a time.
inline int vector_entries(const std::int32_t* entries, int count, const ParticleArea& a,
                          bool all_inside, std::int32_t* __restrict noted) {
  const __m128i scale = _mm_set1_epi32(a.pitch << 16 | a.bpp);
  int n = 0;
  if (all_inside) {
    // Whole bands of the window (those of a full repaint): every entry is
    // inside, so the offsets go out eight at a time. The last vector may
    // note up to seven more, which the count leaves out.
    static_assert(PARTICLES % 8 == 0);
    for (int k = 0; k < count; k += 8, n += 8) {
      const __m128i e0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(entries + k));
      const __m128i e1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(entries + k + 4));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(noted + n), _mm_madd_epi16(e0, scale));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(noted + n + 4), _mm_madd_epi16(e1, scale));
    }
    return count;
  }
  // The x halves against the columns and the y halves against the rows
  // (Range above): entry j is inside when neither half is outside, bits
  // 4j and 4j + 2 of the byte mask.
  const Range inside(a);
  for (int k = 0; k < count; k += 8) {
    const __m128i e0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(entries + k));
    const __m128i e1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(entries + k + 4));
    const unsigned out = static_cast<unsigned>(_mm_movemask_epi8(inside.outside(e0))) |
                         static_cast<unsigned>(_mm_movemask_epi8(inside.outside(e1))) << 16;
    unsigned bits = ~(out | out >> 2) & 0x11111111u;  // bit 4j: entry k + j is inside
    if (count - k < 8) bits &= (1u << (4 * (count - k))) - 1;
    if (bits == 0) continue;
    alignas(16) std::int32_t offsets[8];
    _mm_store_si128(reinterpret_cast<__m128i*>(offsets), _mm_madd_epi16(e0, scale));
    _mm_store_si128(reinterpret_cast<__m128i*>(offsets + 4), _mm_madd_epi16(e1, scale));
    for (; bits != 0; bits &= bits - 1) noted[n++] = offsets[__builtin_ctz(bits) / 4];
  }
  return n;
}
#endif  // MUREL_ISA_LEVEL >= 1

#if MUREL_ISA_LEVEL >= 2
// ---- 32-byte vectors ----------------------------------------------------------
// The rows of 64 entries are tested at once first, and only blocks with a
// row inside the area go on 16 at a time. The test packs lanes out of
// order, which does not matter for "none inside".
inline __m256i load_narrow32(const std::int32_t* p) {
  return _mm256_packs_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)),
                            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 8)));
}

// Eight entries at a time, a block of 64 before any is marked: each lane
// gets its byte of the marks in the low half and its bit in the high one,
// so that a mark is one OR into memory. Lanes outside the rows or past
// the last entry get an OR of 0 into the first byte, which changes nothing.
inline void vector_marks(const std::int32_t* entries, int count, const MarkRows& to) {
  const __m256i first = _mm256_set1_epi32(to.top << 16);
  const __m256i rows = _mm256_set1_epi32(to.rows), low = _mm256_set1_epi32(0xFFFF);
  const __m256i one = _mm256_set1_epi32(0x10000), seven = _mm256_set1_epi32(7);
  const __m256i pitch = _mm256_set1_epi32(to.stride);
  std::uint8_t* const marks = to.marks;
  const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
  constexpr int kBlock = 64;
  alignas(32) std::uint32_t marked[kBlock];
  for (int k = 0; k < count; k += kBlock) {
    for (int v = 0; v < kBlock; v += 8) {
      const __m256i e = _mm256_sub_epi32(
          _mm256_loadu_si256(reinterpret_cast<const __m256i*>(entries + k + v)), first);
      // Rows above `top` are negative, rows past the last at `rows` or more.
      const __m256i row = _mm256_srai_epi32(e, 16);
      const __m256i x = _mm256_and_si256(e, low);
      const __m256i inside =
          _mm256_and_si256(_mm256_andnot_si256(_mm256_cmpgt_epi32(_mm256_setzero_si256(), row),
                                               _mm256_cmpgt_epi32(rows, row)),
                           _mm256_cmpgt_epi32(_mm256_set1_epi32(count - k - v), lane));
      const __m256i at = _mm256_add_epi32(_mm256_mullo_epi32(row, pitch), _mm256_srli_epi32(x, 3));
      const __m256i bit = _mm256_sllv_epi32(one, _mm256_and_si256(x, seven));
      _mm256_store_si256(reinterpret_cast<__m256i*>(marked + v),
                         _mm256_and_si256(inside, _mm256_or_si256(at, bit)));
      if (count - k - v <= 8) break;
    }
    // No std::min: a library template compiled here is what the kernels
    // must not share with the plain build.
    const int n = count - k < kBlock ? count - k : kBlock;
    for (int j = 0; j < n; ++j) {
      const std::uint32_t m = marked[j];
      marks[m & 0xFFFF] = static_cast<std::uint8_t>(marks[m & 0xFFFF] | m >> 16);
    }
  }
}
#endif  // MUREL_ISA_LEVEL >= 2

}  // namespace murel::MUREL_ISA

namespace murel {

// Both defined once, in the file that names this instruction set.
template <>
int collect_field<Isa::MUREL_ISA>(const ParticleArea& a, std::int32_t* __restrict noted) {
  using namespace MUREL_ISA;
#if MUREL_ISA_LEVEL >= 1
  if (!pitch_fits(a)) return scan_field(a, noted);
  const Range columns(a.left, a.right), rows(a.top, a.bottom);
  const __m128i scale = _mm_set1_epi32(a.pitch << 16 | a.bpp);
  int n = 0;
#if MUREL_ISA_LEVEL >= 2
  const __m256i base = _mm256_broadcastsi128_si256(rows.base);
  const __m256i limit = _mm256_broadcastsi128_si256(rows.limit);
  auto outside = [&](const std::int32_t* p) {
    return _mm256_cmpgt_epi16(_mm256_sub_epi16(load_narrow32(p), base), limit);
  };
  for (int i = 0; i < PARTICLES; i += 64) {
    const std::int32_t* y = particles.y + i;
    const __m256i out = _mm256_and_si256(_mm256_and_si256(outside(y), outside(y + 16)),
                                         _mm256_and_si256(outside(y + 32), outside(y + 48)));
    if (_mm256_movemask_epi8(out) == -1) continue;
    for (int j = i; j < i + 64; j += 16) n = collect16(j, n, columns, rows, scale, noted);
  }
#else
  for (int i = 0; i < PARTICLES; i += 16) n = collect16(i, n, columns, rows, scale, noted);
#endif
  return n;
#else
  return scan_field(a, noted);
#endif
}

template <>
int collect_entries<Isa::MUREL_ISA>(const std::int32_t* entries, int count, const ParticleArea& a,
                                    bool all_inside, std::int32_t* __restrict noted) {
  using namespace MUREL_ISA;
#if MUREL_ISA_LEVEL >= 1
  if (pitch_fits(a)) return vector_entries(entries, count, a, all_inside, noted);
#endif
  static_cast<void>(all_inside);
  return scan_entries(entries, count, a, noted);
}

template <>
void mark_entries<Isa::MUREL_ISA>(const std::int32_t* entries, int count, const MarkRows& to) {
  using namespace MUREL_ISA;
#if MUREL_ISA_LEVEL >= 2
  vector_marks(entries, count, to);
#else
  for (int k = 0; k < count; ++k) mark_one(entries[k], to);
#endif
}

}  // namespace murel

#endif  // defined(MUREL_ISA)
