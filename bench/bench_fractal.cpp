// One step of the fractal against the work it cannot avoid: a step draws
// 32 x (2 + 20 + 256) = 8896 random numbers (a few more when a corner
// bounces) and applies 32 x 276 maps, so its yardstick is 8896 calls of the
// random generator plus 8896 map applications written as a plain loop.
// Both map counts are timed: the map is picked by a remainder of 2 or 3.
//
//   build-bench/bench/murel_bench_fractal [--benchmark_filter=...]
#include <string>
#include <vector>

#include "bgfx/bgfx.h"
#include "dd/dd.h"
#include "game/game.h"
#include "ratios.h"

namespace murel::bench {
namespace {

constexpr int kDraws = 32 * (2 + 20 + 256);

// The first seed from 1 whose fractal has `count` maps.
void start_fractal(int count) {
  for (std::uint32_t seed = 1;; ++seed) {
    seed_random(seed);
    init_fractal();
    if (map_count == count) return;
  }
}

void BM_FractalStep(benchmark::State& state) {
  start_fractal(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    step_fractal();
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_FractalStep)->ArgName("maps")->Arg(2)->Arg(3);

// The particles' band index after a step, as the first band of a full
// repaint asks for it: the rebuild and one band's collection. The field of
// a fractal step, whose entries the step works out on the way; and one
// that a writer without them left with every particle in one band (the
// sort's worst case: one counter for all).
void BM_ParticleIndex(benchmark::State& state) {
  start_fractal(2);
  const bool one_band = state.range(0) == 1;
  if (one_band) {
    for (int i = 0; i < PARTICLES; ++i) {
      particles.x[i] = (i * 37) % SCREEN_WIDTH;
      particles.y[i] = 200 + i % 16;
    }
  }
  surface_pitch = SCREEN_WIDTH * 2;
  std::vector<std::uint8_t> surface(static_cast<std::size_t>(surface_pitch) * SCREEN_HEIGHT);
  const ParticleRoutines routines = particle_routines(1, false);
  for (auto _ : state) {
    if (one_band) {
      particles_moved();
    } else {
      particles_moved_with_entries();  // those of the last step, still in place
    }
    routines.rect(surface.data(), 0, 0, SCREEN_WIDTH, 16);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_ParticleIndex)->ArgName("one_band")->Arg(0)->Arg(1);

// What the first band drawn in one pass after a step pays, and a band
// drawn again over the same field does not: the index rebuilt and the
// band's rows of the particles' map made from it (the fractal's field,
// its entries given by the step).
void BM_ParticleMap(benchmark::State& state) {
  start_fractal(2);
  const ParticleRoutines routines = particle_routines(1, false);
  BandMarks band;
  for (auto _ : state) {
    particles_moved_with_entries();
    routines.mark_band(48, band);
    benchmark::DoNotOptimize(band.marks);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_ParticleMap);

// A map as the fractal uses it, its arithmetic wrapping in 32 bits; each
// point is the last one mapped again, as in the chaos game.
void BM_RandomAndMaps(benchmark::State& state) {
  seed_random(7);
  const std::uint32_t ox = 300, xx = 1200, xy = 400, oy = 500, yx = 300, yy = 1100;
  for (auto _ : state) {
    std::int32_t sum = 0;
    for (int i = 0; i < kDraws; ++i) sum += next_random();
    std::uint32_t x = 1000, y = 700;
    for (int i = 0; i < kDraws; ++i) {
      const std::uint32_t nx =
          ox + static_cast<std::uint32_t>(static_cast<std::int32_t>(xx * x + xy * y) >> 11);
      const std::uint32_t ny =
          oy + static_cast<std::uint32_t>(static_cast<std::int32_t>(yx * x + yy * y) >> 11);
      x = nx;
      y = ny;
    }
    benchmark::DoNotOptimize(sum);
    benchmark::DoNotOptimize(x);
    benchmark::DoNotOptimize(y);
  }
}
BENCHMARK(BM_RandomAndMaps);

}  // namespace
}  // namespace murel::bench

int main(int argc, char** argv) {
  using namespace murel::bench;
  Ratios ratios;
  for (int maps : {2, 3}) {
    ratios.add({"fractal step",
                "fractal step (" + std::to_string(maps) +
                    " maps) / 8896 random draws + 8896 map applications",
                "BM_FractalStep/maps:" + std::to_string(maps), "BM_RandomAndMaps", true, 3});
  }
  return ratios.run(argc, argv);
}
