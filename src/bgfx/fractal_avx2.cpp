// The fractal step's map applications in 32-byte AVX2 vectors: eight runs
// side by side, one in each lane, so that every multiply of a step of the
// chain is one instruction for all of them. CMake compiles this file with
// -mavx2; step_fractal() calls it only where the processor has AVX2.
#define MUREL_ISA avx2
#include "base/isa.h"
#include "bgfx/fractal_chains.h"
#include "dd/dd.h"

namespace murel::avx2 {

namespace {

// The draw's map, 0 to count - 1: the remainder of a draw below 32768.
template <int Count>
__m256i map_of(__m256i draw) {
  if constexpr (Count == 1) {
    return _mm256_setzero_si256();
  } else if constexpr (Count == 2) {
    return _mm256_and_si256(draw, _mm256_set1_epi32(1));
  } else {
    // draw / 3 as (draw * 43691) >> 17, exact below 2^16.
    const __m256i third = _mm256_srli_epi32(_mm256_mullo_epi32(draw, _mm256_set1_epi32(43691)), 17);
    return _mm256_sub_epi32(draw, _mm256_mullo_epi32(third, _mm256_set1_epi32(3)));
  }
}

// One of the six coefficients of each lane's map.
template <int Count>
__m256i pick(const std::int32_t (&values)[3], __m256i is1, __m256i is2) {
  __m256i v = _mm256_set1_epi32(values[0]);
  if constexpr (Count >= 2) v = _mm256_blendv_epi8(v, _mm256_set1_epi32(values[1]), is1);
  if constexpr (Count >= 3) v = _mm256_blendv_epi8(v, _mm256_set1_epi32(values[2]), is2);
  return v;
}

template <int Count>
void chains(const std::int32_t* draws) {
  std::int32_t ox[3], xx[3], xy[3], oy[3], yx[3], yy[3];
  for (int k = 0; k < 3; ++k) {
    const AffineMap& m = maps[k < Count ? k : 0];
    ox[k] = m.ox, xx[k] = m.xx, xy[k] = m.xy, oy[k] = m.oy, yx[k] = m.yx, yy[k] = m.yy;
  }
  const __m256i lanes = _mm256_mullo_epi32(_mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7),
                                           _mm256_set1_epi32(FRACTAL_DRAWS_PER_RUN));
  const __m256i square = _mm256_set1_epi32(2047);
  for (int first = 0; first < FRACTAL_RUNS; first += 8) {
    const std::int32_t* run = draws + first * FRACTAL_DRAWS_PER_RUN;
    __m256i x = _mm256_and_si256(_mm256_i32gather_epi32(run, lanes, 4), square);
    __m256i y = _mm256_and_si256(_mm256_i32gather_epi32(run + 1, lanes, 4), square);
    for (int i = 0; i < FRACTAL_WARM_UP + FRACTAL_POINTS_PER_RUN; ++i) {
      const __m256i k = map_of<Count>(_mm256_i32gather_epi32(run + 2 + i, lanes, 4));
      const __m256i is1 = _mm256_cmpeq_epi32(k, _mm256_set1_epi32(1));
      const __m256i is2 = _mm256_cmpeq_epi32(k, _mm256_set1_epi32(2));
      // nx = ox + ((xx * x + xy * y) >> 11), all of it wrapping in 32 bits.
      const __m256i nx = _mm256_add_epi32(
          pick<Count>(ox, is1, is2),
          _mm256_srai_epi32(_mm256_add_epi32(_mm256_mullo_epi32(pick<Count>(xx, is1, is2), x),
                                             _mm256_mullo_epi32(pick<Count>(xy, is1, is2), y)),
                            11));
      const __m256i ny = _mm256_add_epi32(
          pick<Count>(oy, is1, is2),
          _mm256_srai_epi32(_mm256_add_epi32(_mm256_mullo_epi32(pick<Count>(yx, is1, is2), x),
                                             _mm256_mullo_epi32(pick<Count>(yy, is1, is2), y)),
                            11));
      x = nx;
      y = ny;
      if (i < FRACTAL_WARM_UP) continue;
      alignas(32) std::int32_t px[8], py[8];
      _mm256_store_si256(
          reinterpret_cast<__m256i*>(px),
          _mm256_srai_epi32(_mm256_mullo_epi32(x, _mm256_set1_epi32(SCREEN_WIDTH)), 11));
      _mm256_store_si256(
          reinterpret_cast<__m256i*>(py),
          _mm256_srai_epi32(_mm256_mullo_epi32(y, _mm256_set1_epi32(SCREEN_HEIGHT)), 11));
      const int n = first * FRACTAL_POINTS_PER_RUN + i - FRACTAL_WARM_UP;
      for (int lane = 0; lane < 8; ++lane) {
        particles.x[n + lane * FRACTAL_POINTS_PER_RUN] = px[lane];
        particles.y[n + lane * FRACTAL_POINTS_PER_RUN] = py[lane];
      }
    }
  }
}

}  // namespace

void fractal_chains(const std::int32_t* draws, int map_count) {
  if (map_count == 2) {
    chains<2>(draws);
  } else if (map_count == 3) {
    chains<3>(draws);
  } else {
    chains<1>(draws);
  }
}

}  // namespace murel::avx2
