// Animated backgrounds: the fractal, the dust and the swarm, each a field
// of single-pixel particles stepped from the one random generator, and
// their drawing members per format and colour.
#pragma once

#include <cstdint>

#include "base/isa.h"

namespace murel {

constexpr int PARTICLES = 8192;
struct ParticleField {
  std::int32_t x[PARTICLES];
  std::int32_t y[PARTICLES];
};
extern ParticleField particles;
extern std::int32_t step_count;

struct AffineMap {
  std::int32_t c[6];  // c0 .. c5: points P0 = (c0, c1), P1 = (c2, c3), P2 = (c4, c5)
  std::int32_t d[6];  // velocity of each coordinate
  std::int32_t ox, xx, xy, oy, yx, yy;
};
extern std::int32_t map_count;
extern AffineMap maps[3];

struct Wind {
  std::int32_t start_x, start_y, target_x, target_y;
};
extern Wind wind;

constexpr int SWARM_SIZE = 1024;
extern std::int32_t swarm_vx[SWARM_SIZE];
extern std::int32_t swarm_vy[SWARM_SIZE];

// Every writer of the field's coordinates calls this afterwards: the
// drawing routines keep an index of the field by rows until it changes.
// A writer that leaves every particle from `live` on outside the window
// (the tail of -1 of a pattern of fewer particles) says so, and the index
// skips them; `live` is a multiple of 8.
void particles_moved(int live = PARTICLES);
// The index's entry of a particle: y << 16 | x for one inside the window,
// whose band of 16 rows is then entry >> 20, and PARTICLE_OUTSIDE (past
// the last band) for one outside it.
constexpr std::int32_t PARTICLE_OUTSIDE = 30 << 20;
// A writer that works out every particle's entry on the way puts them in
// particle_entries() (room for PARTICLES) and calls this in place of
// particles_moved(): the index then starts from them.
std::int32_t* particle_entries();
void particles_moved_with_entries();
// Cells and rectangles scan the whole field this many times after a change
// before they build the index: building it costs about as much, so a field
// that moves again sooner (an animation stepping every few frames) never
// pays for an index it would hardly use, and one that stays still pays at
// most twice what the better choice would have cost. Whole rows of the
// window (the bands of a full repaint) use the index at once.
constexpr int PARTICLE_SCANS_BEFORE_INDEX = 32;

void init_fractal();
void init_dust();
void init_swarm();
void step_fractal();
// The same with the map applications in the build for `isa` where the
// processor has it (plain C++ otherwise); every build steps alike.
void step_fractal_with(Isa isa);
void step_dust();
void step_swarm();

struct BandMarks;  // dd/dd.h

struct ParticleRoutines {
  void (*whole)(std::uint8_t* surface);
  void (*cell)(std::uint8_t* surface, int column, int row);
  void (*rect)(std::uint8_t* surface, int x, int y, int width, int height);
  void (*mark_band)(int top, BandMarks& marks);
};
// The collecting pass of the widest instruction set the build has and the
// processor runs, or of `isa`, or the widest usable one narrower than it;
// the routines draw the same pixels with each.
ParticleRoutines particle_routines(std::int32_t format, bool white, Isa isa = widest_isa());

// Every variable above back at its start value, the particle index with it.
void reset_bgfx_state();
void reset_fractal_state();  // part of reset_bgfx_state

}  // namespace murel
