// The fractal step's map applications in 32-byte AVX2 vectors: eight runs
// side by side, one in each lane, so that every multiply of a step of the
// chain is one instruction for all of them. Each lane keeps its own copy
// of the generator, started where its run's draws begin in the one
// sequence, so no draw goes through memory; the points come out eight runs
// to a vector and are turned into the field's order (run after run) eight
// by eight. CMake compiles this file with -mavx2; step_fractal() calls it
// only where the processor has AVX2.
#define MUREL_ISA avx2
#include "base/isa.h"
#include "bgfx/fractal_chains.h"
#include "dd/dd.h"

namespace murel::avx2 {

namespace {

constexpr int kLanes = 8;
constexpr int kGroups = FRACTAL_RUNS / kLanes;
static_assert(FRACTAL_RUNS % (2 * kLanes) == 0, "the groups go two at a time");
static_assert(FRACTAL_POINTS_PER_RUN % kLanes == 0);

// Run r's generator state is that of the step's start moved on by the
// draws of the runs before it.
constexpr auto kRunJumps = [] {
  struct {
    std::uint32_t mul[FRACTAL_RUNS], add[FRACTAL_RUNS];
  } table{};
  LcgJump j;
  const LcgJump run = lcg_jump(FRACTAL_DRAWS_PER_RUN);
  for (int r = 0; r < FRACTAL_RUNS; ++r) {
    table.mul[r] = j.mul;
    table.add[r] = j.add;
    j = {j.mul * run.mul, j.add * run.mul + run.add};
  }
  return table;
}();

// The points of each group of eight runs as the vectors make them: point p
// of the group's eight runs side by side.
alignas(32) std::int32_t group_x[kGroups][FRACTAL_POINTS_PER_RUN][kLanes];
alignas(32) std::int32_t group_y[kGroups][FRACTAL_POINTS_PER_RUN][kLanes];

// The coefficients of the maps, one lane for each map number the index
// vector can hold (its low three bits), picked lane by lane with one
// permute. With two maps the number is the draw's low bit and the table
// repeats every two lanes, so the draw's other bits need no masking.
template <int Count>
__m256i table(std::int32_t AffineMap::*field) {
  const std::int32_t a = maps[0].*field;
  if constexpr (Count == 1) {
    return _mm256_set1_epi32(a);
  } else if constexpr (Count == 2) {
    const std::int32_t b = maps[1].*field;
    return _mm256_setr_epi32(a, b, a, b, a, b, a, b);
  } else {
    return _mm256_setr_epi32(a, maps[1].*field, maps[2].*field, a, a, a, a, a);
  }
}

template <int Count>
struct Coefficients {
  __m256i ox = table<Count>(&AffineMap::ox), xx = table<Count>(&AffineMap::xx),
          xy = table<Count>(&AffineMap::xy), oy = table<Count>(&AffineMap::oy),
          yx = table<Count>(&AffineMap::yx), yy = table<Count>(&AffineMap::yy);
};

// The map a generator state's draw picks, in the low three bits of a lane.
template <int Count>
__m256i map_of(__m256i state) {
  if constexpr (Count == 2) {
    return _mm256_srli_epi32(state, 16);  // bit 0 is the draw's lowest
  } else if constexpr (Count == 3) {
    // draw % 3 for a draw below 2^15: the top two bits of the 32-bit
    // fraction draw * ceil(2^32 / 3), whose error 2 * draw / 3 stays far
    // below a third of 2^32.
    const __m256i draw = _mm256_srli_epi32(_mm256_slli_epi32(state, 1), 17);
    return _mm256_srli_epi32(_mm256_mullo_epi32(draw, _mm256_set1_epi32(0x55555556)), 30);
  } else {
    return _mm256_setzero_si256();
  }
}

// One run's chain in each lane: its coordinates and its generator.
struct Chains {
  __m256i x, y, state;
};

inline __attribute__((always_inline)) __m256i next_state(__m256i state) {
  return _mm256_add_epi32(_mm256_mullo_epi32(state, _mm256_set1_epi32(static_cast<int>(kLcgMul))),
                          _mm256_set1_epi32(static_cast<int>(kLcgAdd)));
}

// One map application in every lane, with the lane's next draw:
// nx = ox + ((xx * x + xy * y) >> 11), all of it wrapping in 32 bits.
template <int Count>
inline __attribute__((always_inline)) void apply(Chains& c, const Coefficients<Count>& m) {
  c.state = next_state(c.state);
  const __m256i k = map_of<Count>(c.state);
  auto pick = [&](__m256i t) {
    if constexpr (Count == 1) return t;
    return _mm256_permutevar8x32_epi32(t, k);
  };
  const __m256i nx = _mm256_add_epi32(
      pick(m.ox), _mm256_srai_epi32(_mm256_add_epi32(_mm256_mullo_epi32(pick(m.xx), c.x),
                                                     _mm256_mullo_epi32(pick(m.xy), c.y)),
                                    11));
  const __m256i ny = _mm256_add_epi32(
      pick(m.oy), _mm256_srai_epi32(_mm256_add_epi32(_mm256_mullo_epi32(pick(m.yx), c.x),
                                                     _mm256_mullo_epi32(pick(m.yy), c.y)),
                                    11));
  c.x = nx;
  c.y = ny;
}

// The group's start: each lane's generator where its run begins, then the
// run's first two draws, its start point in the square.
inline Chains start(int group, std::uint32_t state) {
  const __m256i mul =
      _mm256_loadu_si256(reinterpret_cast<const __m256i*>(kRunJumps.mul + group * kLanes));
  const __m256i add =
      _mm256_loadu_si256(reinterpret_cast<const __m256i*>(kRunJumps.add + group * kLanes));
  Chains c;
  c.state =
      _mm256_add_epi32(_mm256_mullo_epi32(_mm256_set1_epi32(static_cast<int>(state)), mul), add);
  const __m256i square = _mm256_set1_epi32(2047);
  c.state = next_state(c.state);
  c.x = _mm256_and_si256(_mm256_srli_epi32(c.state, 16), square);
  c.state = next_state(c.state);
  c.y = _mm256_and_si256(_mm256_srli_epi32(c.state, 16), square);
  return c;
}

// Point p of a group: x * 640 >> 11 and y * 480 >> 11, wrapping.
inline __attribute__((always_inline)) void note(const Chains& c, int group, int p) {
  _mm256_store_si256(
      reinterpret_cast<__m256i*>(group_x[group][p]),
      _mm256_srai_epi32(_mm256_mullo_epi32(c.x, _mm256_set1_epi32(SCREEN_WIDTH)), 11));
  _mm256_store_si256(
      reinterpret_cast<__m256i*>(group_y[group][p]),
      _mm256_srai_epi32(_mm256_mullo_epi32(c.y, _mm256_set1_epi32(SCREEN_HEIGHT)), 11));
}

// Two groups side by side: their chains are independent, so the
// multiplies of one fill the other's waits.
template <int Count>
void chains(std::uint32_t state) {
  const Coefficients<Count> m;
  for (int g = 0; g < kGroups; g += 2) {
    Chains a = start(g, state), b = start(g + 1, state);
    for (int i = 0; i < FRACTAL_WARM_UP; ++i) {
      apply<Count>(a, m);
      apply<Count>(b, m);
    }
    for (int p = 0; p < FRACTAL_POINTS_PER_RUN; ++p) {
      apply<Count>(a, m);
      apply<Count>(b, m);
      note(a, g, p);
      note(b, g + 1, p);
    }
  }
}

// Eight rows of eight lanes to eight columns: row j lane l to out[l] lane j.
inline __attribute__((always_inline)) void transpose(const __m256i (&in)[8], __m256i (&out)[8]) {
  __m256i t[8], u[8];
  for (int j = 0; j < 8; j += 2) {
    t[j] = _mm256_unpacklo_epi32(in[j], in[j + 1]);
    t[j + 1] = _mm256_unpackhi_epi32(in[j], in[j + 1]);
  }
  for (int j = 0; j < 8; j += 4) {
    u[j] = _mm256_unpacklo_epi64(t[j], t[j + 2]);
    u[j + 1] = _mm256_unpackhi_epi64(t[j], t[j + 2]);
    u[j + 2] = _mm256_unpacklo_epi64(t[j + 1], t[j + 3]);
    u[j + 3] = _mm256_unpackhi_epi64(t[j + 1], t[j + 3]);
  }
  for (int l = 0; l < 4; ++l) {
    out[l] = _mm256_permute2x128_si256(u[l], u[l + 4], 0x20);
    out[l + 4] = _mm256_permute2x128_si256(u[l], u[l + 4], 0x31);
  }
}

// Eight transposed blocks of a group's points.
inline __attribute__((always_inline)) void load_block(
    const std::int32_t (&points)[kGroups][FRACTAL_POINTS_PER_RUN][kLanes], int g, int p,
    __m256i (&out)[8]) {
  __m256i in[8];
  for (int j = 0; j < 8; ++j) {
    in[j] = _mm256_load_si256(reinterpret_cast<const __m256i*>(points[g][p + j]));
  }
  transpose(in, out);
}

// The groups' points into the field, run r's point p as particle
// r * 256 + p, and each particle's entry of the band index (bgfx.h).
void to_field() {
  std::int32_t* const entries = particle_entries();
  const __m256i last_x = _mm256_set1_epi32(SCREEN_WIDTH - 1);
  const __m256i last_y = _mm256_set1_epi32(SCREEN_HEIGHT - 1);
  const __m256i outside = _mm256_set1_epi32(PARTICLE_OUTSIDE);
  for (int g = 0; g < kGroups; ++g) {
    for (int p = 0; p < FRACTAL_POINTS_PER_RUN; p += 8) {
      __m256i xs[8], ys[8];
      load_block(group_x, g, p, xs);
      load_block(group_y, g, p, ys);
      for (int l = 0; l < kLanes; ++l) {
        const int n = (g * kLanes + l) * FRACTAL_POINTS_PER_RUN + p;
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(particles.x + n), xs[l]);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(particles.y + n), ys[l]);
        // Inside the window when neither coordinate, read unsigned, is
        // past the last pixel.
        const __m256i inside =
            _mm256_and_si256(_mm256_cmpeq_epi32(_mm256_min_epu32(xs[l], last_x), xs[l]),
                             _mm256_cmpeq_epi32(_mm256_min_epu32(ys[l], last_y), ys[l]));
        const __m256i entry = _mm256_or_si256(_mm256_slli_epi32(ys[l], 16), xs[l]);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(entries + n),
                            _mm256_blendv_epi8(outside, entry, inside));
      }
    }
  }
}

}  // namespace

void fractal_chains(std::uint32_t state, int map_count) {
  if (map_count == 2) {
    chains<2>(state);
  } else if (map_count == 3) {
    chains<3>(state);
  } else {
    chains<1>(state);
  }
  to_field();
}

}  // namespace murel::avx2
