// The desktop photograph between the screen and the program: pictures in
// the screen's physical pixels brought to the size of the desktop the
// program sees (the window system's coordinates divided by the window's
// scale). No SDL here, so the arithmetic is tested on its own.
#pragma once

#include <cstdint>

#include "image/image.h"

namespace murel::sdl {

// `in` brought to width x height by a box filter: every output pixel is
// the mean of the input pixels whose area it covers (rounded to nearest),
// so a reduction by a whole factor s averages s x s blocks exactly; an
// enlargement repeats pixels.
RgbImage resize_box(const RgbImage& in, int width, int height);

// The scale chosen when the player names none: the largest whole s for
// which a window of 640s x 480s fits in half the desktop's width and
// height, at least 1, at most 8.
int automatic_scale(int desktop_width, int desktop_height);

// Division rounding toward minus infinity, for screen positions left of
// or above the origin.
constexpr int floor_div(int v, int d) { return v >= 0 ? v / d : -((-v + d - 1) / d); }

}  // namespace murel::sdl
