// Cells and rectangles draw from an index of the field by rows, kept
// until the field changes. Each pattern is started and stepped here with
// cells and rectangles drawn between the steps and no whole-window draw
// at all, so a stale index, a row dropped at the window's edges or an
// entry read past the end of a row range shows against a plain scan of
// the field.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "bgfx/bgfx.h"
#include "dd/dd.h"
#include "game/game.h"

namespace murel {
namespace {

struct Area {
  bool cell;
  int x, y, w, h;  // a cell's column and row in x, y
};

// Cells at the board's corners, one-pixel and one-row rectangles at the
// window's corners and edges, the whole window, rectangles reaching past
// it, and empty ones.
const Area kAreas[] = {
    {true, 0, 0, 0, 0},       {true, 18, 12, 0, 0},       {true, 9, 6, 0, 0},
    {false, 0, 0, 1, 1},      {false, 639, 479, 1, 1},    {false, 0, 0, 640, 1},
    {false, 0, 479, 640, 1},  {false, 0, 0, 1, 480},      {false, 639, 0, 1, 480},
    {false, 0, 0, 640, 480},  {false, -20, -20, 700, 40}, {false, 600, 460, 100, 100},
    {false, 100, 100, 0, 10}, {false, 100, 100, 10, 0},   {false, 640, 0, 10, 10},
    {false, 0, 480, 10, 10},  {false, 91, 16, 100, 32},
};

// Draws every area in 8:8:8:8 black over a filled surface and compares
// with the pixels of a scan of the field.
void expect_areas_match_once() {
  const int bpp = 4;
  const ParticleRoutines p = particle_routines(3, false);
  const std::size_t size = static_cast<std::size_t>(surface_pitch) * SCREEN_HEIGHT;
  for (const Area& a : kAreas) {
    SCOPED_TRACE(testing::Message()
                 << (a.cell ? "cell " : "rect ") << a.x << "," << a.y << " " << a.w << "x" << a.h);
    std::vector<std::uint8_t> surface(size, 0xA5), want(size, 0xA5);
    std::int64_t x0 = a.x, y0 = a.y, x1 = std::int64_t{a.x} + a.w - 1,
                 y1 = std::int64_t{a.y} + a.h - 1;
    if (a.cell) {
      x0 = 16 + 32 * a.x, x1 = x0 + 31;
      y0 = 432 - 32 * a.y, y1 = y0 + 31;
    }
    for (int i = 0; i < PARTICLES; ++i) {
      const std::int32_t x = particles.x[i], y = particles.y[i];
      if (x >= 0 && x < SCREEN_WIDTH && y >= 0 && y < SCREEN_HEIGHT && x >= x0 && x <= x1 &&
          y >= y0 && y <= y1) {
        std::fill_n(want.begin() + static_cast<std::ptrdiff_t>(y) * surface_pitch + x * bpp, bpp,
                    0);
      }
    }
    if (a.cell) {
      p.cell(surface.data(), a.x, a.y);
    } else {
      p.rect(surface.data(), a.x, a.y, a.w, a.h);
    }
    ASSERT_TRUE(surface == want);
  }
}

// The same, as often as it takes for the areas after a change to be drawn
// first by scans of the field and then, every one of them, from its index.
void expect_areas_match_the_field() {
  const int rounds = PARTICLE_SCANS_BEFORE_INDEX / static_cast<int>(std::size(kAreas)) + 2;
  for (int round = 0; round < rounds; ++round) {
    SCOPED_TRACE(testing::Message() << "round " << round);
    expect_areas_match_once();
  }
}

class ParticleIndex : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_state_ = random_state;
    saved_pitch_ = surface_pitch;
    random_state = 12345;
    surface_pitch = SCREEN_WIDTH * 4 + 20;
  }
  void TearDown() override {
    random_state = saved_state_;
    surface_pitch = saved_pitch_;
    std::fill(std::begin(particles.x), std::end(particles.x), -1);
    std::fill(std::begin(particles.y), std::end(particles.y), -1);
    particles_moved();
  }

 private:
  std::uint32_t saved_state_ = 0;
  std::int32_t saved_pitch_ = 0;
};

TEST_F(ParticleIndex, AreasFollowEveryPatternThroughItsSteps) {
  struct Pattern {
    const char* name;
    void (*init)();
    void (*step)();
  };
  const Pattern patterns[] = {{"fractal", init_fractal, step_fractal},
                              {"dust", init_dust, step_dust},
                              {"swarm", init_swarm, step_swarm}};
  for (const Pattern& pattern : patterns) {
    SCOPED_TRACE(pattern.name);
    pattern.init();
    for (int step = 0; step < 3; ++step) {
      SCOPED_TRACE(testing::Message() << "step " << step);
      expect_areas_match_the_field();
      // The swarm's followers move by a velocity built up over steps.
      for (int k = 0; k < 5; ++k) pattern.step();
    }
  }
}

// A fractal whose maps double the points' distance from the corner sends
// most of them out of the window, on every side, to wrapped coordinates:
// the index the step itself works out (the vector build) and the one
// worked out from the field (the plain build) leave them all out.
TEST_F(ParticleIndex, FractalPointsOutsideTheWindowStayOutOfTheIndex) {
  for (Isa isa : {Isa::scalar, Isa::avx2}) {
    if (!isa_usable(isa)) continue;
    SCOPED_TRACE(testing::Message() << "isa " << static_cast<int>(isa));
    map_count = 2;
    const std::int32_t doubling[6] = {0, 0, 2047, 2047, 2047, 2047};
    const std::int32_t folding[6] = {2047, 300, 0, 1700, 1900, 0};
    for (int k = 0; k < 2; ++k) {
      maps[k] = AffineMap{};
      std::copy(std::begin(k == 0 ? doubling : folding), std::end(k == 0 ? doubling : folding),
                maps[k].c);
    }
    step_fractal_with(isa);
    int inside = 0, left = 0, right = 0;
    for (int i = 0; i < PARTICLES; ++i) {
      const std::int32_t x = particles.x[i], y = particles.y[i];
      inside += x >= 0 && x < SCREEN_WIDTH && y >= 0 && y < SCREEN_HEIGHT;
      left += x < 0;
      right += x >= SCREEN_WIDTH;
    }
    ASSERT_GT(inside, 0);
    ASSERT_GT(left, 0);
    ASSERT_GT(right, 0);
    expect_areas_match_the_field();
  }
}

// A count of live particles the index cannot take (not a multiple of 8,
// or outside the field) is taken as the whole field.
TEST_F(ParticleIndex, AnUnusableLiveCountIndexesTheWholeField) {
  for (int live : {13, -8, PARTICLES + 8}) {
    SCOPED_TRACE(testing::Message() << "live " << live);
    for (int i = 0; i < PARTICLES; ++i) {
      particles.x[i] = (i * 7 + live) % SCREEN_WIDTH;
      particles.y[i] = (i * 13) % SCREEN_HEIGHT;
    }
    particles_moved(live);
    expect_areas_match_the_field();
  }
}

// Entries on the window's edges and just outside it, several on one pixel,
// all in one row and in the last entries of the field.
TEST_F(ParticleIndex, FieldChangedByHandKeepsEdgesAndDuplicates) {
  init_dust();
  expect_areas_match_the_field();  // the index of the dust, then replaced
  std::fill(std::begin(particles.x), std::end(particles.x), -1);
  std::fill(std::begin(particles.y), std::end(particles.y), -1);
  const std::int32_t spots[][2] = {{0, 0},    {639, 0},  {0, 479},  {639, 479}, {640, 0},
                                   {0, 480},  {-1, 5},   {5, -1},   {16, 432},  {47, 463},
                                   {48, 463}, {16, 431}, {600, 16}, {600, 16},  {600, 16}};
  int n = 0;
  for (const auto& s : spots) {
    particles.x[n] = s[0];
    particles.y[n] = s[1];
    n += 3;
  }
  for (int i = 0; i < 40; ++i) {  // one crowded row, ending at the field's end
    particles.x[PARTICLES - 1 - i] = 15 * i;
    particles.y[PARTICLES - 1 - i] = 240;
  }
  particles_moved();
  expect_areas_match_the_field();
  const Area row{false, 0, 240, 640, 1};
  std::vector<std::uint8_t> surface(static_cast<std::size_t>(surface_pitch) * SCREEN_HEIGHT, 0xA5);
  particle_routines(3, false).rect(surface.data(), row.x, row.y, row.w, row.h);
  EXPECT_EQ(std::count(surface.begin(), surface.end(), 0), 40 * 4);
}

}  // namespace
}  // namespace murel
