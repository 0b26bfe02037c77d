// The dust and the swarm: the two patterns that move particles by a
// velocity, share the step counter and wrap around the window.
#include <algorithm>

#include "base/state.h"
#include "base/wrap.h"
#include "bgfx/bgfx.h"
#include "dd/dd.h"

namespace murel {

namespace {

// Every entry empty, so nothing is drawn before a pattern has started.
constexpr ParticleField empty_field() {
  ParticleField f{};
  for (int i = 0; i < PARTICLES; ++i) f.x[i] = f.y[i] = -1;
  return f;
}

}  // namespace

using SwarmVelocities = std::int32_t[SWARM_SIZE];

#define PARTICLE_STATE(X)                      \
  X(ParticleField, particles, {empty_field()}) \
  X(std::int32_t, step_count, {0})             \
  X(Wind, wind, {})                            \
  X(SwarmVelocities, swarm_vx, {})             \
  X(SwarmVelocities, swarm_vy, {})
PARTICLE_STATE(MUREL_DEFINE_STATE)

void reset_bgfx_state() {
  PARTICLE_STATE(MUREL_RESET_STATE)
  reset_fractal_state();
  particles_moved();
}

namespace {

constexpr int kDustParticles = 1024;
constexpr int kDustNearLayer = 512;
constexpr int kDustEase = 32;    // steps from the old wind to the new
constexpr int kDustCycle = 128;  // the wind changes after this many more
constexpr int kTrailFrames = 4;
constexpr int kSwarmEntries = kTrailFrames * SWARM_SIZE;
static_assert(kDustParticles % 8 == 0 && SWARM_SIZE % 8 == 0 && kSwarmEntries <= PARTICLES);

// One wrap is enough: no velocity exceeds the window's size.
void wrap_window(std::int32_t& x, std::int32_t& y) {
  if (x < 0) x += SCREEN_WIDTH;
  if (y < 0) y += SCREEN_HEIGHT;
  if (x >= SCREEN_WIDTH) x -= SCREEN_WIDTH;
  if (y >= SCREEN_HEIGHT) y -= SCREEN_HEIGHT;
}

// A velocity of 1 to 16 in size; the sign is drawn after the size.
std::int32_t random_wind() {
  const std::int32_t v = 1 + (next_random() & 15);
  return (next_random() & 1) ? -v : v;
}

// Random positions for entries 0 to count - 1, x before y of each; the
// rest of the field is emptied.
void scatter(int count) {
  for (int i = 0; i < count; ++i) {
    particles.x[i] = next_random() % SCREEN_WIDTH;
    particles.y[i] = next_random() % SCREEN_HEIGHT;
  }
  std::fill(particles.x + count, particles.x + PARTICLES, -1);
  std::fill(particles.y + count, particles.y + PARTICLES, -1);
  particles_moved(count);
}

std::int32_t eased(std::int32_t start, std::int32_t target) {
  return wrap_add(start, wrap_mul(wrap_sub(target, start), step_count) / kDustEase);
}

std::int32_t magnitude(std::int32_t v) { return v < 0 ? wrap_sub(0, v) : v; }

}  // namespace

void init_dust() {
  step_count = 0;
  wind.start_x = random_wind();
  wind.target_x = random_wind();
  wind.start_y = random_wind();
  wind.target_y = random_wind();
  scatter(kDustParticles);
}

void step_dust() {
  std::int32_t vx = wind.target_x;
  std::int32_t vy = wind.target_y;
  if (step_count <= kDustEase) {
    vx = eased(wind.start_x, wind.target_x);
    vy = eased(wind.start_y, wind.target_y);
  } else if (step_count > kDustCycle) {
    // This step still blows with the old target.
    step_count = 0;
    wind.start_x = wind.target_x;
    wind.start_y = wind.target_y;
    do {
      wind.target_x = next_random() % 31 - 15;
      wind.target_y = next_random() % 31 - 15;
    } while (wind.target_x == 0 && wind.target_y == 0);
  }
  step_count += 1;

  // The far layer drifts at half speed; >> rounds -1 to -1, not 0.
  for (int i = 0; i < kDustParticles; ++i) {
    const bool near_layer = i < kDustNearLayer;
    particles.x[i] = wrap_add(particles.x[i], near_layer ? vx : vx >> 1);
    particles.y[i] = wrap_add(particles.y[i], near_layer ? vy : vy >> 1);
    wrap_window(particles.x[i], particles.y[i]);
  }
  particles_moved(kDustParticles);
  RedrawFlag = 1;
}

void init_swarm() {
  do {
    swarm_vx[0] = next_random() % 11 - 5;
    swarm_vy[0] = next_random() % 11 - 5;
  } while (swarm_vx[0] == 0 && swarm_vy[0] == 0);
  step_count = 0;
  scatter(SWARM_SIZE);
  std::fill(swarm_vx + 1, swarm_vx + SWARM_SIZE, 0);
  std::fill(swarm_vy + 1, swarm_vy + SWARM_SIZE, 0);
  for (int f = 1; f < kTrailFrames; ++f) {
    std::copy(particles.x, particles.x + SWARM_SIZE, particles.x + f * SWARM_SIZE);
    std::copy(particles.y, particles.y + SWARM_SIZE, particles.y + f * SWARM_SIZE);
  }
  std::fill(particles.x + kSwarmEntries, particles.x + PARTICLES, -1);
  std::fill(particles.y + kSwarmEntries, particles.y + PARTICLES, -1);
  particles_moved(kSwarmEntries);
}

void step_swarm() {
  // The counter only grows; its low bits pick the frames even past a wrap.
  const std::uint32_t count = static_cast<std::uint32_t>(step_count);
  const int s = static_cast<int>(count % kTrailFrames) * SWARM_SIZE;
  const int d = static_cast<int>((count + 1) % kTrailFrames) * SWARM_SIZE;
  step_count = static_cast<std::int32_t>(count + 1);

  swarm_vx[0] += next_random() % 9 - 4;
  swarm_vy[0] += next_random() % 9 - 4;
  swarm_vx[0] = std::clamp(swarm_vx[0], -10, 10);
  swarm_vy[0] = std::clamp(swarm_vy[0], -10, 10);
  std::int32_t lx = wrap_add(particles.x[s], swarm_vx[0]);
  std::int32_t ly = wrap_add(particles.y[s], swarm_vy[0]);
  wrap_window(lx, ly);
  particles.x[d] = lx;
  particles.y[d] = ly;

  // Followers are not wrapped: when the leader jumps to the other edge
  // they turn and cross the window after it.
  for (int k = 1; k < SWARM_SIZE; ++k) {
    const std::int32_t x = particles.x[s + k];
    const std::int32_t y = particles.y[s + k];
    const std::int32_t dx = wrap_sub(lx, x);
    const std::int32_t dy = wrap_sub(ly, y);
    std::int32_t distance = wrap_add(magnitude(dx), magnitude(dy));
    if (distance == 0) distance = 1;
    // In 64 bits so that no quotient can overflow; the result is the
    // 32-bit quotient for every pair that has one.
    const std::int64_t ax = wrap_add(dx, dx), ay = wrap_add(dy, dy);
    swarm_vx[k] =
        std::clamp(wrap_add(swarm_vx[k], static_cast<std::int32_t>(ax / distance)), -12, 12);
    swarm_vy[k] =
        std::clamp(wrap_add(swarm_vy[k], static_cast<std::int32_t>(ay / distance)), -12, 12);
    particles.x[d + k] = wrap_add(x, swarm_vx[k]);
    particles.y[d + k] = wrap_add(y, swarm_vy[k]);
  }
  particles_moved(kSwarmEntries);
  RedrawFlag = 1;
}

}  // namespace murel
