// The chains of map applications of a fractal step (fractal.cpp), the part
// of the step that has a vector build: the 32 runs of 2 + 20 + 256 draws
// each, taken from the generator one run after the other, applied to the
// field. The scalar build is in fractal.cpp, the AVX2 one in
// fractal_avx2.cpp (compiled with -mavx2, run only where the processor has
// AVX2); both put the same points in the field and leave the generator in
// the same state.
#pragma once

#include <cstdint>

#include "bgfx/bgfx.h"

namespace murel {

constexpr int FRACTAL_RUNS = 32;
constexpr int FRACTAL_WARM_UP = 20;
constexpr int FRACTAL_POINTS_PER_RUN = 256;
constexpr int FRACTAL_DRAWS_PER_RUN = 2 + FRACTAL_WARM_UP + FRACTAL_POINTS_PER_RUN;
static_assert(FRACTAL_RUNS * FRACTAL_POINTS_PER_RUN == PARTICLES);

// The generator's step (next_random in global/): state * kLcgMul + kLcgAdd,
// the draw bits 16 to 30 of the new state. `n` steps at once are one step
// of multiplier kLcgMul^n and increment kLcgAdd * (kLcgMul^(n-1) + ... + 1),
// so a run's generator state can be had without drawing what comes before.
constexpr std::uint32_t kLcgMul = 214013u, kLcgAdd = 2531011u;
struct LcgJump {
  std::uint32_t mul = 1, add = 0;
  std::uint32_t operator()(std::uint32_t state) const { return state * mul + add; }
};
constexpr LcgJump lcg_jump(std::uint32_t steps) {
  LcgJump j;
  for (std::uint32_t i = 0; i < steps; ++i) {
    j.add = j.add * kLcgMul + kLcgAdd;
    j.mul *= kLcgMul;
  }
  return j;
}
constexpr std::int32_t lcg_draw(std::uint32_t state) {
  return static_cast<std::int32_t>((state >> 16) & 0x7FFF);
}

namespace avx2 {
// The runs' draws from `state` on (the generator's state before the first
// run's first draw); `map_count` is 1, 2 or 3. The caller moves the
// generator past the FRACTAL_RUNS * FRACTAL_DRAWS_PER_RUN draws.
void fractal_chains(std::uint32_t state, int map_count);
}  // namespace avx2

}  // namespace murel
