// The chains of map applications of a fractal step (fractal.cpp), the part
// of the step that has a vector build: the 32 runs of 2 + 20 + 256 draws
// each, `draws` in the order the runs take them, applied to the field.
// The scalar build is in fractal.cpp, the AVX2 one in fractal_avx2.cpp
// (compiled with -mavx2, run only where the processor has AVX2); both put
// the same points in the field.
#pragma once

#include <cstdint>

#include "bgfx/bgfx.h"

namespace murel {

constexpr int FRACTAL_RUNS = 32;
constexpr int FRACTAL_WARM_UP = 20;
constexpr int FRACTAL_POINTS_PER_RUN = 256;
constexpr int FRACTAL_DRAWS_PER_RUN = 2 + FRACTAL_WARM_UP + FRACTAL_POINTS_PER_RUN;
static_assert(FRACTAL_RUNS * FRACTAL_POINTS_PER_RUN == PARTICLES);

namespace avx2 {
// `map_count` is 1, 2 or 3.
void fractal_chains(const std::int32_t* draws, int map_count);
}  // namespace avx2

}  // namespace murel
