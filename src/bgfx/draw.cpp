// Drawing the particles that fall inside a painted area: one pass over the
// field notes the pixel addresses, a second writes the colour. One routine
// per pixel size and colour; both 16-bit formats share the black one.
#include <algorithm>
#include <cstddef>

#include "bgfx/bgfx.h"
#include "dd/dd.h"
#include "dd/pixel.h"

namespace murel {

namespace {

// Filled and used within one call; kept for the whole run so that no frame
// allocates.
std::uint8_t* noted[PARTICLES];

template <int Bpp, std::uint32_t Colour>
struct Ink {
  static constexpr int bpp = Bpp;
  static constexpr std::uint32_t colour = Colour;
};

// The area x0..x1, y0..y1 (inclusive), kept inside the window so that no
// caller can make a write leave the surface.
template <class I>
void draw_area(std::uint8_t* surface, std::int64_t x0, std::int64_t y0, std::int64_t x1,
               std::int64_t y1) {
  const std::int32_t left = static_cast<std::int32_t>(std::max<std::int64_t>(x0, 0));
  const std::int32_t top = static_cast<std::int32_t>(std::max<std::int64_t>(y0, 0));
  const std::int32_t right =
      static_cast<std::int32_t>(std::min<std::int64_t>(x1, SCREEN_WIDTH - 1));
  const std::int32_t bottom =
      static_cast<std::int32_t>(std::min<std::int64_t>(y1, SCREEN_HEIGHT - 1));
  const std::ptrdiff_t pitch = surface_pitch;

  int n = 0;
  for (int i = 0; i < PARTICLES; ++i) {
    const std::int32_t x = particles.x[i];
    const std::int32_t y = particles.y[i];
    if (y >= top && y <= bottom && x >= left && x <= right) {
      noted[n++] = surface + y * pitch + x * I::bpp;
    }
  }
  for (int i = 0; i < n; ++i) store_pixel<I::bpp>(noted[i], I::colour);
}

template <class I>
void draw_whole(std::uint8_t* surface) {
  draw_area<I>(surface, 0, 0, SCREEN_WIDTH - 1, SCREEN_HEIGHT - 1);
}

template <class I>
void draw_cell(std::uint8_t* surface, int column, int row) {
  const std::int64_t x = 16 + 32 * std::int64_t{column};
  const std::int64_t y = 432 - 32 * std::int64_t{row};
  draw_area<I>(surface, x, y, x + 31, y + 31);
}

template <class I>
void draw_rect(std::uint8_t* surface, int x, int y, int width, int height) {
  draw_area<I>(surface, x, y, std::int64_t{x} + width - 1, std::int64_t{y} + height - 1);
}

template <class I>
ParticleRoutines routines_of() {
  return {draw_whole<I>, draw_cell<I>, draw_rect<I>};
}

}  // namespace

ParticleRoutines particle_routines(std::int32_t format, bool white) {
  // Black is 0 in every format, so formats of one pixel size share it.
  return with_format(format, [white]<class F>() {
    return white ? routines_of<Ink<F::bpp, F::white>>() : routines_of<Ink<F::bpp, 0>>();
  });
}

}  // namespace murel
