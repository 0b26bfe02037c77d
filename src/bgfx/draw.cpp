// Drawing the particles that fall inside a painted area: one pass over the
// field (or, for cells and rectangles, over the rows of an index of it)
// notes the pixel addresses, a second writes the colour. One routine
// per pixel size and colour; both 16-bit formats share the black one.
#include <algorithm>
#include <cstddef>

#include "bgfx/bgfx.h"
#include "dd/dd.h"
#include "dd/pixel.h"

#if MUREL_SSE2 && defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#include <immintrin.h>
#define MUREL_AVX2 1
#endif

namespace murel {

namespace {

// Byte offsets from the surface address of the pixels to write, filled
// and used within one call; kept for the whole run so that no frame
// allocates.
std::int32_t noted[PARTICLES];

template <int Bpp, std::uint32_t Colour>
struct Ink {
  static constexpr int bpp = Bpp;
  static constexpr std::uint32_t colour = Colour;
};

// Entries inside left..right, top..bottom (a non-empty part of the window),
// in index order, noted as y * pitch + x * bpp.
int collect_scalar(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom,
                   std::int32_t pitch, int bpp) {
  int n = 0;
  for (int i = 0; i < PARTICLES; ++i) {
    const std::int32_t x = particles.x[i];
    const std::int32_t y = particles.y[i];
    if (y >= top && y <= bottom && x >= left && x <= right) noted[n++] = y * pitch + x * bpp;
  }
  return n;
}

#if MUREL_SSE2
// The same, sixteen entries at a time. Coordinates are narrowed to 16 bits
// with saturation, which keeps every value outside the window outside it.
// A lane v lies in lo..lo + span exactly when (v - lo) read unsigned is at
// most span, and that is one signed compare: v - (lo ^ 0x8000) > span -
// 0x8000 says "outside". The rows are tested first, from the y array
// alone: for a cell or a line of text most blocks of entries stop there,
// and their x are never read. One multiply-add per pair (x, y) gives the
// offset.
struct Range {
  __m128i base, limit;
  Range(std::int32_t lo, std::int32_t hi)
      : base(_mm_set1_epi16(static_cast<short>(static_cast<std::uint16_t>(lo ^ 0x8000)))),
        limit(_mm_set1_epi16(static_cast<short>(hi - lo - 0x8000))) {}
  __m128i outside(__m128i v) const { return _mm_cmpgt_epi16(_mm_sub_epi16(v, base), limit); }
};

inline __m128i load_narrow(const std::int32_t* p) {
  return _mm_packs_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)),
                         _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 4)));
}

// Entries i to i + 15, noted from `n` on; returns the new count.
inline __attribute__((always_inline)) int collect16(int i, int n, const Range& columns,
                                                    const Range& rows, __m128i scale) {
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

int collect(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom,
            std::int32_t pitch, int bpp) {
  if (pitch < 0 || pitch > 32767) return collect_scalar(left, top, right, bottom, pitch, bpp);
  const Range columns(left, right), rows(top, bottom);
  const __m128i scale = _mm_set1_epi32(pitch << 16 | bpp);
  int n = 0;
  for (int i = 0; i < PARTICLES; i += 16) n = collect16(i, n, columns, rows, scale);
  return n;
}

#if MUREL_AVX2
// Where AVX2 is there, the rows of 64 entries are tested at once first,
// and only blocks with a row inside the area go on 16 at a time. The test
// packs lanes out of order, which does not matter for "none inside".
#pragma GCC push_options
#pragma GCC target("avx2")
inline __m256i load_narrow32(const std::int32_t* p) {
  return _mm256_packs_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)),
                            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 8)));
}

int wide_collect(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom,
                 std::int32_t pitch, int bpp) {
  if (pitch < 0 || pitch > 32767) return collect_scalar(left, top, right, bottom, pitch, bpp);
  const Range columns(left, right), rows(top, bottom);
  const __m128i scale = _mm_set1_epi32(pitch << 16 | bpp);
  const __m256i base = _mm256_broadcastsi128_si256(rows.base);
  const __m256i limit = _mm256_broadcastsi128_si256(rows.limit);
  auto outside = [&](const std::int32_t* p) {
    return _mm256_cmpgt_epi16(_mm256_sub_epi16(load_narrow32(p), base), limit);
  };
  int n = 0;
  for (int i = 0; i < PARTICLES; i += 64) {
    const std::int32_t* y = particles.y + i;
    const __m256i out = _mm256_and_si256(_mm256_and_si256(outside(y), outside(y + 16)),
                                         _mm256_and_si256(outside(y + 32), outside(y + 48)));
    if (_mm256_movemask_epi8(out) == -1) continue;
    for (int j = i; j < i + 64; j += 16) n = collect16(j, n, columns, rows, scale);
  }
  return n;
}
#pragma GCC pop_options
#endif
#else
int collect(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom,
            std::int32_t pitch, int bpp) {
  return collect_scalar(left, top, right, bottom, pitch, bpp);
}
#endif

// ---- The field by rows ------------------------------------------------------
// The particles inside the window, sorted by row: entries[start[y]] to
// entries[start[y + 1] - 1] are those of row y, each as the 16-bit pair
// (x, y), x in the low half. An area then visits only the entries of its
// rows. The index is built once the field has stood still for a number of
// queries (collect_area); the writers of the field say when it changes
// through particles_moved().
// One colour is written per call, so the order in which an area's pixels
// are written does not change what it draws.
struct RowIndex {
  bool stale = true;
  int scans = 0;  // areas answered by scans of the field since it changed
  std::int32_t start[SCREEN_HEIGHT + 1];
  // Room for one more vector of 8 past the last entry: the vector loop
  // reads whole vectors and drops the lanes past the end.
  std::int32_t entries[PARTICLES + 8];
};
RowIndex row_index;

bool in_window(std::int32_t x, std::int32_t y) {
  return x >= 0 && x < SCREEN_WIDTH && y >= 0 && y < SCREEN_HEIGHT;
}

// An area of whole rows of the window: every entry of its rows is inside.
bool whole_rows(std::int32_t left, std::int32_t right) {
  return left == 0 && right == SCREEN_WIDTH - 1;
}

// A counting sort. Entries i go through counter i % kWays, so that a run of
// entries in one row does not wait on one counter; each row's entries of
// counter 0 come first, then those of counter 1, and so on.
constexpr int kWays = 8;
std::int32_t row_cursor[kWays][SCREEN_HEIGHT];

void build_row_index() {
  for (auto& row : row_cursor) std::fill(std::begin(row), std::end(row), 0);
  for (int i = 0; i < PARTICLES; ++i) {
    if (in_window(particles.x[i], particles.y[i])) ++row_cursor[i % kWays][particles.y[i]];
  }
  std::int32_t at = 0;
  for (int y = 0; y < SCREEN_HEIGHT; ++y) {
    row_index.start[y] = at;
    for (auto& row : row_cursor) {
      const std::int32_t count = row[y];
      row[y] = at;
      at += count;
    }
  }
  row_index.start[SCREEN_HEIGHT] = at;
  for (int i = 0; i < PARTICLES; ++i) {
    const std::int32_t x = particles.x[i], y = particles.y[i];
    if (in_window(x, y)) row_index.entries[row_cursor[i % kWays][y]++] = y << 16 | x;
  }
  row_index.stale = false;
}

// Entries of rows top..bottom with x inside left..right (a non-empty part
// of the window), noted as y * pitch + x * bpp.
int collect_rows(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom,
                 std::int32_t pitch, int bpp) {
  if (row_index.stale) build_row_index();
  const int begin = row_index.start[top], end = row_index.start[bottom + 1];
  int n = 0;
  int k = begin;
#if MUREL_SSE2
  if (pitch >= 0 && pitch <= 32767) {
    const __m128i scale = _mm_set1_epi32(pitch << 16 | bpp);
    if (whole_rows(left, right)) {
      // Whole rows (the bands of a full repaint): every entry is inside,
      // so the offsets go out eight at a time. The last vector may note
      // up to seven more, which `noted` has room for, and which the count
      // leaves out.
      static_assert(PARTICLES % 8 == 0);
      for (; k < end; k += 8, n += 8) {
        const __m128i e0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row_index.entries + k));
        const __m128i e1 =
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(row_index.entries + k + 4));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(noted + n), _mm_madd_epi16(e0, scale));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(noted + n + 4), _mm_madd_epi16(e1, scale));
      }
      return end - begin;
    }
    // The x halves against the columns (Range above); the y halves are
    // inside by construction and their compare bits are dropped.
    const Range columns(left, right);
    for (; k < end; k += 8) {
      const __m128i e0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row_index.entries + k));
      const __m128i e1 =
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(row_index.entries + k + 4));
      const unsigned out = static_cast<unsigned>(_mm_movemask_epi8(columns.outside(e0))) |
                           static_cast<unsigned>(_mm_movemask_epi8(columns.outside(e1))) << 16;
      unsigned bits = ~out & 0x11111111u;  // bit 4j: entry k + j is inside
      if (end - k < 8) bits &= (1u << (4 * (end - k))) - 1;
      if (bits == 0) continue;
      alignas(16) std::int32_t offsets[8];
      _mm_store_si128(reinterpret_cast<__m128i*>(offsets), _mm_madd_epi16(e0, scale));
      _mm_store_si128(reinterpret_cast<__m128i*>(offsets + 4), _mm_madd_epi16(e1, scale));
      for (; bits != 0; bits &= bits - 1) noted[n++] = offsets[__builtin_ctz(bits) / 4];
    }
    return n;
  }
#endif
  for (; k < end; ++k) {
    const std::int32_t e = row_index.entries[k];
    const std::int32_t x = e & 0xFFFF, y = e >> 16;
    if (x >= left && x <= right) noted[n++] = y * pitch + x * bpp;
  }
  return n;
}

using CollectFn = int (*)(std::int32_t left, std::int32_t top, std::int32_t right,
                          std::int32_t bottom, std::int32_t pitch, int bpp);

// A cell or a rectangle: by scans of the whole field until the field has
// stood still long enough, then from the index. Whole rows of the window
// are the bands of a full repaint, which asks for every row in turn: the
// index costs no more than one of the scans it saves them.
template <CollectFn Scan>
int collect_area(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom,
                 std::int32_t pitch, int bpp) {
  if (row_index.stale && !whole_rows(left, right) &&
      row_index.scans < PARTICLE_SCANS_BEFORE_INDEX) {
    ++row_index.scans;
    return Scan(left, top, right, bottom, pitch, bpp);
  }
  return collect_rows(left, top, right, bottom, pitch, bpp);
}

// The area x0..x1, y0..y1 (inclusive), kept inside the window so that no
// caller can make a write leave the surface.
template <class I, CollectFn Collect>
void draw_area(std::uint8_t* surface, std::int64_t x0, std::int64_t y0, std::int64_t x1,
               std::int64_t y1) {
  const std::int32_t left = static_cast<std::int32_t>(std::max<std::int64_t>(x0, 0));
  const std::int32_t top = static_cast<std::int32_t>(std::max<std::int64_t>(y0, 0));
  const std::int32_t right =
      static_cast<std::int32_t>(std::min<std::int64_t>(x1, SCREEN_WIDTH - 1));
  const std::int32_t bottom =
      static_cast<std::int32_t>(std::min<std::int64_t>(y1, SCREEN_HEIGHT - 1));
  if (left > right || top > bottom) return;

  const int n = Collect(left, top, right, bottom, surface_pitch, I::bpp);
  for (int i = 0; i < n; ++i) store_pixel<I::bpp>(surface + noted[i], I::colour);
}

template <class I, CollectFn C>
void draw_whole(std::uint8_t* surface) {
  draw_area<I, C>(surface, 0, 0, SCREEN_WIDTH - 1, SCREEN_HEIGHT - 1);
}

template <class I, CollectFn C>
void draw_cell(std::uint8_t* surface, int column, int row) {
  const std::int64_t x = 16 + 32 * std::int64_t{column};
  const std::int64_t y = 432 - 32 * std::int64_t{row};
  draw_area<I, collect_area<C>>(surface, x, y, x + 31, y + 31);
}

template <class I, CollectFn C>
void draw_rect(std::uint8_t* surface, int x, int y, int width, int height) {
  draw_area<I, collect_area<C>>(surface, x, y, std::int64_t{x} + width - 1,
                                std::int64_t{y} + height - 1);
}

template <class I>
ParticleRoutines routines_of(bool wide) {
#if MUREL_AVX2
  if (wide && __builtin_cpu_supports("avx2")) {
    return {draw_whole<I, wide_collect>, draw_cell<I, wide_collect>, draw_rect<I, wide_collect>};
  }
#endif
  static_cast<void>(wide);
  return {draw_whole<I, collect>, draw_cell<I, collect>, draw_rect<I, collect>};
}

}  // namespace

void particles_moved() {
  row_index.stale = true;
  row_index.scans = 0;
}

ParticleRoutines particle_routines(std::int32_t format, bool white, bool wide) {
  // Black is 0 in every format, so formats of one pixel size share it.
  return with_format(format, [white, wide]<class F>() {
    return white ? routines_of<Ink<F::bpp, F::white>>(wide) : routines_of<Ink<F::bpp, 0>>(wide);
  });
}

}  // namespace murel
