// Animated backgrounds: the fractal, dust and swarm steps, and drawing the
// particles per format and colour.
//
// The replays run each pattern beside a plain model of its steps that
// keeps its own generator and does the wrapping arithmetic in 64 bits,
// then compare the whole state: a draw taken out of order, a coordinate
// updated too early or an overflow handled differently shows at once.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "base/isa.h"
#include "bgfx/bgfx.h"
#include "dd/dd.h"
#include "game/game.h"

namespace murel {
namespace {

using std::int32_t;
using std::int64_t;

// Unsigned arithmetic wraps modulo 2^32, and a draw is bits 16 to 30 of the new state, so it lies
// in 0..32767. From state 1 the new state is 2745024 and the draw is 41. The models compare
// `state` with random_state at the end, which also shows that both sides took the same number of
// draws.
struct Lcg {
  std::uint32_t state;
  int32_t next() {
    state = state * 214013u + 2531011u;
    return static_cast<int32_t>((state >> 16) & 0x7FFF);
  }
};

// Keeps the low 32 bits of a 64-bit result, so the models wrap without signed overflow: 2147483648
// becomes -2147483648.
int32_t w32(int64_t v) { return static_cast<int32_t>(static_cast<std::uint32_t>(v)); }

// (-1, -1) lies outside the window and is the value tail_empty() looks for, so tests can place a
// few particles in an otherwise blank field.
void empty_field() {
  std::fill(std::begin(particles.x), std::end(particles.x), -1);
  std::fill(std::begin(particles.y), std::end(particles.y), -1);
}

bool tail_empty(int from) {
  for (int i = from; i < PARTICLES; ++i) {
    if (particles.x[i] != -1 || particles.y[i] != -1) return false;
  }
  return true;
}

// The generator state is a global, so it is saved and put back around each test. The field, the
// maps and the wind are not restored; a test has to set whatever it depends on.
class BgfxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_state_ = random_state;
    // Cleared so that a test can see a step raise it to 1.
    RedrawFlag = 0;
  }
  void TearDown() override { random_state = saved_state_; }

 private:
  std::uint32_t saved_state_ = 0;
};

// ---- Fractal ------------------------------------------------------------

struct FractalModel {
  // The model's own generator, seeded like random_state but advanced separately, so model and
  // program can run in either order.
  Lcg rng;
  int count = 0;
  // Each map is three points: c[0], c[1] is the image of the origin, c[2], c[3] that of the x axis
  // end and c[4], c[5] that of the y axis end. Even indices are x, odd ones y, and d holds the
  // speed of each coordinate.
  int64_t c[3][6] = {}, d[3][6] = {};
  int32_t px[PARTICLES], py[PARTICLES];

  // The square's side is 2048, hence the shift by 11. Repeated maps can carry a point outside the
  // square, so the sum of products is wrapped to 32 bits before the shift. Both results are
  // computed from the old x and y before either is overwritten.
  void apply(int k, int32_t& x, int32_t& y) const {
    const int64_t* p = c[k];
    const int32_t nx = w32(p[0] + (w32((p[2] - p[0]) * x + (p[4] - p[0]) * y) >> 11));
    const int32_t ny = w32(p[1] + (w32((p[3] - p[1]) * x + (p[5] - p[1]) * y) >> 11));
    x = nx;
    y = ny;
  }
  void init() {
    count = 2 + (rng.next() & 1);
    // The draws go through the x coordinates first, then the y ones. Positions, speeds of 1 to 16
    // and signs are three separate passes over this order, and merging them would hand the draws
    // to other fields.
    const int order[6] = {0, 2, 4, 1, 3, 5};
    for (int m = 0; m < count; ++m) {
      for (int i : order) c[m][i] = rng.next() & 2047;
      for (int i : order) d[m][i] = 1 + (rng.next() & 15);
      for (int i : order) d[m][i] = (rng.next() & 1) ? -d[m][i] : d[m][i];
    }
    // Initialising includes one full step, so the maps have already moved once and the field is
    // filled when expect_matches() first runs.
    step();
  }
  void step() {
    const int order[6] = {0, 2, 4, 1, 3, 5};
    for (int m = 0; m < count; ++m) {
      // All six coordinates of a map move before any is tested, and this map's crossings take
      // their draws before the next map moves.
      for (int i = 0; i < 6; ++i) c[m][i] += d[m][i];
      for (int i : order) {
        // A draw is taken only on a crossing, so one wrong bounce shifts all later draws. The two
        // tests exclude each other, because a coordinate set to 0 here cannot exceed 2047.
        if (c[m][i] < 0) c[m][i] = 0, d[m][i] = 1 + (rng.next() & 15);
        if (c[m][i] > 2047) c[m][i] = 2047, d[m][i] = -1 - (rng.next() & 15);
      }
    }
    int n = 0;
    // 32 runs of 256 points give 8192 entries, and n carries on from run to run.
    for (int run = 0; run < 32; ++run) {
      int32_t x = rng.next() & 2047;
      int32_t y = rng.next() & 2047;
      // The first 20 points of a run are thrown away so that it settles onto the figure before
      // being recorded. They still use one draw each to choose the map.
      for (int i = 0; i < 20; ++i) apply(rng.next() % count, x, y);
      for (int i = 0; i < 256; ++i, ++n) {
        apply(rng.next() % count, x, y);
        // Scales 0..2047 to pixels, so 1024 becomes column 320 and row 240. The product is wrapped
        // before the shift because a point far outside the square can overflow 32 bits.
        px[n] = w32(int64_t{x} * 640) >> 11;
        py[n] = w32(int64_t{y} * 480) >> 11;
      }
    }
  }
  void expect_matches() const {
    // Checked with ASSERT because the loops below index both sets of maps by this count. It ends
    // only this function, not the test that called it.
    ASSERT_EQ(map_count, count);
    for (int m = 0; m < count; ++m) {
      for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(maps[m].c[i], c[m][i]) << "map " << m << " c" << i;
        EXPECT_EQ(maps[m].d[i], d[m][i]) << "map " << m << " d" << i;
      }
    }
    // Mismatches are counted and reported once, so a wrong step gives one failure instead of
    // thousands.
    int wrong = 0;
    for (int i = 0; i < PARTICLES; ++i) wrong += particles.x[i] != px[i] || particles.y[i] != py[i];
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(random_state, rng.state);
  }
};

TEST_F(BgfxTest, FractalReplaysItsRules) {
  // Seeds giving two and three maps; the map applications in plain C++
  // and, where the processor has it, in AVX2.
  for (Isa isa : {Isa::scalar, Isa::avx2}) {
    if (!isa_usable(isa)) continue;
    for (std::uint32_t seed : {1u, 2u, 12345u, 0xDEADBEEFu}) {
      SCOPED_TRACE(testing::Message() << "seed " << seed << ", isa " << static_cast<int>(isa));
      FractalModel model;
      model.rng.state = seed;
      random_state = seed;
      model.init();
      // Only the three steps below name an instruction set; init_fractal() takes none.
      init_fractal();
      model.expect_matches();
      for (int s = 0; s < 3; ++s) {
        model.step();
        step_fractal_with(isa);
      }
      model.expect_matches();
      EXPECT_EQ(RedrawFlag, 1);
    }
  }
}

// A map count other than 2 or 3 steps with the first map alone, the same
// in every build.
TEST_F(BgfxTest, FractalWithOneMapReplaysItsRules) {
  for (Isa isa : {Isa::scalar, Isa::avx2}) {
    if (!isa_usable(isa)) continue;
    SCOPED_TRACE(testing::Message() << "isa " << static_cast<int>(isa));
    random_state = 5;
    init_fractal();
    // Set after init_fractal(), which has chosen its own count. The model then starts from the
    // maps and generator state as they stand, not from the seed.
    map_count = 1;
    FractalModel model;
    // With one map rng.next() % count is 0 whatever is drawn, but the draw is still taken, so the
    // generators stay together.
    model.count = 1;
    model.rng.state = random_state;
    std::copy(std::begin(maps[0].c), std::end(maps[0].c), model.c[0]);
    std::copy(std::begin(maps[0].d), std::end(maps[0].d), model.d[0]);
    for (int s = 0; s < 2; ++s) {
      model.step();
      step_fractal_with(isa);
    }
    model.expect_matches();
  }
}

// A coordinate that leaves the square comes back to its edge with a new
// speed pointing inward, drawn only for the crossings, in the order
// x coordinates, then y, map by map.
TEST_F(BgfxTest, FractalCornersBounceOffTheSquare) {
  map_count = 2;
  maps[0] = AffineMap{};
  maps[1] = AffineMap{};
  // Four coordinates cross: 2040 + 8 = 2048, 5 - 6 = -1 and 3 - 4 = -1 in the first map, and 2047
  // + 1 = 2048 in the second. The others stay inside and must use no draw.
  const int32_t c0[6] = {2040, 3, 1000, 1000, 5, 1000}, d0[6] = {8, -4, 1, 1, -6, 1};
  const int32_t c1[6] = {500, 500, 500, 500, 500, 2047}, d1[6] = {1, 1, 1, 1, 1, 1};
  std::copy(c0, c0 + 6, maps[0].c);
  std::copy(d0, d0 + 6, maps[0].d);
  std::copy(c1, c1 + 6, maps[1].c);
  std::copy(d1, d1 + 6, maps[1].d);
  random_state = 777;
  Lcg rng{777};
  // Initialisers in one declaration run left to right, so these are the first four draws in the
  // order of the crossings: c0, c4, c1, then the second map's c5.
  const int32_t r_c0 = rng.next(), r_c4 = rng.next(), r_c1 = rng.next(), r_c5 = rng.next();

  step_fractal();
  EXPECT_EQ(maps[0].c[0], 2047) << "2048 is outside";
  EXPECT_EQ(maps[0].d[0], -1 - (r_c0 & 15));
  EXPECT_EQ(maps[0].c[4], 0);
  EXPECT_EQ(maps[0].d[4], 1 + (r_c4 & 15));
  EXPECT_EQ(maps[0].c[1], 0);
  EXPECT_EQ(maps[0].d[1], 1 + (r_c1 & 15));
  EXPECT_EQ(maps[1].c[5], 2047);
  EXPECT_EQ(maps[1].d[5], -1 - (r_c5 & 15));
  EXPECT_EQ(maps[0].c[2], 1001);
  EXPECT_EQ(maps[0].d[2], 1) << "no draw, no change without a crossing";
  // The coefficients are taken from the coordinates after the bounce: 501 - 501 for xx, and 2047 -
  // 501 = 1546 for yy, where the unclamped 2048 would give 1547.
  EXPECT_EQ(maps[1].xx, 0);
  EXPECT_EQ(maps[1].yy, 2047 - 501);
}

// Maps whose three points meet at the square's far corner send every
// point there: 2047 is the window's last pixel in both directions.
TEST_F(BgfxTest, FractalCornerPointLandsOnTheLastPixel) {
  map_count = 2;
  for (AffineMap& m : maps) {
    // 2037 + 10 and 2040 + 7 both reach exactly 2047, which is still inside, so nothing bounces.
    // With the three points equal their differences are 0, and any start maps to (2047, 2047).
    const int32_t c[6] = {2037, 2040, 2037, 2040, 2037, 2040}, d[6] = {10, 7, 10, 7, 10, 7};
    std::copy(c, c + 6, m.c);
    std::copy(d, d + 6, m.d);
  }
  random_state = 99;
  step_fractal();
  int elsewhere = 0;
  for (int i = 0; i < PARTICLES; ++i) elsewhere += particles.x[i] != 639 || particles.y[i] != 479;
  EXPECT_EQ(elsewhere, 0);
}

// ---- Dust ---------------------------------------------------------------

struct DustModel {
  Lcg rng;
  int32_t count = 0, sx = 0, sy = 0, tx = 0, ty = 0;
  int32_t px[1024], py[1024];

  // Two draws, the size (1 to 16) and then the sign, so an initial wind component is never 0.
  int32_t draw_wind() {
    const int32_t v = 1 + (rng.next() & 15);
    return (rng.next() & 1) ? -v : v;
  }
  void init() {
    count = 0;
    // The order is start x, target x, start y, target y; the comma operator keeps these calls in
    // sequence.
    sx = draw_wind(), tx = draw_wind(), sy = draw_wind(), ty = draw_wind();
    for (int i = 0; i < 1024; ++i) px[i] = rng.next() % 640, py[i] = rng.next() % 480;
  }
  void step() {
    // Copied before a new target is drawn, so the step that changes the wind still moves by the
    // old one.
    int32_t vx = tx, vy = ty;
    if (count <= 32) {
      // The wind eases from start to target over 32 steps. The product is divided last and
      // truncates: from 15 to -16 at count 16 it is 15 + (-496 / 32) = 15 - 15 = 0.
      vx = sx + (tx - sx) * count / 32;
      vy = sy + (ty - sy) * count / 32;
    } else if (count > 128) {
      count = 0;
      // The old target becomes the new start, so the wind turns without a jump. The count goes to
      // 0 here and to 1 below, so the next step eases with count 1.
      sx = tx, sy = ty;
      do {
        tx = rng.next() % 31 - 15;
        ty = rng.next() % 31 - 15;
      } while (tx == 0 && ty == 0);
    }
    ++count;
    for (int i = 0; i < 1024; ++i) {
      // Floor division by 2 is the arithmetic shift.
      const int32_t mx = i < 512 ? vx : static_cast<int32_t>(std::floor(vx / 2.0));
      const int32_t my = i < 512 ? vy : static_cast<int32_t>(std::floor(vy / 2.0));
      // Adding 640 after the first remainder makes it non-negative: -5 gives 635. The second
      // remainder brings values already in range back below 640.
      px[i] = ((px[i] + mx) % 640 + 640) % 640;
      py[i] = ((py[i] + my) % 480 + 480) % 480;
    }
  }
  void expect_matches() const {
    EXPECT_EQ(step_count, count);
    EXPECT_EQ(wind.start_x, sx);
    EXPECT_EQ(wind.start_y, sy);
    EXPECT_EQ(wind.target_x, tx);
    EXPECT_EQ(wind.target_y, ty);
    int wrong = 0;
    for (int i = 0; i < 1024; ++i) wrong += particles.x[i] != px[i] || particles.y[i] != py[i];
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(random_state, rng.state);
  }
};

TEST_F(BgfxTest, DustReplaysTwoWindCycles) {
  for (std::uint32_t seed : {3u, 4242u}) {
    SCOPED_TRACE(seed);
    // A value other than -1 in all entries, so that tail_empty() passes only if init_dust() itself
    // clears those past the first 1024.
    for (int i = 0; i < PARTICLES; ++i) particles.x[i] = particles.y[i] = 7;
    DustModel model;
    model.rng.state = random_state = seed;
    model.init();
    init_dust();
    model.expect_matches();
    EXPECT_TRUE(tail_empty(1024));
    for (int s = 0; s < 300; ++s) {
      model.step();
      step_dust();
      // The wind changes at s = 129 and s = 258, so the state is compared just before the first
      // change and right after both.
      if (s % 50 == 0 || s == 128 || s == 129 || s == 258) model.expect_matches();
    }
    model.expect_matches();
    EXPECT_TRUE(tail_empty(1024)) << "only the first 1024 entries are dust";
  }
}

TEST_F(BgfxTest, DustMovesByTheEasedWindAndWraps) {
  struct Case {
    int32_t start_x, target_x, start_y, target_y, count;
    int index;
    int32_t x, y, want_x, want_y;
    const char* what;
  };
  const Case cases[] = {
      {5, 5, 0, 0, 0, 0, 639, 10, 4, 10, "639 + 5 wraps to 4"},
      {5, 5, 0, 0, 0, 512, 639, 10, 1, 10, "the far layer moves by 5 >> 1 = 2"},
      {-1, -1, 0, 0, 0, 700, 0, 10, 639, 10, "-1 >> 1 is -1: the far layer still moves"},
      {1, 1, 0, 0, 0, 1023, 100, 10, 100, 10, "1 >> 1 is 0: the far layer stands"},
      {0, 0, -3, -3, 5, 0, 10, 1, 10, 478, "y wraps below 0"},
      {0, 0, 5, 5, 5, 0, 10, 479, 10, 4, "y wraps past 479"},
      {15, -16, 0, 0, 16, 0, 10, 10, 10, 10, "15 + (-31 * 16) / 32 truncates to 0"},
      {-16, 15, 0, 0, 16, 0, 0, 10, 639, 10, "-16 + 31 * 16 / 32 is -1"},
      {0, 7, 0, 0, 32, 0, 635, 10, 2, 10, "the last eased step reaches the target"},
      {-9, 7, 0, 0, 128, 0, 635, 10, 2, 10, "then the target holds"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    empty_field();
    std::fill(particles.x, particles.x + 1024, 320);
    std::fill(particles.y, particles.y + 1024, 240);
    particles.x[c.index] = c.x;
    particles.y[c.index] = c.y;
    // The wind's fields run start x, start y, target x, target y, while a Case lists each axis as
    // a start and target pair.
    wind = {c.start_x, c.start_y, c.target_x, c.target_y};
    step_count = c.count;
    random_state = 5;
    step_dust();
    EXPECT_EQ(particles.x[c.index], c.want_x);
    EXPECT_EQ(particles.y[c.index], c.want_y);
    EXPECT_EQ(step_count, c.count + 1);
    EXPECT_EQ(random_state, 5u) << "no draw inside a cycle";
    EXPECT_TRUE(tail_empty(1024));
  }
}

// After 129 steps the wind changes: this step still blows with the old
// target, and a new target of (0, 0) is drawn again.
TEST_F(BgfxTest, DustDrawsANewWindThatIsNeverStill) {
  // Searches for a state whose next two draws both leave 15 modulo 31, which gives the target 15 -
  // 15 = 0 on both axes and forces the redraw.
  std::uint32_t state = 0;
  for (;; ++state) {
    Lcg probe{state};
    if (probe.next() % 31 == 15 && probe.next() % 31 == 15) break;
  }
  Lcg rng{state};
  // Skips the rejected pair, so the loop below predicts the target that must be kept.
  rng.next(), rng.next();
  int32_t tx, ty;
  do {
    tx = rng.next() % 31 - 15;
    ty = rng.next() % 31 - 15;
  } while (tx == 0 && ty == 0);

  empty_field();
  particles.x[0] = 100;
  particles.y[0] = 100;
  wind = {2, 3, -4, 6};
  step_count = 129;
  random_state = state;
  step_dust();
  EXPECT_EQ(particles.x[0], 96);
  EXPECT_EQ(particles.y[0], 106);
  EXPECT_EQ(step_count, 1);
  EXPECT_EQ(wind.start_x, -4);
  EXPECT_EQ(wind.start_y, 6);
  EXPECT_EQ(wind.target_x, tx);
  EXPECT_EQ(wind.target_y, ty);
  EXPECT_EQ(random_state, rng.state);
}

// ---- Swarm --------------------------------------------------------------

struct SwarmModel {
  Lcg rng;
  // The count also picks the frame: step n reads frame n % 4 and writes the next one, so the four
  // frames form a ring holding the current swarm and its last three places.
  int64_t count = 0;
  int32_t vx[1024] = {}, vy[1024] = {};
  int32_t fx[4][1024], fy[4][1024];

  static int32_t clamp(int64_t v, int64_t lim) {
    return static_cast<int32_t>(std::clamp(v, -lim, lim));
  }
  void init() {
    // The leader's speed is drawn as a pair until it is not (0, 0). The followers start at rest.
    do {
      vx[0] = rng.next() % 11 - 5;
      vy[0] = rng.next() % 11 - 5;
    } while (vx[0] == 0 && vy[0] == 0);
    count = 0;
    for (int k = 0; k < 1024; ++k) fx[0][k] = rng.next() % 640, fy[0][k] = rng.next() % 480;
    // All four frames start alike, so the trail is whole before the first step.
    for (int f = 1; f < 4; ++f) {
      std::copy(fx[0], fx[0] + 1024, fx[f]);
      std::copy(fy[0], fy[0] + 1024, fy[f]);
    }
  }
  void step() {
    const int s = static_cast<int>(count % 4), d = static_cast<int>((count + 1) % 4);
    ++count;
    // The leader's speed changes by -4 to 4 on each axis and is held within 10, x drawn before y.
    // The followers use no draws.
    vx[0] = clamp(int64_t{vx[0]} + rng.next() % 9 - 4, 10);
    vy[0] = clamp(int64_t{vy[0]} + rng.next() % 9 - 4, 10);
    const int32_t lx = ((fx[s][0] + vx[0]) % 640 + 640) % 640;
    const int32_t ly = ((fy[s][0] + vy[0]) % 480 + 480) % 480;
    fx[d][0] = lx, fy[d][0] = ly;
    for (int k = 1; k < 1024; ++k) {
      // The offset runs from the follower's old place to the leader's new one, so the leader has
      // to be moved first.
      const int64_t dx = int64_t{lx} - fx[s][k], dy = int64_t{ly} - fy[s][k];
      // The distance is |dx| + |dy|, at least 1 so that a follower on the leader does not divide
      // by zero. The pull is thus at most 2 per axis: for dx 3 and dy 2 it is 6 / 5 = 1 and 4 / 5
      // = 0.
      const int64_t dist = std::max<int64_t>(std::llabs(dx) + std::llabs(dy), 1);
      vx[k] = clamp(vx[k] + 2 * dx / dist, 12);
      vy[k] = clamp(vy[k] + 2 * dy / dist, 12);
      fx[d][k] = fx[s][k] + vx[k];
      fy[d][k] = fy[s][k] + vy[k];
    }
  }
  void expect_matches() const {
    EXPECT_EQ(step_count, count);
    int wrong = 0;
    for (int f = 0; f < 4; ++f) {
      for (int k = 0; k < 1024; ++k) {
        wrong += particles.x[1024 * f + k] != fx[f][k] || particles.y[1024 * f + k] != fy[f][k];
      }
    }
    for (int k = 0; k < 1024; ++k) wrong += swarm_vx[k] != vx[k] || swarm_vy[k] != vy[k];
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(random_state, rng.state);
  }
};

TEST_F(BgfxTest, SwarmReplaysItsRules) {
  for (std::uint32_t seed : {8u, 65537u}) {
    SCOPED_TRACE(seed);
    // Stale speeds that init_swarm() must clear, since the model's followers start at 0.
    std::fill(swarm_vx, swarm_vx + SWARM_SIZE, 99);
    SwarmModel model;
    model.rng.state = random_state = seed;
    model.init();
    init_swarm();
    model.expect_matches();
    EXPECT_TRUE(tail_empty(4096));
    for (int s = 0; s < 40; ++s) {
      model.step();
      step_swarm();
    }
    model.expect_matches();
    EXPECT_TRUE(tail_empty(4096)) << "only four trail frames of 1024 are the swarm";
    EXPECT_EQ(RedrawFlag, 1);
  }
}

// Followers are pulled toward the leader's new place by twice the offset
// over the distance (truncated), their speed capped at 12, and never
// wrapped; the leader wraps.
TEST_F(BgfxTest, SwarmFollowersChaseTheWrappedLeader) {
  struct Follower {
    int32_t off_x, off_y, vx, vy, want_vx, want_vy;
    const char* what;
  };
  const Follower followers[] = {
      {0, 0, 0, 0, 0, 0, "on the leader: distance taken as 1, nothing gained"},
      {3, 0, 0, 0, -2, 0, "-6 / 3"},
      {2, -2, 0, 0, -1, 1, "-4 / 4 and 4 / 4"},
      {-1, 2, 0, 0, 0, -1, "2 / 3 and -4 / 3 truncate toward zero"},
      {-300, 0, 12, -12, 12, -12, "capped at 12"},
      {400, 5, -11, 3, -12, 3, "capped at -12"},
  };
  empty_field();
  std::fill(swarm_vx, swarm_vx + SWARM_SIZE, 0);
  std::fill(swarm_vy, swarm_vy + SWARM_SIZE, 0);
  std::fill(particles.x, particles.x + 4096, 320);
  std::fill(particles.y, particles.y + 4096, 240);
  step_count = 4;  // source frame 0, destination frame 1
  particles.x[0] = 0;
  particles.y[0] = 479;
  swarm_vx[0] = -10;
  swarm_vy[0] = 10;
  random_state = 31337;
  Lcg rng{31337};
  // The leader's speed after the draw and cap is -10 to -6 in x and 6 to 10 in y. From (0, 479) it
  // therefore crosses both edges, landing at x 630 to 634 and y 5 to 9.
  const int32_t lvx = std::clamp(-10 + rng.next() % 9 - 4, -10, 10);
  const int32_t lvy = std::clamp(10 + rng.next() % 9 - 4, -10, 10);
  const int32_t lx = 640 + lvx, ly = 479 + lvy - 480;
  int k = 1;
  for (const Follower& f : followers) {
    // The offsets are follower minus leader, so the pull has the opposite sign: an offset of 3
    // gives dx = -3 and a change of -6 / 3 = -2.
    particles.x[k] = lx + f.off_x;
    particles.y[k] = ly + f.off_y;
    swarm_vx[k] = f.vx;
    swarm_vy[k] = f.vy;
    ++k;
  }

  step_swarm();
  EXPECT_EQ(step_count, 5);
  EXPECT_EQ(swarm_vx[0], lvx);
  EXPECT_EQ(swarm_vy[0], lvy);
  EXPECT_EQ(particles.x[1024], lx);
  EXPECT_EQ(particles.y[1024], ly);
  k = 1;
  for (const Follower& f : followers) {
    SCOPED_TRACE(f.what);
    EXPECT_EQ(swarm_vx[k], f.want_vx);
    EXPECT_EQ(swarm_vy[k], f.want_vy);
    EXPECT_EQ(particles.x[1024 + k], lx + f.off_x + f.want_vx);
    EXPECT_EQ(particles.y[1024 + k], ly + f.off_y + f.want_vy);
    ++k;
  }
  EXPECT_EQ(particles.x[2048], 320) << "the other frames keep their trail";
}

// ---- Drawing ------------------------------------------------------------

TEST(ParticleDrawing, EachFormatAndColourWritesOnlyTheParticlesInTheArea) {
  struct Case {
    int format;
    bool white;
    int bpp;
    std::uint32_t colour;
  };
  // Black is 0 in every format, so both 16-bit formats draw it alike.
  const Case cases[] = {
      {0, false, 2, 0x0000},     {0, true, 2, 0x7FFF},     {1, false, 2, 0x0000},
      {1, true, 2, 0xFFFF},      {2, false, 3, 0x000000},  {2, true, 3, 0xFFFFFF},
      {3, false, 4, 0x00000000}, {3, true, 4, 0x00FFFFFF},
  };
  struct Spot {
    int32_t x, y;
    bool whole, cell, rect;  // drawn by each member
  };
  // Cell (0, 0) spans x 16..47, y 432..463; the rectangle x 91..190,
  // y 16..47.
  const Spot spots[] = {
      {0, 0, true, false, false},     {639, 479, true, false, false},
      {640, 10, false, false, false}, {10, 480, false, false, false},
      {-5, 10, false, false, false},  {10, -5, false, false, false},
      {16, 440, true, true, false},   {47, 463, true, true, false},
      {15, 440, true, false, false},  {48, 440, true, false, false},
      {20, 431, true, false, false},  {20, 464, true, false, false},
      {91, 16, true, false, true},    {190, 47, true, false, true},
      {90, 20, true, false, false},   {191, 20, true, false, false},
      {100, 48, true, false, false},  {100, 15, true, false, false},
  };
  empty_field();
  int n = 0;
  for (const Spot& s : spots) {
    particles.x[n] = s.x;
    particles.y[n] = s.y;
    n += 97;  // spread over the field
  }
  particles.x[PARTICLES - 1] = 300;  // the very last entry counts too
  particles.y[PARTICLES - 1] = 200;

  const std::int32_t saved_pitch = surface_pitch;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "format " << c.format << " white " << c.white);
    // The 36 spare bytes make a routine that assumes tightly packed rows miss its pixels. They
    // also catch a pixel written at x = 640, which would fall there and be counted as a change.
    surface_pitch = 640 * c.bpp + 36;
    const ParticleRoutines p = particle_routines(c.format, c.white);
    // Member 3: a rectangle reaching past the window draws nothing beyond
    // it, (640, 10) included.
    for (int member = 0; member < 4; ++member) {
      std::vector<std::uint8_t> surface(static_cast<std::size_t>(surface_pitch) * 480, 0xA5);
      if (member == 0) p.whole(surface.data());
      if (member == 1) p.cell(surface.data(), 0, 0);
      if (member == 2) p.rect(surface.data(), 91, 16, 100, 32);
      if (member == 3) p.rect(surface.data(), 600, 0, 100, 20);
      // Reads a pixel lowest byte first, so a 3-byte pixel can be compared like the others.
      auto drawn = [&](int32_t x, int32_t y) {
        const std::uint8_t* q = surface.data() + y * surface_pitch + x * c.bpp;
        std::uint32_t v = 0;
        for (int i = 0; i < c.bpp; ++i) v |= std::uint32_t{q[i]} << (8 * i);
        return v == c.colour;
      };
      // The sum below counts pixels, so the spots that are to be drawn must all be different
      // places.
      int expected = member == 0 ? 1 : 0;  // the last entry, (300, 200)
      for (const Spot& s : spots) {
        // For member 3 this is false for each spot, so the surface must stay untouched.
        const bool want = member == 0 ? s.whole : member == 1 ? s.cell : member == 2 && s.rect;
        expected += want;
        if (want) {
          EXPECT_TRUE(drawn(s.x, s.y)) << s.x << ", " << s.y << " member " << member;
        }
      }
      const std::size_t changed = static_cast<std::size_t>(
          std::count_if(surface.begin(), surface.end(), [](std::uint8_t b) { return b != 0xA5; }));
      // No colour has a 0xA5 byte, so every byte of a drawn pixel changes
      // and nothing else may.
      EXPECT_EQ(changed, static_cast<std::size_t>(expected * c.bpp)) << "member " << member;
    }
  }
  surface_pitch = saved_pitch;
}

// A band of the board drawn for tiles copied in one pass: each particle in
// the band's rows is marked, nothing else, in every instruction set, with
// enough particles for the vector steps and their last partial step, on a
// band of the index's edges and on one across them; and the marks follow
// the field when it moves.
TEST(ParticleDrawing, ABandMarksEachParticleOfItsRows) {
  struct Spot {
    int32_t x, y;
  };
  const Spot spots[] = {{0, 400},   {15, 431},  {16, 400},  {47, 431},  {48, 410},  {79, 420},
                        {80, 405},  {623, 430}, {624, 400}, {639, 431}, {300, 399}, {300, 432},
                        {200, 415}, {208, 415}, {111, 401}, {5, 439},   {6, 440},   {7, 407}};
  const std::int32_t saved_pitch = surface_pitch;
  for (Isa isa : {Isa::scalar, Isa::sse2, Isa::avx2}) {
    if (!isa_usable(isa)) continue;
    for (int format : {0, 2, 3}) {
      for (int top : {400, 408}) {  // board row 1: y 400..431; and 408..439
        SCOPED_TRACE(testing::Message()
                     << "isa " << static_cast<int>(isa) << " format " << format << " top " << top);
        const int bpp = format < 2 ? 2 : format == 2 ? 3 : 4;
        empty_field();
        // 41 particles: each spot, some twice, the rest on (200, 415).
        constexpr int kSpots = sizeof spots / sizeof spots[0];
        // At top 400 the band holds 14 spots twice and 5 more on (200, 415), 33 particles; at top
        // 408 it holds 25. Both are one more than a multiple of 8, which leaves a remainder for
        // the vector steps. A place hit twice must still give a single mark.
        for (int i = 0; i < 41; ++i) {
          const Spot& s = i < kSpots ? spots[i] : i < 2 * kSpots ? spots[i - kSpots] : spots[12];
          particles.x[i * 197] = s.x;
          particles.y[i * 197] = s.y;
        }
        // The coordinates were written straight into the field, so the move is announced before
        // mark_band() is called, here and again below.
        particles_moved();
        const ParticleRoutines p = particle_routines(format, true, isa);
        BandMarks band;
        p.mark_band(top, band);
        std::vector<std::uint8_t> marked(32 * BandMarks::STRIDE, 0);
        for (const Spot& s : spots) {
          if (s.y >= top && s.y < top + 32) {
            // One bit per pixel, the lowest bit leftmost: x = 15 is bit 7 of byte 1. Rows count
            // from the band's top, not the window's.
            marked[(s.y - top) * BandMarks::STRIDE + s.x / 8] |=
                static_cast<std::uint8_t>(1u << (s.x % 8));
          }
        }
        for (std::size_t i = 0; i < marked.size(); ++i) {
          ASSERT_EQ(band.marks[i], marked[i]) << "marks of pixels " << i % BandMarks::STRIDE * 8
                                              << " on, row " << i / BandMarks::STRIDE;
        }
        // The colour of the marked particles is that of the drawn ones.
        surface_pitch = 640 * bpp;
        std::vector<std::uint8_t> surface(static_cast<std::size_t>(surface_pitch) * 480, 0xA5);
        // Particle 0 lies on (0, 400), so this one-pixel rectangle gives a sample of the drawn
        // colour, which colour_row must repeat for 32 pixels.
        p.rect(surface.data(), 0, 400, 1, 1);
        const std::uint8_t* drawn_pixel = surface.data() + 400 * surface_pitch;
        for (int b = 0; b < 32 * bpp; ++b) {
          ASSERT_EQ(band.colour_row[b], drawn_pixel[b % bpp]) << b;
        }
        // One particle left, in the band's last row.
        empty_field();
        particles.x[PARTICLES - 1] = 639;
        particles.y[PARTICLES - 1] = top + 31;
        particles_moved();
        // The same BandMarks is used again, so marks left from the first call would show up below.
        p.mark_band(top, band);
        for (std::size_t i = 0; i < marked.size(); ++i) {
          // Pixel 639 is bit 7 of byte 79, the last byte of its row, and row top + 31 is the last
          // row, so only the final byte may be set.
          ASSERT_EQ(band.marks[i], i == marked.size() - 1 ? 0x80 : 0) << i;
        }
      }
    }
  }
  surface_pitch = saved_pitch;
}

}  // namespace
}  // namespace murel
