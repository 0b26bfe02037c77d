// Writes the drawn art of the game:
//   tiles.pgm   32 x 192  six 32 x 32 tiles: diamond, triangle, plus, star,
//                         heart, and the thick ring of the special cell
//   title.bmp   320 x 180 indexed title picture with its 256-colour palette
//   icon.pam    64 x 64 RGBA program icon (embedded)
//   icons/murel-N.png     the icon at the desktop's sizes
// Usage: gen_pictures FONT_DIR OUT_DIR
//
// Everything is drawn as shapes sampled 8 x 8 (16 x 16 for small icons)
// times per pixel, so edges are smooth and the output is exact from run to
// run.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <map>
#include <numeric>
#include <stdexcept>
#include <string>

#include "common/image.h"
#include "common/raster.h"
#include "common/text.h"

using namespace murel::tools;

namespace {

using Colour = std::vector<float>;

// ---- the six symbols, in the frame of a 32 x 32 tile ----
// `s` scales around the tile centre; (ox, oy) is where the tile's top-left
// corner lands.

Inside symbol(int kind, double ox, double oy, double s) {
  auto local = [=](double x, double y) { return Pt{(x - ox) / s, (y - oy) / s}; };
  switch (kind) {
    case 0: {  // diamond
      const std::vector<Pt> p = {{16, 4.5}, {26.5, 16}, {16, 27.5}, {5.5, 16}};
      return [=](double x, double y) {
        const Pt q = local(x, y);
        return in_polygon(p, q.x, q.y);
      };
    }
    case 1: {  // triangle, point up, its box centred
      const std::vector<Pt> p = star(16, 19.4, 3, 13.2, 13.2, 0);
      return [=](double x, double y) {
        const Pt q = local(x, y);
        return in_polygon(p, q.x, q.y);
      };
    }
    case 2:  // plus with softly rounded arms
      return [=](double x, double y) {
        const Pt q = local(x, y);
        return in_round_rect(q.x, q.y, 12.2, 5.5, 19.8, 26.5, 1.5) ||
               in_round_rect(q.x, q.y, 5.5, 12.2, 26.5, 19.8, 1.5);
      };
    case 3: {  // five-pointed star
      const std::vector<Pt> p = star(16, 17.3, 5, 13.6, 5.6, 0);
      return [=](double x, double y) {
        const Pt q = local(x, y);
        return in_polygon(p, q.x, q.y);
      };
    }
    case 4:  // heart: (u^2 + v^2 - 1)^3 <= u^2 v^3
      return [=](double x, double y) {
        const Pt q = local(x, y);
        const double u = (q.x - 16) / 9.6, v = -(q.y - 15.0) / 9.6;
        const double a = u * u + v * v - 1;
        return a * a * a - u * u * v * v * v <= 0;
      };
    default:  // thick ring
      return [=](double x, double y) {
        const Pt q = local(x, y);
        const double d = std::hypot(q.x - 16, q.y - 16);
        return d <= 13.5 && d >= 6.5;
      };
  }
}

// ---- tiles ----

// A block: dark rim, light face with a bevel (bright upper left, shaded
// lower right), and the symbol pressed into it with a light edge below.
// Only the rim and the symbol are 128 or darker, so with transparency a tile
// is its outline and its symbol.
Canvas make_block(int kind) {
  Canvas t(32, 32, 1, 255.0f);
  const auto outer = [](double x, double y) {
    return in_round_rect(x, y, 0.4, 0.4, 31.6, 31.6, 5.5);
  };
  const auto inner = [](double x, double y) {
    return in_round_rect(x, y, 2.2, 2.2, 29.8, 29.8, 3.8);
  };
  paint(t, coverage(32, 32, outer), {24.0f});
  const Canvas face = coverage(32, 32, inner);
  paint_fn(t, face, [](int x, int y) { return Colour{246.0f - 34.0f * (x + y) / 62.0f}; });
  const Canvas lit = cov_minus(face, shifted(face, 2, 2));
  const Canvas shade = cov_minus(face, shifted(face, -2, -2));
  paint(t, lit, {255.0f});
  paint(t, shade, {176.0f});
  const Canvas sym = coverage(32, 32, symbol(kind, 0, 0, 1));
  paint(t, shifted(sym, 1, 1), {255.0f});
  paint(t, sym, {0.0f});
  return t;
}

// The special cell: a ring alone, round where the others are square, shaded
// like a torus lit from the upper left but kept dark enough to stay whole
// with transparency.
Canvas make_ring() {
  Canvas t(32, 32, 1, 255.0f);
  const Canvas ring = coverage(32, 32, symbol(5, 0, 0, 1));
  paint_fn(t, ring, [](int x, int y) {
    const double dx = x + 0.5 - 16, dy = y + 0.5 - 16;
    const double r = std::hypot(dx, dy);
    // Across the ring's body: -1 at the inner edge, +1 at the outer.
    const double across = std::clamp((r - 10.0) / 3.5, -1.0, 1.0);
    const double height = std::sqrt(std::max(0.0, 1 - across * across));
    const double nx = r > 0 ? dx / r * across : 0, ny = r > 0 ? dy / r * across : 0;
    const double light = std::max(0.0, (-nx - ny) * 0.7071 * 0.8 + height * 0.6);
    return Colour{static_cast<float>(118 * light)};
  });
  return t;
}

Image make_tiles() {
  Image sheet(32, 192, 1);
  for (int k = 0; k < 6; ++k) {
    const Image tile = to_image(k < 5 ? make_block(k) : make_ring());
    std::copy(tile.px.begin(), tile.px.end(), sheet.px.begin() + k * 1024);
  }
  return sheet;
}

// ---- colour pieces shared by the title and the icon ----

const Colour kSymbolColour[6] = {
    {70, 170, 255}, {96, 214, 96}, {240, 92, 72}, {252, 206, 64}, {226, 96, 200}, {236, 240, 255},
};

Colour mix(const Colour& a, const Colour& b, double t) {
  Colour r(a.size());
  for (size_t i = 0; i < a.size(); ++i) r[i] = static_cast<float>(a[i] + (b[i] - a[i]) * t);
  return r;
}

// A coloured block of size `size` at (x, y) on an RGB canvas: the same
// shapes as the tiles, in colour. With `symbols` false only the block.
void colour_block(Canvas& c, int kind, double x, double y, double size, bool symbols) {
  const double s = size / 32.0;
  const int w = c.w, h = c.h;
  const Colour base = kSymbolColour[kind];
  const Colour dark = mix(base, {10, 12, 30}, 0.72);
  const Colour light = mix(base, {255, 255, 255}, 0.45);
  const int ss = size < 24 ? 16 : 8;
  const int bx0 = static_cast<int>(std::floor(x)) - 1, by0 = static_cast<int>(std::floor(y)) - 1;
  const int bx1 = static_cast<int>(std::ceil(x + size)) + 2,
            by1 = static_cast<int>(std::ceil(y + size)) + 2;
  const auto cover = [&](const Inside& in) {
    return coverage_in(w, h, in, ss, bx0, by0, bx1, by1);
  };
  const auto outer = [=](double px, double py) {
    return in_round_rect(px, py, x + 0.4 * s, y + 0.4 * s, x + 31.6 * s, y + 31.6 * s, 5.5 * s);
  };
  const auto inner = [=](double px, double py) {
    return in_round_rect(px, py, x + 2.2 * s, y + 2.2 * s, x + 29.8 * s, y + 29.8 * s, 3.8 * s);
  };
  paint(c, cover(outer), dark);
  const Canvas face = cover(inner);
  paint_fn(c, face, [=](int px, int py) {
    const double t = std::clamp(((px - x) + (py - y)) / (2 * size), 0.0, 1.0);
    return mix(light, base, t);
  });
  if (!symbols) return;
  const Canvas sym = cover(symbol(kind, x, y, s));
  paint(c, shifted(sym, std::max(1, static_cast<int>(s)), std::max(1, static_cast<int>(s))), light,
        0, 0, 0.8f);
  paint(c, sym, dark);
}

// ---- title ----

// Median cut to 256 colours, then each pixel to its nearest entry.
Image quantise(const Image& rgb, Palette& palette) {
  struct Box {
    std::vector<int> pixels;
  };
  const int n = rgb.w * rgb.h;
  std::vector<Box> boxes(1);
  boxes[0].pixels.resize(n);
  std::iota(boxes[0].pixels.begin(), boxes[0].pixels.end(), 0);
  auto channel = [&](int p, int c) { return rgb.px[p * 3 + c]; };
  while (boxes.size() < 256) {
    // Split the box with the largest spread weighted by its size.
    int best = -1, best_channel = 0;
    double best_score = 0;
    for (size_t b = 0; b < boxes.size(); ++b) {
      if (boxes[b].pixels.size() < 2) continue;
      for (int c = 0; c < 3; ++c) {
        int lo = 255, hi = 0;
        for (int p : boxes[b].pixels) {
          lo = std::min<int>(lo, channel(p, c));
          hi = std::max<int>(hi, channel(p, c));
        }
        const double weight = c == 1 ? 1.2 : 1.0;  // the eye is keener on green
        const double score =
            (hi - lo) * weight * std::sqrt(static_cast<double>(boxes[b].pixels.size()));
        if (score > best_score) {
          best_score = score;
          best = static_cast<int>(b);
          best_channel = c;
        }
      }
    }
    if (best < 0) break;
    std::vector<int>& px = boxes[best].pixels;
    std::stable_sort(px.begin(), px.end(), [&](int a, int b) {
      return channel(a, best_channel) < channel(b, best_channel);
    });
    Box upper;
    upper.pixels.assign(px.begin() + px.size() / 2, px.end());
    px.resize(px.size() / 2);
    boxes.push_back(std::move(upper));
  }
  std::vector<std::array<int, 3>> colours;
  for (const Box& b : boxes) {
    std::array<long, 3> sum{0, 0, 0};
    for (int p : b.pixels)
      for (int c = 0; c < 3; ++c) sum[c] += channel(p, c);
    const long count = static_cast<long>(b.pixels.size());
    colours.push_back({static_cast<int>((sum[0] + count / 2) / count),
                       static_cast<int>((sum[1] + count / 2) / count),
                       static_cast<int>((sum[2] + count / 2) / count)});
  }
  // Dark to light, so the palette reads as a ramp when looked at.
  std::stable_sort(colours.begin(), colours.end(), [](const auto& a, const auto& b) {
    return 299 * a[0] + 587 * a[1] + 114 * a[2] < 299 * b[0] + 587 * b[1] + 114 * b[2];
  });
  colours.erase(std::unique(colours.begin(), colours.end()), colours.end());
  palette.fill(0);
  for (size_t i = 0; i < colours.size(); ++i)
    for (int c = 0; c < 3; ++c) palette[i * 3 + c] = static_cast<std::uint8_t>(colours[i][c]);
  Image out(rgb.w, rgb.h, 1);
  std::map<std::array<int, 3>, int> memo;
  for (int p = 0; p < n; ++p) {
    const std::array<int, 3> key = {channel(p, 0), channel(p, 1), channel(p, 2)};
    auto it = memo.find(key);
    if (it == memo.end()) {
      int best = 0;
      long best_d = -1;
      for (size_t i = 0; i < colours.size(); ++i) {
        const long dr = key[0] - colours[i][0], dg = key[1] - colours[i][1],
                   db = key[2] - colours[i][2];
        const long d = 3 * dr * dr + 4 * dg * dg + 2 * db * db;
        if (best_d < 0 || d < best_d) {
          best_d = d;
          best = static_cast<int>(i);
        }
      }
      it = memo.emplace(key, best).first;
    }
    out.px[p] = static_cast<std::uint8_t>(it->second);
  }
  return out;
}

Image make_title(const std::string& fonts, Palette& palette) {
  constexpr int W = 320, H = 180;
  Canvas c(W, H, 3);
  // Night sky: deep blue at the top to violet at the bottom, a soft glow
  // behind the name.
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      const double t = y / double(H - 1);
      Colour sky = mix({14, 20, 58}, {58, 26, 86}, t);
      const double gx = (x - 160) / 150.0, gy = (y - 78) / 62.0;
      const double glow = std::exp(-(gx * gx + gy * gy) * 1.6);
      sky = mix(sky, {70, 92, 190}, 0.55 * glow);
      for (int ch = 0; ch < 3; ++ch) c.at(x, y, ch) = sky[ch];
    }
  // A faint playfield grid.
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x)
      if ((x % 20) == 0 || (y % 20) == 0)
        for (int ch = 0; ch < 3; ++ch) c.at(x, y, ch) = c.at(x, y, ch) * 0.9f + 255 * 0.035f;

  // Settled blocks in the lower corners and a falling pair on each side.
  struct Placed {
    int kind;
    double x, y;
  };
  const double B = 20;
  const Placed placed[] = {
      {3, 0, 160},   {0, 20, 160},  {1, 40, 160},  {4, 0, 140},   {2, 20, 140},  {0, 0, 120},
      {5, 60, 160},  {2, 300, 160}, {4, 280, 160}, {3, 260, 160}, {1, 300, 140}, {0, 280, 140},
      {3, 300, 120}, {1, 240, 160}, {4, 12, 22},   {5, 12, 42},   {2, 288, 34},  {0, 288, 54},
  };
  // The falling pairs leave a fading trail above them.
  const Placed falling[] = {{4, 12, 22}, {2, 288, 34}};
  for (const Placed& p : falling) {
    for (int y = 0; y < static_cast<int>(p.y); ++y)
      for (int x = static_cast<int>(p.x) + 3; x < static_cast<int>(p.x + B) - 3; ++x) {
        const float a = 0.22f * std::pow(static_cast<float>(y) / static_cast<float>(p.y), 2.0f);
        for (int ch = 0; ch < 3; ++ch)
          c.at(x, y, ch) += (kSymbolColour[p.kind][ch] - c.at(x, y, ch)) * a;
      }
  }
  for (const Placed& p : placed) colour_block(c, p.kind, p.x, p.y, B, true);
  // A few four-pointed sparkles in the sky.
  const Pt sparkles[] = {{62, 20},   {118, 12},  {206, 16},  {252, 26},
                         {104, 160}, {214, 162}, {160, 150}, {40, 96}};
  for (size_t i = 0; i < std::size(sparkles); ++i) {
    const double r = i % 3 == 0 ? 4.0 : 2.6;
    const std::vector<Pt> shape = star(sparkles[i].x, sparkles[i].y, 4, r, r * 0.28, 0);
    paint(c, coverage(W, H, [&](double x, double y) { return in_polygon(shape, x, y); }),
          {220, 228, 255}, 0, 0, 0.8f);
  }

  // The name: bold lower case, gold shading to orange, a dark outline and a
  // soft shadow.
  FontFace face(fonts + "/DejaVuSans-Bold.ttf");
  face.set_hinting(false);
  face.set_size(80, 80);
  const std::string name = "murel";
  const int tracking = -2;
  const InkBox box = face.ink(name, 0, 0, 0, tracking);
  const int tx = (W - (box.x1 - box.x0)) / 2 - box.x0;
  const int baseline = 104;
  Canvas fill(W, H, 1), rim(W, H, 1), shadow(W, H, 1);
  face.draw(fill, name, tx, baseline, 0, tracking);
  face.draw(rim, name, tx, baseline, 3.5, tracking);
  face.draw(shadow, name, tx + 4, baseline + 5, 3.5, tracking);
  blur(shadow, 2, 3);
  paint(c, shadow, {4, 4, 16}, 0, 0, 0.75f);
  paint(c, rim, {24, 14, 40});
  const int top = baseline + box.y0, bottom = baseline + box.y1;
  paint_fn(c, fill, [&](int, int y) {
    const double t = std::clamp((y - top) / double(bottom - top), 0.0, 1.0);
    Colour col = t < 0.5 ? mix({255, 246, 190}, {255, 206, 70}, t * 2)
                         : mix({255, 206, 70}, {236, 110, 36}, (t - 0.5) * 2);
    return col;
  });
  // A thin highlight on the upper edge of the letters.
  Canvas gleam = cov_minus(fill, shifted(fill, 0, 2));
  paint(c, gleam, {255, 255, 240}, 0, 0, 0.7f);

  // Tagline.
  FontFace small(fonts + "/DejaVuSans-Bold.ttf");
  small.set_size(11, 11);
  const std::string tag = "a   f a l l i n g - b l o c k   p u z z l e";
  const int tw = small.advance(tag);
  Canvas tag_cov(W, H, 1), tag_rim(W, H, 1);
  small.draw(tag_cov, tag, (W - tw) / 2, 130);
  small.draw(tag_rim, tag, (W - tw) / 2, 130, 1.2);
  paint(c, tag_rim, {12, 10, 36}, 0, 0, 0.8f);
  paint(c, tag_cov, {190, 212, 255});

  // Frame: a dark line outside a light one, so the picture sits cleanly on
  // any background.
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      const int edge = std::min({x, y, W - 1 - x, H - 1 - y});
      if (edge > 1) continue;
      const Colour col = edge == 0 ? Colour{8, 8, 24} : Colour{126, 142, 224};
      for (int ch = 0; ch < 3; ++ch) c.at(x, y, ch) = col[ch];
    }
  return quantise(to_image(c), palette);
}

// ---- icon ----

// A dark rounded square holding a two-by-two stack of blocks.
Image make_icon(int size) {
  Canvas c(size, size, 4);
  const double s = size / 64.0;
  const int ss = size < 32 ? 16 : 8;
  Canvas body = coverage(
      size, size, [=](double x, double y) { return in_round_rect(x, y, 0, 0, size, size, 12 * s); },
      ss);
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) {
      const Colour col = mix({24, 32, 86}, {70, 30, 100}, (x + y) / (2.0 * size));
      for (int ch = 0; ch < 3; ++ch) c.at(x, y, ch) = col[ch];
    }
  const bool symbols = size >= 32;
  const double gap = size >= 32 ? 2 * s : std::max(1.0, 2 * s);
  const double margin = size >= 32 ? 6 * s : 3 * s;
  const double b = (size - 2 * margin - gap) / 2;
  const int kinds[4] = {3, 0, 1, 5};
  for (int i = 0; i < 4; ++i) {
    Canvas rgb(size, size, 3);
    for (int y = 0; y < size; ++y)
      for (int x = 0; x < size; ++x)
        for (int ch = 0; ch < 3; ++ch) rgb.at(x, y, ch) = c.at(x, y, ch);
    colour_block(rgb, kinds[i], margin + (i % 2) * (b + gap), margin + (i / 2) * (b + gap), b,
                 symbols);
    for (int y = 0; y < size; ++y)
      for (int x = 0; x < size; ++x)
        for (int ch = 0; ch < 3; ++ch) c.at(x, y, ch) = rgb.at(x, y, ch);
  }
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) c.at(x, y, 3) = 255 * body.at(x, y);
  return to_image(c);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s FONT_DIR OUT_DIR\n", argv[0]);
    return 2;
  }
  const std::string fonts = argv[1], out = argv[2];
  try {
    write_pgm(out + "/tiles.pgm", make_tiles());
    Palette palette{};
    const Image title = make_title(fonts, palette);
    write_bmp8(out + "/title.bmp", title, palette);
    write_pam_rgba(out + "/icon.pam", make_icon(64));
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256})
      write_png(out + "/icons/murel-" + std::to_string(size) + ".png", make_icon(size));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "gen_pictures: %s\n", e.what());
    return 1;
  }
  return 0;
}
