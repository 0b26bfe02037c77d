// The fractal: two or three affine maps whose corner points drift and
// bounce inside a 2048 x 2048 square, and the attractor they draw, sampled
// by the chaos game. Expanding maps drive points far out; that arithmetic
// wraps in 32 bits and such points are simply not drawn.
#include "base/isa.h"
#include "base/state.h"
#include "base/wrap.h"
#include "bgfx/bgfx.h"
#include "bgfx/fractal_chains.h"
#include "dd/dd.h"

namespace murel {

using AffineMaps = AffineMap[3];

#define FRACTAL_STATE(X)          \
  X(std::int32_t, map_count, {2}) \
  X(AffineMaps, maps, {})
FRACTAL_STATE(MUREL_DEFINE_STATE)

void reset_fractal_state() { FRACTAL_STATE(MUREL_RESET_STATE) }

namespace {

// Coordinates and velocities are drawn and bounced in this order: the
// three x coordinates, then the three y coordinates.
constexpr int kDrawOrder[6] = {0, 2, 4, 1, 3, 5};

constexpr std::int32_t kSquareMax = 2047;
constexpr int kRuns = FRACTAL_RUNS;
constexpr int kWarmUp = FRACTAL_WARM_UP;
constexpr int kPointsPerRun = FRACTAL_POINTS_PER_RUN;

std::int32_t speed() { return 1 + (next_random() & 15); }

void apply(const AffineMap& m, std::int32_t& x, std::int32_t& y) {
  const std::int32_t nx = wrap_add(m.ox, wrap_add(wrap_mul(m.xx, x), wrap_mul(m.xy, y)) >> 11);
  const std::int32_t ny = wrap_add(m.oy, wrap_add(wrap_mul(m.yx, x), wrap_mul(m.yy, y)) >> 11);
  x = nx;
  y = ny;
}

void move_map(AffineMap& m) {
  for (int i = 0; i < 6; ++i) m.c[i] += m.d[i];
  for (int i : kDrawOrder) {
    if (m.c[i] < 0) {
      m.c[i] = 0;
      m.d[i] = speed();
    }
    if (m.c[i] > kSquareMax) {
      m.c[i] = kSquareMax;
      m.d[i] = -speed();
    }
  }
  m.ox = m.c[0];
  m.xx = m.c[2] - m.c[0];
  m.xy = m.c[4] - m.c[0];
  m.oy = m.c[1];
  m.yx = m.c[3] - m.c[1];
  m.yy = m.c[5] - m.c[1];
}

}  // namespace

void init_fractal() {
  map_count = 2 + (next_random() & 1);
  for (int k = 0; k < map_count; ++k) {
    AffineMap& m = maps[k];
    for (int i : kDrawOrder) m.c[i] = next_random() & kSquareMax;
    for (int i : kDrawOrder) m.d[i] = speed();
    for (int i : kDrawOrder) {
      if (next_random() & 1) m.d[i] = -m.d[i];
    }
  }
  step_fractal();
}

namespace {

// The draws of one step's runs: each run takes its start (x, y), then one
// map per warm-up and per point.
constexpr int kDrawsPerRun = FRACTAL_DRAWS_PER_RUN;
std::int32_t run_draws[kRuns * kDrawsPerRun];

// The runs are independent chains of map applications, each as long as
// it is: eight of them go side by side so that their multiplies overlap.
// Every run applies the same maps to the same points as one after the
// other would. Count is the number of maps, so that the remainder that
// picks one is a constant's.
template <int Count>
void run_chains() {
  constexpr int kSide = 8;
  static_assert(kRuns % kSide == 0);
  for (int first = 0; first < kRuns; first += kSide) {
    std::int32_t x[kSide], y[kSide];
    for (int lane = 0; lane < kSide; ++lane) {
      const std::int32_t* d = run_draws + (first + lane) * kDrawsPerRun;
      x[lane] = d[0] & kSquareMax;
      y[lane] = d[1] & kSquareMax;
    }
    for (int i = 0; i < kWarmUp + kPointsPerRun; ++i) {
      for (int lane = 0; lane < kSide; ++lane) {
        const std::int32_t draw = run_draws[(first + lane) * kDrawsPerRun + 2 + i];
        apply(maps[draw % Count], x[lane], y[lane]);
        if (i >= kWarmUp) {
          const int n = (first + lane) * kPointsPerRun + i - kWarmUp;
          particles.x[n] = wrap_mul(x[lane], SCREEN_WIDTH) >> 11;
          particles.y[n] = wrap_mul(y[lane], SCREEN_HEIGHT) >> 11;
        }
      }
    }
  }
}

}  // namespace

void step_fractal() { step_fractal_with(widest_isa()); }

void step_fractal_with(Isa isa) {
  for (int k = 0; k < map_count; ++k) move_map(maps[k]);

  // Draws are non-negative, so % is the plain remainder; map_count is 2
  // or 3, and anything else (a damaged value) is kept inside the table.
  const int count = map_count == 2 || map_count == 3 ? map_count : 1;
#if MUREL_X86_KERNELS
  if (isa == Isa::avx2 && isa_usable(Isa::avx2)) {
    // The vector build draws for itself, from where the runs' draws begin.
    avx2::fractal_chains(random_state, count);
    constexpr LcgJump kAllRuns = lcg_jump(kRuns * kDrawsPerRun);
    random_state = kAllRuns(random_state);
    particles_moved_with_entries();
    RedrawFlag = 1;
    return;
  }
#endif
  static_cast<void>(isa);
  next_randoms(run_draws, kRuns * kDrawsPerRun);
  if (count == 2) {
    run_chains<2>();
  } else if (count == 3) {
    run_chains<3>();
  } else {
    run_chains<1>();
  }
  particles_moved();
  RedrawFlag = 1;
}

}  // namespace murel
