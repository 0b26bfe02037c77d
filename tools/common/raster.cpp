/*
 * Shapes become coverage canvases, which can be combined, moved or blurred and are then blended
 * into a destination by paint or paint_fn. The point tests in_polygon and in_round_rect are meant
 * to be wrapped in an Inside function and sampled by coverage_in; star supplies corners for the
 * former. Apart from paint, paint_fn and blur, which change their canvas in place, the canvas
 * functions return a new one.
 */
#include "common/raster.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace murel::tools {

Canvas coverage(int w, int h, const Inside& inside, int ss) {
  return coverage_in(w, h, inside, ss, 0, 0, w, h);
}

// The result has the full w x h size whatever the box, so it can be combined with other coverages
// of that grid. `ss` must be at least 1.
Canvas coverage_in(int w, int h, const Inside& inside, int ss, int x0, int y0, int x1, int y1) {
  Canvas c(w, h, 1);
  const double step = 1.0 / ss;
  // Clipping here lets callers pass a box that reaches beyond the canvas.
  for (int y = std::max(0, y0); y < std::min(h, y1); ++y)
    for (int x = std::max(0, x0); x < std::min(w, x1); ++x) {
      int n = 0;
      // Samples sit at the centres of the sub-cells: with ss = 2 they lie at 0.25 and 0.75, never
      // on a pixel edge. Three hits of four give 0.75.
      for (int j = 0; j < ss; ++j)
        for (int i = 0; i < ss; ++i)
          if (inside(x + (i + 0.5) * step, y + (j + 0.5) * step)) ++n;
      c.at(x, y) = static_cast<float>(n) / static_cast<float>(ss * ss);
    }
  return c;
}

// `value` needs an entry for each channel of dst. Parts placed outside dst are dropped. With d =
// 100, value 200, coverage 0.5 and opacity 0.5, a is 0.25 and d becomes 125.
void paint(Canvas& dst, const Canvas& cov, const std::vector<float>& value, int dx, int dy,
           float opacity) {
  for (int y = 0; y < cov.h; ++y)
    for (int x = 0; x < cov.w; ++x) {
      const int tx = x + dx, ty = y + dy;
      if (tx < 0 || ty < 0 || tx >= dst.w || ty >= dst.h) continue;
      const float a = cov.at(x, y) * opacity;
      if (a <= 0) continue;
      for (int c = 0; c < dst.channels; ++c) {
        float& d = dst.at(tx, ty, c);
        d += (value[c] - d) * a;
      }
    }
}

void paint_fn(Canvas& dst, const Canvas& cov,
              const std::function<std::vector<float>(int, int)>& value, int dx, int dy) {
  for (int y = 0; y < cov.h; ++y)
    for (int x = 0; x < cov.w; ++x) {
      const int tx = x + dx, ty = y + dy;
      if (tx < 0 || ty < 0 || tx >= dst.w || ty >= dst.h) continue;
      const float a = cov.at(x, y);
      if (a <= 0) continue;
      // Called with destination coordinates, not those of the coverage, and only for pixels that
      // are covered and inside dst.
      const std::vector<float> v = value(tx, ty);
      for (int c = 0; c < dst.channels; ++c) {
        float& d = dst.at(tx, ty, c);
        d += (v[c] - d) * a;
      }
    }
}

bool in_polygon(const std::vector<Pt>& poly, double x, double y) {
  int winding = 0;
  for (size_t i = 0, n = poly.size(); i < n; ++i) {
    const Pt& a = poly[i];
    const Pt& b = poly[(i + 1) % n];
    const double cross = (b.x - a.x) * (y - a.y) - (x - a.x) * (b.y - a.y);
    // Each edge includes its lower y and excludes its upper one, so a corner shared by two edges
    // is not counted twice, and horizontal edges never count. For the square (0,0), (2,0), (2,2),
    // (0,2) and the point (1,1), only the edge at x = 2 counts, giving winding 1.
    if (a.y <= y) {
      if (b.y > y && cross > 0) ++winding;
    } else if (b.y <= y && cross < 0) {
      --winding;
    }
  }
  return winding != 0;
}

std::vector<Pt> star(double cx, double cy, int points, double r_out, double r_in, double rotation) {
  std::vector<Pt> p;
  const bool inner = r_in != r_out;
  const int corners = inner ? points * 2 : points;
  for (int i = 0; i < corners; ++i) {
    const double r = (inner && i % 2) ? r_in : r_out;
    // The quarter turn back puts the first corner straight above the centre at rotation 0, as y
    // grows downwards. Five points with inner corners give ten corners, 36 degrees apart.
    const double a = rotation + 2 * std::numbers::pi * i / corners - std::numbers::pi / 2;
    p.push_back({cx + r * std::cos(a), cy + r * std::sin(a)});
  }
  return p;
}

bool in_round_rect(double x, double y, double x0, double y0, double x1, double y1, double radius) {
  if (x < x0 || x > x1 || y < y0 || y > y1) return false;
  // Finds the nearest point of the rectangle shrunk by the radius. For a 10 x 10 box at the origin
  // with radius 3, (1,1) is measured from (3,3): 8 <= 9, so inside. The radius must not exceed
  // half of either side, or clamp's bounds cross.
  const double cx = std::clamp(x, x0 + radius, x1 - radius);
  const double cy = std::clamp(y, y0 + radius, y1 - radius);
  return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= radius * radius;
}

// Every channel is blurred separately. Sums go to `line` first, because writing straight back
// would feed blurred values into the next pixels' windows. Positions past an edge repeat the edge
// pixel, so a flat area keeps its value up to the border.
void blur(Canvas& c, int radius, int passes) {
  std::vector<float> line;
  for (int p = 0; p < passes; ++p) {
    for (int ch = 0; ch < c.channels; ++ch) {
      line.assign(c.w, 0);
      for (int y = 0; y < c.h; ++y) {
        for (int x = 0; x < c.w; ++x) {
          float s = 0;
          for (int k = -radius; k <= radius; ++k) s += c.at(std::clamp(x + k, 0, c.w - 1), y, ch);
          line[x] = s / (2 * radius + 1);
        }
        for (int x = 0; x < c.w; ++x) c.at(x, y, ch) = line[x];
      }
      line.assign(c.h, 0);
      for (int x = 0; x < c.w; ++x) {
        for (int y = 0; y < c.h; ++y) {
          float s = 0;
          for (int k = -radius; k <= radius; ++k) s += c.at(x, std::clamp(y + k, 0, c.h - 1), ch);
          line[y] = s / (2 * radius + 1);
        }
        for (int y = 0; y < c.h; ++y) c.at(x, y, ch) = line[y];
      }
    }
  }
}

Canvas cov_max(const Canvas& a, const Canvas& b) {
  Canvas r = a;
  for (size_t i = 0; i < r.px.size(); ++i) r.px[i] = std::max(a.px[i], b.px[i]);
  return r;
}

Canvas cov_minus(const Canvas& a, const Canvas& b) {
  Canvas r = a;
  for (size_t i = 0; i < r.px.size(); ++i) r.px[i] = a.px[i] * (1 - b.px[i]);
  return r;
}

// Positive offsets move the content right and down; what leaves the canvas is lost and the
// uncovered pixels are 0.
Canvas shifted(const Canvas& c, int dx, int dy) {
  Canvas r(c.w, c.h, c.channels);
  for (int y = 0; y < c.h; ++y)
    for (int x = 0; x < c.w; ++x) {
      const int sx = x - dx, sy = y - dy;
      if (sx < 0 || sy < 0 || sx >= c.w || sy >= c.h) continue;
      for (int ch = 0; ch < c.channels; ++ch) r.at(x, y, ch) = c.at(sx, sy, ch);
    }
  return r;
}

}  // namespace murel::tools
