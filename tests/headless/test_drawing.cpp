// Frames of the real binary, read back with `rawshot` in each of the four
// pixel formats and compared pixel for pixel with a model of how the game
// draws, written here: the ramps and the title palette, the keyed, blended
// and keyed-blended copies, the solid colours, the desktop fade, and the
// places of the top bar, the board, the title, the prompt and the texts.
//
// The model reads the committed art (assets/) itself and composes the
// expected frame from the state the run dumps at the same moment.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "../support/store.h"
#include "harness.h"

namespace murel_test {
namespace {

constexpr int W = 640, H = 480;
constexpr int OPT_TRANSPARENCY = 16, OPT_TRANSLUCENCY = 32, OPT_BACKGROUND = 64;
constexpr int OPT_DUST = 256, OPT_WHITE = 512;
constexpr int CELL_REMOVE = 0x10, CELL_MARKED = 0x20, CELL_EMPTY = 0x40;

// ---- The art, read from the committed files -------------------------------

fs::path asset_dir() {
  return fs::path(__FILE__).parent_path().parent_path().parent_path() / "assets";
}

struct Art {
  std::vector<std::uint8_t> label0, label1, label2, label3, numbers, tiles, font, title;
  std::uint8_t palette[256][3];
};

std::vector<std::uint8_t> read_pgm(const std::string& name, int w, int h) {
  const std::string file = read_file(asset_dir() / name);
  const std::string header = "P5\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n";
  EXPECT_EQ(file.size(), header.size() + w * h) << name;
  if (file.size() != header.size() + w * h) return std::vector<std::uint8_t>(w * h);
  return std::vector<std::uint8_t>(file.begin() + header.size(), file.end());
}

const Art& art() {
  static const Art a = [] {
    Art a;
    a.label0 = read_pgm("label0.pgm", 200, 17);
    a.label1 = read_pgm("label1.pgm", 68, 32);
    a.label2 = read_pgm("label2.pgm", 84, 32);
    a.label3 = read_pgm("label3.pgm", 84, 32);
    a.numbers = read_pgm("numbers.pgm", 20, 352);
    a.tiles = read_pgm("tiles.pgm", 32, 192);
    a.font = read_pgm("font.pgm", 14, 1320);
    // A top-down 8-bit BMP: palette entries B, G, R, 0 from byte 54, the
    // indices from byte 1078.
    const std::string bmp = read_file(asset_dir() / "title.bmp");
    EXPECT_EQ(bmp.size(), 1078u + 57600u);
    a.title.assign(57600, 0);
    if (bmp.size() == 1078u + 57600u) {
      for (int i = 0; i < 256; ++i) {
        for (int c = 0; c < 3; ++c)
          a.palette[i][c] = static_cast<std::uint8_t>(bmp[54 + 4 * i + 2 - c]);
      }
      std::memcpy(a.title.data(), bmp.data() + 1078, 57600);
    }
    return a;
  }();
  return a;
}

// ---- Pixel formats ----------------------------------------------------------

struct Format {
  int bpp;
  int bits[3], shift[3];  // red, green, blue
};
constexpr Format kFormats[4] = {
    {2, {5, 5, 5}, {10, 5, 0}},
    {2, {5, 6, 5}, {11, 5, 0}},
    {3, {8, 8, 8}, {16, 8, 0}},
    {4, {8, 8, 8}, {16, 8, 0}},
};
constexpr std::uint32_t kSolid[4] = {0x701F, 0xE73F, 0xE7E7FF, 0x00E7E7FF};
constexpr std::uint32_t kWhite[4] = {0x7FFF, 0xFFFF, 0xFFFFFF, 0x00FFFFFF};

std::uint32_t pack(int f, int r, int g, int b) {
  const Format& t = kFormats[f];
  return std::uint32_t(r) << t.shift[0] | std::uint32_t(g) << t.shift[1] |
         std::uint32_t(b) << t.shift[2];
}
int channel(int f, std::uint32_t p, int c) {
  const Format& t = kFormats[f];
  return static_cast<int>(p >> t.shift[c]) & ((1 << t.bits[c]) - 1);
}

// Sprite channel plus half the surface channel, each channel on its own.
std::uint32_t mean(int f, std::uint32_t sprite, std::uint32_t surface) {
  return pack(f, channel(f, sprite, 0) + channel(f, surface, 0) / 2,
              channel(f, sprite, 1) + channel(f, surface, 1) / 2,
              channel(f, sprite, 2) + channel(f, surface, 2) / 2);
}

// The three colour ramps of the tiles: plain, green, red.
std::uint32_t ramp(int f, int which, int index, bool keyed) {
  const bool wide = f >= 2;
  const int end[3] = {wide ? 231 : 28, wide ? 231 : f == 1 ? 57 : 28, wide ? 255 : 31};
  const int start[3][3] = {{0, 0, 0},
                           {0,
                            wide     ? 192
                            : f == 1 ? 48
                                     : 24,
                            0},
                           {wide ? 255 : 31, 0, 0}};
  int v[3];
  for (int c = 0; c < 3; ++c) {
    const int s = start[which][c];
    v[c] = keyed ? (index < 128 ? s : end[c]) : s + (index * (end[c] - s)) / 255;
  }
  return pack(f, v[0], v[1], v[2]);
}

int glyph_of(unsigned char c) {
  static const char punct[] = "~!@#$%^&*()[]-=_+,.<>/?\\|;:'\"";  // glyphs 37 to 65
  if (c >= 'a' && c <= 'z') return c - 'a';
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= '0' && c <= '9') return 26 + c - '0';
  if (c == 9 || c == 10 || c == 11 || c == 13 || c == 32) return 36;
  if (c == '{') return 48;
  if (c == '}') return 49;
  if (c == '`') return 64;
  if (c != 0 && c < 127) {
    if (const char* p = std::strchr(punct, c)) return 37 + static_cast<int>(p - punct);
  }
  return 59;
}

// ---- The expected frame -----------------------------------------------------

struct Frame {
  int f = 3;
  int fx = 0;  // option bits 16 and 32
  std::vector<std::uint32_t> px = std::vector<std::uint32_t>(W * H);

  std::uint32_t& at(int x, int y) { return px[y * W + x]; }

  // A mask image drawn through the sprite copy of the options.
  void sprite(const std::vector<std::uint8_t>& image, int first, int w, int h, int x0, int y0,
              int which_ramp) {
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        const int index = image[first + y * w + x];
        const bool keyed = fx & OPT_TRANSPARENCY;
        if (keyed && index > 128) continue;
        std::uint32_t v = ramp(f, which_ramp, index, keyed);
        std::uint32_t& d = at(x0 + x, y0 + y);
        d = (fx & OPT_TRANSLUCENCY)
                ? mean(f, pack(f, channel(f, v, 0) / 2, channel(f, v, 1) / 2, channel(f, v, 2) / 2),
                       d)
                : v;
      }
    }
  }
  void title() {
    const Format& t = kFormats[f];
    for (int y = 0; y < 180; ++y) {
      for (int x = 0; x < 320; ++x) {
        const std::uint8_t* p = art().palette[art().title[y * 320 + x]];
        at(160 + x, 150 + y) =
            pack(f, p[0] >> (8 - t.bits[0]), p[1] >> (8 - t.bits[1]), p[2] >> (8 - t.bits[2]));
      }
    }
  }
  void prompt() { sprite(art().label0, 0, 200, 17, 220, 447, 0); }
  void text(int x, int y, const std::string& s) {
    for (unsigned char c : s) {
      if (c != '\t') sprite(art().font, glyph_of(c) * 280, 14, 20, x, y, 0);
      x += 14;
    }
  }
  void digit(int x, int y, int glyph) { sprite(art().numbers, glyph * 640, 20, 32, x, y, 0); }
  void tile(int column, int row, int colour, int sheet) {
    sprite(art().tiles, (colour - 1) * 1024, 32, 32, 16 + 32 * column, 432 - 32 * row, sheet);
  }
};

// The fade of a raw desktop pixel (each channel halved), from 8-bit R, G, B as the
// headless backend captures them (16-bit captures keep 5 bits a channel).
std::uint32_t faded(int f, const std::uint8_t rgb[3]) {
  if (f <= 1) {
    const int r = rgb[0] >> 3, g = rgb[1] >> 3, b = rgb[2] >> 3;
    return f == 0 ? pack(0, 13 + r / 2, 13 + g / 2, 16 + b / 2)
                  : pack(1, 13 + r / 2, 26 + g, 16 + b / 2);
  }
  const int o = f == 2 ? 97 : 104;
  return pack(f, o + rgb[0] / 2, o + rgb[1] / 2, 128 + rgb[2] / 2);
}

struct Desktop {
  int width = 0, height = 0;
  std::vector<std::uint8_t> rgb;
};

// The background under window pixel (x, y) with the window at `pos`;
// outside the picture the solid colour.
void fill_background(Frame& frame, const Desktop* desktop, int wx, int wy) {
  for (int y = 0; y < H; ++y) {
    for (int x = 0; x < W; ++x) {
      const int sx = wx + x, sy = wy + y;
      const bool inside =
          desktop && sx >= 0 && sy >= 0 && sx < desktop->width && sy < desktop->height;
      frame.at(x, y) =
          inside ? faded(frame.f, &desktop->rgb[(sy * desktop->width + sx) * 3]) : kSolid[frame.f];
    }
  }
}

// The game screen as the dump describes it.
void compose_game(Frame& frame, const json& d) {
  frame.sprite(art().label1, 0, 68, 32, 16, 16, 0);
  frame.sprite(art().label2, 0, 84, 32, 230, 16, 0);
  frame.sprite(art().label3, 0, 84, 32, 413, 16, 0);
  frame.digit(321, 16, d["level"].get<int>());
  const std::string score = [&] {
    std::string s = std::to_string(d["current"]["score"].get<int>());
    return std::string(6 - s.size(), '0') + s;
  }();
  for (int i = 0; i < 6; ++i) frame.digit(504 + 20 * i, 16, score[i] - '0');
  for (int column = 0; column < 19; ++column) {
    for (int row = 0; row < 12; ++row) {
      const int c = d["board"][column][row];
      if (c & CELL_EMPTY) continue;
      frame.tile(column, row, c & 15, (c & CELL_REMOVE) ? 2 : (c & CELL_MARKED) ? 1 : 0);
    }
  }
  const json& b = d["block"];
  const int lower = b["lower"], upper = b["upper"];
  frame.tile(b["column"], b["height"], lower, lower == 6 ? 2 : 0);
  frame.tile(b["column"], b["height"].get<int>() + 1, upper, upper == 6 ? 2 : 0);
  const int seconds = d["current"]["time"].get<int>() / d["fps"].get<int>();
  const int glyphs[5] = {seconds / 600 % 10, seconds / 60 % 10, 10, seconds % 60 / 10,
                         seconds % 10};
  for (int i = 0; i < 5; ++i) frame.digit(91 + 20 * i, 16, glyphs[i]);
}

// ---- Runs -----------------------------------------------------------------

std::vector<std::uint32_t> read_rawshot(const fs::path& file, int f) {
  const std::string bytes = read_file(file);
  const int bpp = kFormats[f].bpp;
  EXPECT_EQ(bytes.size(), static_cast<std::size_t>(W * H * bpp)) << file;
  std::vector<std::uint32_t> px(W * H);
  if (bytes.size() != static_cast<std::size_t>(W * H * bpp)) return px;
  for (int i = 0; i < W * H; ++i) {
    std::uint32_t v = 0;
    for (int k = 0; k < bpp; ++k) v |= std::uint32_t(std::uint8_t(bytes[i * bpp + k])) << (8 * k);
    px[i] = v;
  }
  return px;
}

// Pixels that differ, with the first one named.
::testing::AssertionResult same_frame(const std::vector<std::uint32_t>& got, const Frame& want) {
  int wrong = 0, first = -1;
  for (int i = 0; i < W * H; ++i) {
    if (got[i] != want.px[i] && wrong++ == 0) first = i;
  }
  if (wrong == 0) return ::testing::AssertionSuccess();
  char where[96];
  std::snprintf(where, sizeof where, " pixels differ, first at (%d, %d): %#x, expected %#x",
                first % W, first / W, got[first], want.px[first]);
  return ::testing::AssertionFailure() << wrong << where;
}

using Record = murel_support::StoredRecord;

// A store with these options and high scores, each entry with a good
// checksum; the table is filled up with empty entries.
void write_store(const Sandbox& box, std::uint32_t options,
                 const std::vector<Record>& records = {}) {
  write_file(box.store(), murel_support::make_store(4, options, records, "\n"));
}

// ---- Tests ------------------------------------------------------------------

// Title, high scores and a game in play, in one format (the parameter) and
// every combination of transparency and translucency, over the solid
// colour.
class EveryMode : public ::testing::TestWithParam<int> {};

TEST_P(EveryMode, ScreensMatchTheRules) {
  const int f = GetParam();
  const std::vector<Record> table = {{"Ada", {999999, 40, 21, 9, 3, 6, 5400}},
                                     {"bo_x", {4321, 1, 2, 3, 4, 5, 6}},
                                     {"C{y}`7", {7, 0, 0, 0, 0, 0, 0}}};
  for (int fx : {0, OPT_TRANSPARENCY, OPT_TRANSLUCENCY, OPT_TRANSPARENCY | OPT_TRANSLUCENCY}) {
    SCOPED_TRACE(::testing::Message() << "options " << fx);
    Sandbox box;
    write_store(box, static_cast<std::uint32_t>(fx), table);
    const fs::path title = box.dir() / "title.raw", scores = box.dir() / "scores.raw",
                   game = box.dir() / "game.raw";
    std::string script = "wait WAIT_START\nframes 1\nrawshot " + title.string() +
                         "\nwait SHOW_HISTORY\nframes 1\nrawshot " + scores.string() +
                         "\nwait WAIT_START\nkey SPACE\nframes 1\n";
    for (int i = 0; i < 14; ++i) {
      const std::string digit = std::to_string(1 + (i * 4) % 9);
      script += "down " + digit + "\nframes 2\nkey DOWN\nup " + digit + "\nframes 60\n";
    }
    script += "wait INPUT_LOOP\nframes 3\ndump -\nrawshot " + game.string() + "\n";
    const Outcome run =
        run_murel(box, script, {"--seed", "7", "--pixel-format", std::to_string(f)});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    ASSERT_EQ(run.dumps.size(), 1u);
    const json& d = run.dumps[0];
    ASSERT_EQ(d["state_name"], "INPUT_LOOP");
    ASSERT_EQ(d["options"], fx);

    Frame want{f, fx};
    fill_background(want, nullptr, 0, 0);
    want.prompt();
    want.title();
    const std::vector<std::uint32_t> got_title = read_rawshot(title, f);
    EXPECT_TRUE(same_frame(got_title, want)) << "title";
    EXPECT_EQ(got_title[0], kSolid[f]) << "the solid colour";

    fill_background(want, nullptr, 0, 0);
    want.prompt();
    want.text(16, 16, "High scores");
    want.text(16, 51, " 1.\tAda");
    want.text(540, 51, "999999");
    want.text(76, 76, "blocks = 21");
    want.text(76, 96, "cells = 40");
    want.text(76, 116, "clusters = 9");
    want.text(320, 96, "max chain = 3");
    want.text(320, 116, "max cluster = 6");
    want.text(16, 181, " 2.\tbo_x");
    want.text(568, 181, "4321");
    want.text(16, 206, " 3.\tC{y}`7");
    want.text(610, 206, "7");
    EXPECT_TRUE(same_frame(read_rawshot(scores, f), want)) << "high scores";

    fill_background(want, nullptr, 0, 0);
    compose_game(want, d);
    EXPECT_TRUE(same_frame(read_rawshot(game, f), want)) << "game";
  }
}

// The calibration overlay at -98: exec, an empty line, the credit and the
// version from the bottom up; the empty line leaves the background alone.
TEST_P(EveryMode, TheOverlaysEmptyLineIsBackground) {
  const int f = GetParam();
  Sandbox box;
  write_store(box, 0);
  const fs::path shot = box.dir() / "overlay.raw";
  const Outcome run = run_murel(box, "wait -98\nframes 1\ndump -\nrawshot " + shot.string() + "\n",
                                {"--pixel-format", std::to_string(f)});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  ASSERT_EQ(run.dumps.size(), 1u);
  ASSERT_EQ(run.dumps[0]["GameState"], -98);
  Frame want{f, 0};
  fill_background(want, nullptr, 0, 0);
  want.text(16, 444, "exec = " + std::to_string(run.dumps[0]["exec_count"].get<int>()));
  want.text(16, 404, "Made by the murel project and its players");
  want.text(16, 384, "murel 0.93 (12/31/00)");
  EXPECT_TRUE(same_frame(read_rawshot(shot, f), want));
}

std::string format_name(const ::testing::TestParamInfo<int>& p) {
  static const char* const names[4] = {"f1555", "f565", "f888", "f8888"};
  return names[p.param];
}
INSTANTIATE_TEST_SUITE_P(Drawing, EveryMode, ::testing::Values(0, 1, 2, 3), format_name);

// Only the ramp's defining numbers here: on 1:5:5:5 a falling red channel
// steps late, 31 down to 28 over the 256 indices.
TEST(Drawing, TheRedRampStepsLateOnTheSpecialCell) {
  Sandbox box;
  write_store(box, 0);
  const fs::path shot = box.dir() / "special.raw";
  // Holding 0 makes every new block special, drawn from the red sheet.
  const Outcome run = run_murel(
      box, "wait WAIT_START\nkey SPACE\ndown 0\nframes 2\ndump -\nrawshot " + shot.string() + "\n",
      {"--seed", "7", "--pixel-format", "0"});
  ASSERT_EQ(run.dumps.size(), 1u);
  const json& b = run.dumps[0]["block"];
  ASSERT_EQ(b["lower"], 6);
  const std::vector<std::uint32_t> px = read_rawshot(shot, 0);
  const int x0 = 16 + 32 * b["column"].get<int>(), y0 = 432 - 32 * b["height"].get<int>();
  int wrong = 0;
  for (int y = 0; y < 32; ++y) {
    for (int x = 0; x < 32; ++x) {
      const int index = art().tiles[5 * 1024 + y * 32 + x];
      const int red = index <= 84 ? 31 : index <= 169 ? 30 : index <= 254 ? 29 : 28;
      wrong += channel(0, px[(y0 + y) * W + x0 + x], 0) != red;
    }
  }
  EXPECT_EQ(wrong, 0);
}

void write_ppm(const fs::path& file, const Desktop& d) {
  std::string s = "P6\n" + std::to_string(d.width) + " " + std::to_string(d.height) + "\n255\n";
  s.append(d.rgb.begin(), d.rgb.end());
  write_file(file, s);
}

// Bands of white, black and pure green, then a pattern that differs from
// row to row and column to column, so a row out of place shows.
Desktop make_desktop(int width, int height) {
  Desktop d{width, height, std::vector<std::uint8_t>(width * height * 3)};
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      std::uint8_t* p = &d.rgb[(y * width + x) * 3];
      if (x < 40) {
        p[0] = p[1] = p[2] = 255;
      } else if (x < 80) {
        p[0] = p[1] = p[2] = 0;
      } else if (x < 120) {
        p[0] = 0, p[1] = 255, p[2] = 0;
      } else {
        p[0] = static_cast<std::uint8_t>(x * 3 + y);
        p[1] = static_cast<std::uint8_t>(y * 7 + x / 5);
        p[2] = static_cast<std::uint8_t>(x ^ y);
      }
    }
  }
  return d;
}

TEST(Drawing, TheDesktopIsFadedTurnedAndCopiedFromUnderTheWindow) {
  const struct {
    int width, height;
    const char* what;
  } desktops[] = {
      {640, 481, "an odd height: the middle row stays"},
      {700, 501, "the window centred inside a larger picture"},
      {320, 203, "a desktop smaller than the window: the rest is the solid colour"},
  };
  for (const auto& k : desktops) {
    const Desktop desktop = make_desktop(k.width, k.height);
    for (int f = 0; f < 4; ++f) {
      SCOPED_TRACE(::testing::Message() << k.what << ", format " << f);
      Sandbox box;
      write_store(box, OPT_BACKGROUND);
      const fs::path ppm = box.dir() / "desktop.ppm", shot = box.dir() / "title.raw";
      write_ppm(ppm, desktop);
      const Outcome run = run_murel(
          box, "wait WAIT_START\nframes 1\ndump -\nrawshot " + shot.string() + "\n",
          {"--seed", "7", "--pixel-format", std::to_string(f), "--desktop", ppm.string()});
      ASSERT_EQ(run.exit_code, 0) << run.err;
      ASSERT_EQ(run.dumps.size(), 1u);
      const int wx = run.dumps[0]["window_pos"][0], wy = run.dumps[0]["window_pos"][1];
      Frame want{f, 0};
      fill_background(want, &desktop, wx, wy);
      want.prompt();
      want.title();
      const std::vector<std::uint32_t> got = read_rawshot(shot, f);
      EXPECT_TRUE(same_frame(got, want));
      if (k.width == 640) {
        // The particle colours as literal pixel values: white and black, and green on 5:6:5.
        const std::uint32_t white[4] = {0x739F, 0xE73F, 0xE0E0FF, 0x00E7E7FF};
        const std::uint32_t black[4] = {0x35B0, 0x6B50, 0x616180, 0x00686880};
        EXPECT_EQ(got[5 * W + 10], white[f]);
        EXPECT_EQ(got[5 * W + 50], black[f]);
        if (f == 1) {
          EXPECT_EQ(channel(1, got[5 * W + 90], 1), 57) << "green 31 becomes 57";
          EXPECT_EQ(channel(1, got[5 * W + 50], 1), 26) << "green 0 becomes 26";
        }
      }
    }
  }
}

// The window system moves the window (a compositor placing it, the player
// through the window manager): in any state the program takes the new
// place, and the next frame's background comes from under it, the solid
// colour where the window hangs past the picture. The program itself moves
// nothing.
TEST(Drawing, AWindowMovedFromOutsideShowsTheDesktopUnderItsNewPlace) {
  const Desktop desktop = make_desktop(700, 501);
  for (int f : {1, 3}) {
    SCOPED_TRACE(::testing::Message() << "format " << f);
    Sandbox box;
    write_store(box, OPT_BACKGROUND);
    const fs::path ppm = box.dir() / "desktop.ppm", shot = box.dir() / "title.raw";
    write_ppm(ppm, desktop);
    const Outcome run =
        run_murel(box,
                  "move 10 20\ndump -\nwait WAIT_START\nframes 1\n"
                  "move -50 300\ndump -\nframes 1\nrawshot " +
                      shot.string() + "\n",
                  {"--seed", "7", "--pixel-format", std::to_string(f), "--desktop", ppm.string()});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    ASSERT_EQ(run.dumps.size(), 2u);
    EXPECT_LT(run.dumps[0]["GameState"].get<int>(), 0) << "moved during the calibration";
    EXPECT_EQ(run.dumps[0]["window_pos"], json::array({10, 20}));
    EXPECT_EQ(run.dumps[1]["window_pos"], json::array({-50, 300}));
    EXPECT_EQ(run.dumps[1]["RedrawFlag"], 1);
    Frame want{f, 0};
    fill_background(want, &desktop, -50, 300);
    want.prompt();
    want.title();
    EXPECT_TRUE(same_frame(read_rawshot(shot, f), want));
    for (const std::string& e : run.events()) EXPECT_NE(e.rfind("move ", 0), 0u) << e;
  }
}

// A recapture fades and turns the new picture once, like the first; when
// it fails there is no picture, and the solid colour shows instead.
TEST(Drawing, ARecaptureShowsTheSamePictureAndAFailedOneTheSolidColour) {
  const Desktop desktop = make_desktop(640, 481);
  for (int f = 0; f < 4; ++f) {
    SCOPED_TRACE(::testing::Message() << "format " << f);
    Sandbox box;
    write_store(box, OPT_BACKGROUND);
    const fs::path ppm = box.dir() / "desktop.ppm", again = box.dir() / "again.raw",
                   failed = box.dir() / "failed.raw";
    write_ppm(ppm, desktop);
    const Outcome run = run_murel(
        box,
        "wait WAIT_START\nmenu 202\nframes 2\nrawshot " + again.string() +
            "\nfail capture_memory\nmenu 202\nframes 2\nrawshot " + failed.string() + "\n",
        {"--seed", "7", "--pixel-format", std::to_string(f), "--desktop", ppm.string()});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.boxes(), std::vector<std::string>{"\"Error\" \"Not enough memory.\""});
    Frame want{f, 0};
    fill_background(want, &desktop, 0, 0);
    want.prompt();
    want.title();
    EXPECT_TRUE(same_frame(read_rawshot(again, f), want)) << "recaptured";
    fill_background(want, nullptr, 0, 0);
    want.prompt();
    want.title();
    EXPECT_TRUE(same_frame(read_rawshot(failed, f), want)) << "after the failed recapture";
  }
}

// A conversion that runs out of memory after an option change leaves the
// art missing; the frames go on with the background alone.
TEST(Drawing, MissingArtIsNotDrawn) {
  Sandbox box;
  write_store(box, 0);
  const fs::path title = box.dir() / "title.raw", game = box.dir() / "game.raw";
  const Outcome run =
      run_murel(box,
                "wait WAIT_START\nfail art_memory\nmenu 209\nframes 2\nrawshot " + title.string() +
                    "\nkey SPACE\nframes 30\ndump -\nrawshot " + game.string() + "\n",
                {"--seed", "7", "--pixel-format", "1"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.boxes(), std::vector<std::string>{"\"Error\" \"Not enough memory.\""});
  ASSERT_EQ(run.dumps.size(), 1u);
  EXPECT_EQ(run.dumps[0]["state_name"], "INPUT_LOOP");
  Frame want{1, 0};
  fill_background(want, nullptr, 0, 0);
  EXPECT_TRUE(same_frame(read_rawshot(title, 1), want));
  EXPECT_TRUE(same_frame(read_rawshot(game, 1), want));
}

// Dust over the solid colour: whatever is not the expected frame is a
// particle, in the format's black or white, and never on the art.
TEST(Drawing, ParticlesTakeTheirFormatsColour) {
  for (int f = 0; f < 4; ++f) {
    for (bool white : {false, true}) {
      SCOPED_TRACE(::testing::Message() << "format " << f << (white ? " white" : " black"));
      Sandbox box;
      write_store(box, OPT_DUST | (white ? OPT_WHITE : 0));
      const fs::path shot = box.dir() / "title.raw";
      const Outcome run =
          run_murel(box, "wait WAIT_START\nframes 1\nrawshot " + shot.string() + "\n",
                    {"--seed", "7", "--pixel-format", std::to_string(f)});
      ASSERT_EQ(run.exit_code, 0) << run.err;
      Frame want{f, 0};
      fill_background(want, nullptr, 0, 0);
      want.prompt();
      want.title();
      const std::vector<std::uint32_t> got = read_rawshot(shot, f);
      const std::uint32_t ink = white ? kWhite[f] : 0;
      int particles = 0, wrong = 0;
      for (int y = 0; y < H; ++y) {
        for (int x = 0; x < W; ++x) {
          if (got[y * W + x] == want.px[y * W + x]) continue;
          const bool on_art = (x >= 160 && x < 480 && y >= 150 && y < 330) ||
                              (x >= 220 && x < 420 && y >= 447 && y < 464);
          if (got[y * W + x] == ink && !on_art) {
            ++particles;
          } else {
            ++wrong;
          }
        }
      }
      EXPECT_EQ(wrong, 0);
      EXPECT_GT(particles, 600) << "most of the 1024 dust particles show";
    }
  }
}

}  // namespace
}  // namespace murel_test
