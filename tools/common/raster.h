// Antialiased drawing by supersampling: a shape is a point-in-shape test,
// its coverage of a pixel the share of sample points inside it.
#pragma once

#include <functional>
#include <vector>

#include "common/image.h"

namespace murel::tools {

struct Pt {
  double x, y;
};

using Inside = std::function<bool(double x, double y)>;

// Coverage (0..1) of `inside` over a w x h grid; pixel (x, y) spans
// [x, x + 1) x [y, y + 1). `ss` x `ss` samples per pixel.
Canvas coverage(int w, int h, const Inside& inside, int ss = 8);
// The same, sampling only the pixels of the box [x0, x1) x [y0, y1); the
// rest stays 0.
Canvas coverage_in(int w, int h, const Inside& inside, int ss, int x0, int y0, int x1, int y1);

// dst := dst + (value - dst) * cov * opacity, channel by channel; the
// coverage canvas is placed with its top-left corner at (dx, dy).
void paint(Canvas& dst, const Canvas& cov, const std::vector<float>& value, int dx = 0, int dy = 0,
           float opacity = 1.0f);
// As paint, with the value given per destination pixel.
void paint_fn(Canvas& dst, const Canvas& cov,
              const std::function<std::vector<float>(int x, int y)>& value, int dx = 0, int dy = 0);

// Nonzero winding test.
bool in_polygon(const std::vector<Pt>& poly, double x, double y);
// A regular star or polygon: `points` outer corners at radius r_out, the
// corners between them at r_in (r_in == r_out gives no inner corners).
std::vector<Pt> star(double cx, double cy, int points, double r_out, double r_in, double rotation);
bool in_round_rect(double x, double y, double x0, double y0, double x1, double y1, double radius);

// Separable box blur of one channel, `radius` pixels, `passes` times.
void blur(Canvas& c, int radius, int passes);
// Union (max) and difference (a * (1 - b)) of coverages of the same size.
Canvas cov_max(const Canvas& a, const Canvas& b);
Canvas cov_minus(const Canvas& a, const Canvas& b);
Canvas shifted(const Canvas& c, int dx, int dy);

}  // namespace murel::tools
