// Renders every embedded image the way the game colours it, into one PNG:
// each mask through the plain, green and red ramps, opaque and with
// transparency (and transparency with translucency), over a light and a
// dark background; the title picture in its palette; and three mock
// screens (the game opaque, the game with transparency over a busy
// background, the title screen) composed from the same pieces at the
// positions the game draws them.
// Usage: contact_sheet ASSET_DIR OUT.png
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "assets/assets.h"
#include "common/image.h"

using namespace murel::tools;

namespace {

using Rgb = std::array<int, 3>;

// Mask index 0 takes the start colour and 255 the end colour, so strokes show as start and ground
// as end.
struct Ramp {
  const char* name;
  Rgb start, end;
};
// The order matters: game_screen picks a ramp by number, 0 for ordinary cells, 1 for marked and 2
// for removed, and text defaults to entry 0.
const Ramp kRamps[3] = {
    {"plain", {0, 0, 0}, {231, 231, 255}},
    {"green", {0, 192, 0}, {231, 231, 255}},
    {"red", {255, 0, 0}, {231, 231, 255}},
};

// OPAQUE writes each pixel of a cell, KEYED skips the lighter ones, and KEYED_BLENDED also mixes
// what is left with the pixels already on the sheet.
enum Mode { OPAQUE, KEYED, KEYED_BLENDED };

// The 8:8:8 colour of mask index i under a ramp, as the game builds it.
Rgb ramp_colour(const Ramp& r, int i, bool transparency) {
  // With transparency there is no shading: 0 to 127 collapse to the start colour. Since mask() has
  // already dropped anything above 128, the end colour is reached only by 128 itself.
  if (transparency) return i <= 127 ? r.start : r.end;
  Rgb c;
  // The product comes before the division to keep precision, and signed ints let a channel fall as
  // well as rise. Index 128 on the red ramp gives 255 - 12 = 243, 115 and 128.
  for (int k = 0; k < 3; ++k) c[k] = r.start[k] + (i * (r.end[k] - r.start[k])) / 255;
  return c;
}

// An RGB canvas whose drawing methods all write through set(), so clipping is decided in one
// place.
struct Sheet {
  Image img;
  // img must be constructed before fill() runs, because set() clips against its size.
  explicit Sheet(int w, int h, Rgb bg) : img(w, h, 3) { fill(0, 0, w, h, bg); }
  void set(int x, int y, Rgb c) {
    // Pixels off the sheet are dropped silently, so shapes may hang over an edge.
    if (x < 0 || y < 0 || x >= img.w || y >= img.h) return;
    for (int k = 0; k < 3; ++k) img.at(x, y, k) = static_cast<std::uint8_t>(c[k]);
  }
  // Unlike set(), this does no range check of its own, so a KEYED_BLENDED mask has to lie wholly
  // on the sheet.
  Rgb get(int x, int y) const { return {img.at(x, y, 0), img.at(x, y, 1), img.at(x, y, 2)}; }
  void fill(int x0, int y0, int w, int h, Rgb c) {
    for (int y = y0; y < y0 + h; ++y)
      for (int x = x0; x < x0 + w; ++x) set(x, y, c);
  }
  // A mask cell (w x h at src) drawn at (x, y) as the game's blitters would.
  void mask(const std::uint8_t* src, int w, int h, int x, int y, const Ramp& r, Mode mode) {
    // src is a tightly packed cell, w bytes per row with no padding, which is why callers can step
    // from cell to cell by w * h.
    for (int j = 0; j < h; ++j)
      for (int i = 0; i < w; ++i) {
        const int v = src[j * w + i];
        // 128 is the last value that survives; 129 and up leave the background untouched.
        if (mode != OPAQUE && v > 128) continue;
        Rgb c = ramp_colour(r, v, mode != OPAQUE);
        if (mode == KEYED_BLENDED) {
          const Rgb under = get(x + i, y + j);
          // Each side is halved before adding, so the sum stays at 254 or less and needs no clamp.
          // 231 over 52 gives 115 + 26 = 141.
          for (int k = 0; k < 3; ++k) c[k] = (c[k] >> 1) + (under[k] >> 1);
        }
        set(x + i, y + j, c);
      }
  }
  // Palette entries are three consecutive bytes, red first. No index is treated as transparent, so
  // the picture covers its whole rectangle.
  void picture(const Image& idx, const Palette& pal, int x, int y) {
    for (int j = 0; j < idx.h; ++j)
      for (int i = 0; i < idx.w; ++i) {
        const int v = idx.at(i, j);
        set(x + i, y + j, {pal[3 * v], pal[3 * v + 1], pal[3 * v + 2]});
      }
  }
};

// Background textures: a checker makes dropped pixels visible.
void light_ground(Sheet& s, int x0, int y0, int w, int h) {
  // Squares are 8 pixels wide and counted from the panel's own corner, so each panel starts with
  // the same square.
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      s.set(x0 + x, y0 + y, ((x / 8 + y / 8) % 2) ? Rgb{226, 222, 208} : Rgb{206, 202, 188});
}
void dark_ground(Sheet& s, int x0, int y0, int w, int h) {
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      s.set(x0 + x, y0 + y, ((x / 8 + y / 8) % 2) ? Rgb{52, 58, 80} : Rgb{38, 42, 60});
}
// A stand-in for a desktop photograph: soft colour fields and a few shapes.
void desktop_ground(Sheet& s, int x0, int y0, int w, int h) {
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // u and v run from 0 to just under 1 and wave from 0 to 1, so red and green stay within 200
      // and blue between 90 and 210.
      const double u = x / double(w), v = y / double(h);
      const double wave = 0.5 + 0.5 * std::sin(u * 9.0 + std::cos(v * 7.0) * 2.0);
      const int r = static_cast<int>(40 + 120 * u + 40 * wave);
      const int g = static_cast<int>(90 + 60 * v + 50 * (1 - wave));
      const int b = static_cast<int>(150 - 60 * u + 60 * v);
      s.set(x0 + x, y0 + y, {std::min(r, 255), std::min(g, 255), std::min(b, 255)});
    }
}

// Filled once by main() and then only read. The numbers, tiles and font sheets are one cell wide
// with cells stacked downwards, so cell k begins at k * w * h bytes; the drawing code relies on
// those exact cell sizes.
struct Assets {
  Image label[4], numbers, tiles, font, title;
  Palette palette{};
};

void text(Sheet& s, const Assets& a, int x, int y, const std::string& str,
          const Ramp& r = kRamps[0], Mode mode = KEYED) {
  // The unsigned type keeps bytes above 127 from becoming negative indices into glyph_index.
  for (unsigned char ch : str) {
    // A glyph occupies 14 * 20 = 280 bytes. A tab draws nothing but still advances one cell like
    // any other character.
    if (ch != '\t') s.mask(a.font.px.data() + murel::glyph_index[ch] * 280, 14, 20, x, y, r, mode);
    x += 14;
  }
}

// Font glyphs, digits and tiles laid out side by side for viewing.
void font_block(Sheet& s, const Assets& a, int x, int y, const Ramp& r, Mode m) {
  // Three rows of 22 glyphs make 308 x 60 pixels, which fits the 320-pixel panel with its 6-pixel
  // inset and matches the height in the groups table.
  for (int k = 0; k < 66; ++k)
    s.mask(a.font.px.data() + k * 280, 14, 20, x + (k % 22) * 14, y + (k / 22) * 20, r, m);
}
void numbers_block(Sheet& s, const Assets& a, int x, int y, const Ramp& r, Mode m) {
  // Cells 0 to 9 are the digits and cell 10 is the colon, 640 bytes each.
  for (int k = 0; k < 11; ++k) s.mask(a.numbers.px.data() + k * 640, 20, 32, x + k * 20, y, r, m);
}
void tiles_block(Sheet& s, const Assets& a, int x, int y, const Ramp& r, Mode m) {
  // A pitch of 34 leaves two pixels of background between tiles, so their rims can be told apart.
  for (int k = 0; k < 6; ++k) s.mask(a.tiles.px.data() + k * 1024, 32, 32, x + k * 34, y, r, m);
}
void labels_block(Sheet& s, const Assets& a, int x, int y, const Ramp& r, Mode m) {
  s.mask(a.label[1].px.data(), 68, 32, x, y, r, m);
  s.mask(a.label[2].px.data(), 84, 32, x + 74, y, r, m);
  s.mask(a.label[3].px.data(), 84, 32, x + 164, y, r, m);
}
void prompt_block(Sheet& s, const Assets& a, int x, int y, const Ramp& r, Mode m) {
  s.mask(a.label[0].px.data(), 200, 17, x, y, r, m);
}

// The game screen at (x0, y0): top bar, a board with a marked (green) and
// a removed (red) cluster, the falling pair.
void game_screen(Sheet& s, const Assets& a, int x0, int y0, Mode m) {
  // Takes positions relative to the screen's corner and a cell number within img, so the
  // coordinates below read as game coordinates.
  const auto at = [&](const Image& img, int idx, int w, int h, int x, int y, const Ramp& r) {
    s.mask(img.px.data() + idx * w * h, w, h, x0 + x, y0 + y, r, m);
  };
  at(a.label[1], 0, 68, 32, 16, 16, kRamps[0]);
  at(a.label[2], 0, 84, 32, 230, 16, kRamps[0]);
  at(a.label[3], 0, 84, 32, 413, 16, kRamps[0]);
  const std::string time = "01:47";
  // The colon has no digit value, so position 2 selects cell 10 directly.
  for (int i = 0; i < 5; ++i)
    at(a.numbers, i == 2 ? 10 : time[i] - '0', 20, 32, 91 + 20 * i, 16, kRamps[0]);
  at(a.numbers, 3, 20, 32, 321, 16, kRamps[0]);
  const std::string score = "004250";
  for (int i = 0; i < 6; ++i) at(a.numbers, score[i] - '0', 20, 32, 504 + 20 * i, 16, kRamps[0]);
  // Column heights and colours from a fixed generator.
  std::uint32_t seed = 12345;
  // The unsigned arithmetic wraps by definition, so the board is the same on each run. Each call
  // advances the seed, so adding or reordering calls changes the whole board after that point.
  const auto next = [&]() {
    seed = seed * 214013u + 2531011u;
    return static_cast<int>((seed >> 16) & 0x7fff);
  };
  for (int col = 0; col < 19; ++col) {
    // Heights run from 2 to 6, so row 1 exists in each column while row 2 needs a height of at
    // least 3.
    const int height = 2 + next() % 5;
    for (int row = 0; row < height; ++row) {
      // The colour is drawn before the overrides below, so forcing a cell does not shift the
      // sequence for later ones. The generator yields only 0 to 4; the ring, 5, has to be placed
      // by hand.
      int colour = next() % 5;
      int sheet = 0;
      if (col >= 3 && col <= 5 && row == 1) colour = 3, sheet = 1;    // a marked run of stars
      if (col >= 12 && col <= 14 && row == 2) colour = 0, sheet = 2;  // diamonds being removed
      if (col == 8 && row == 0) colour = 5;
      // Row 0 is the bottom one, at y 432 to 463, and higher rows go up by 32; 19 columns from x
      // 16 end at 624, leaving equal side margins.
      at(a.tiles, colour, 32, 32, 16 + 32 * col, 432 - 32 * row, kRamps[sheet]);
    }
  }
  // Rows 10 and 11 of column 9 lie above the tallest possible stack of 6, so the pair hangs free.
  at(a.tiles, 4, 32, 32, 16 + 32 * 9, 432 - 32 * 10, kRamps[0]);
  at(a.tiles, 5, 32, 32, 16 + 32 * 9, 432 - 32 * 11, kRamps[2]);
}

void title_screen(Sheet& s, const Assets& a, int x0, int y0, Mode m) {
  // The 320-pixel picture and the 200-pixel prompt are both centred on a 640-pixel screen. The
  // mode affects only the prompt.
  s.picture(a.title, a.palette, x0 + 160, y0 + 150);
  s.mask(a.label[0].px.data(), 200, 17, x0 + 220, y0 + 447, kRamps[0], m);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s ASSET_DIR OUT.png\n", argv[0]);
    return 2;
  }
  const std::string dir = argv[1];
  Assets a;
  try {
    for (int k = 0; k < 4; ++k) a.label[k] = read_pgm(dir + "/label" + std::to_string(k) + ".pgm");
    a.numbers = read_pgm(dir + "/numbers.pgm");
    a.tiles = read_pgm(dir + "/tiles.pgm");
    a.font = read_pgm(dir + "/font.pgm");
    // Also fills a.palette, which picture() and the swatches need later.
    a.title = read_bmp8(dir + "/title.bmp", a.palette);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "contact_sheet: %s\n", e.what());
    return 1;
  }

  const Rgb paper = {150, 154, 166};
  constexpr int kMargin = 16, kPanelW = 320, kGap = 8;
  // The three mock screens side by side are the widest row and set the sheet's width: 1936 pixels
  // plus two margins.
  constexpr int kScreens = 3 * 640 + 2 * kGap;
  const int width = kMargin * 2 + kScreens;

  // h is the height of what draw produces; it sizes the ground behind each row and the step to the
  // next.
  struct Group {
    const char* name;
    int h;
    void (*draw)(Sheet&, const Assets&, int, int, const Ramp&, Mode);
  };
  const Group groups[] = {
      {"tiles", 32, tiles_block},
      {"numbers", 32, numbers_block},
      {"label1 label2 label3", 32, labels_block},
      {"label0", 17, prompt_block},
      {"font", 60, font_block},
  };
  struct Column {
    const char* name;
    Mode mode;
    bool dark;
  };
  const Column columns[] = {
      {"opaque, light", OPAQUE, false},
      {"opaque, dark", OPAQUE, true},
      {"transparent, light", KEYED, false},
      {"transparent, dark", KEYED, true},
      {"transp. + transl., dark", KEYED_BLENDED, true},
  };
  int rows_h = 0;
  // Mirrors the layout loop: three ramp rows with 12 pixels of padding each, then 22 for the
  // heading and 6 after the group. Tiles take 3 * 44 + 28 = 160. Change both together.
  for (const Group& g : groups) rows_h += 3 * (g.h + 12) + 28;
  const char* const sample[] = {
      "High scores",
      " 1.\tanonymous                    12345",
      "blocks = 42   cells = 311   max chain = 3",
      "The quick brown fox jumps over the lazy dog.",
      "0123456789 ~!@#$%^&*()[]{}-=_+,.<>/?\\|;:'\"`",
      "Pixel format = 8:8:8:8 (32bit)",
  };
  constexpr int kSampleH = 6 * 20 + 16;
  const int height = kMargin + 30 + rows_h + 30 + kSampleH + 16 + 30 + 190 + 40 + 480 + kMargin;
  Sheet s(width, height, paper);

  int y = kMargin;
  text(s, a, kMargin, y, "murel art: every mask through the plain, green and red ramps");
  y += 30;
  const int label_w = 14 * 7;
  for (int c = 0; c < 5; ++c)
    text(s, a, kMargin + label_w + c * (kPanelW + kGap) + 4, y, columns[c].name);
  y += 24;
  for (const Group& g : groups) {
    text(s, a, kMargin, y, g.name);
    y += 22;
    for (const Ramp& r : kRamps) {
      // Centres the 20-pixel caption on the row; for the 17-pixel prompt the offset is -1.
      text(s, a, kMargin, y + (g.h - 20) / 2, r.name);
      for (int c = 0; c < 5; ++c) {
        const int x = kMargin + label_w + c * (kPanelW + kGap);
        // The ground must go down first, since keyed modes leave it showing and the blended mode
        // reads it back. It reaches 6 pixels above and below the row, so successive bands touch.
        if (columns[c].dark)
          dark_ground(s, x, y - 6, kPanelW, g.h + 12);
        else
          light_ground(s, x, y - 6, kPanelW, g.h + 12);
        g.draw(s, a, x + 6, y, r, columns[c].mode);
      }
      y += g.h + 12;
    }
    y += 6;
  }

  y += 8;
  text(s, a, kMargin, y, "text: opaque; transparent on light; transparent on dark");
  y += 30;
  for (int c = 0; c < 3; ++c) {
    const int x = kMargin + c * (640 + kGap);
    if (c == 2)
      dark_ground(s, x, y, 640, kSampleH);
    else
      light_ground(s, x, y, 640, kSampleH);
    for (int line = 0; line < 6; ++line)
      text(s, a, x + 8, y + 8 + 20 * line, sample[line], kRamps[0], c ? KEYED : OPAQUE);
  }
  y += kSampleH + 16;

  text(s, a, kMargin, y, "title in its palette, on light and dark");
  y += 26;
  // The ground is 20 pixels wider and 10 taller than the title, leaving an even border that shows
  // how its frame meets the background.
  light_ground(s, kMargin, y, 340, 190);
  s.picture(a.title, a.palette, kMargin + 10, y + 5);
  dark_ground(s, kMargin + 350, y, 340, 190);
  s.picture(a.title, a.palette, kMargin + 360, y + 5);
  // The palette as a 16 x 16 grid of swatches.
  for (int i = 0; i < 256; ++i)
    s.fill(kMargin + 710 + (i % 16) * 11, y + 5 + (i / 16) * 11, 10, 10,
           {a.palette[3 * i], a.palette[3 * i + 1], a.palette[3 * i + 2]});
  y += 200;

  text(s, a, kMargin, y, "game screen opaque; with transparency over a desktop; title screen");
  y += 30;
  // Even the opaque screen gets a desktop first, because game_screen paints only its cells and
  // leaves the rest as it was.
  desktop_ground(s, kMargin, y, 640, 480);
  game_screen(s, a, kMargin, y, OPAQUE);
  desktop_ground(s, kMargin + 640 + kGap, y, 640, 480);
  game_screen(s, a, kMargin + 640 + kGap, y, KEYED);
  desktop_ground(s, kMargin + 2 * (640 + kGap), y, 640, 480);
  title_screen(s, a, kMargin + 2 * (640 + kGap), y, KEYED);

  try {
    // The file is written only after all drawing is done, and a write failure is reported with
    // exit status 1, as for unreadable assets.
    write_png(argv[2], s.img);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "contact_sheet: %s\n", e.what());
    return 1;
  }
  return 0;
}
