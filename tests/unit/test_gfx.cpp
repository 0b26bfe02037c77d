// The frame composer: what each state draws, where, and in what order, on
// full repaints and on the incremental frames of play.
//
// The background slots and both copy slots are replaced by recorders; a
// copy is read back as what it drew (a text, large digits, a tile, a fixed
// image) and where, from its source buffer and destination address.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "base/texts.h"
#include "bg/bg.h"
#include "dd/dd.h"
#include "fake_platform.h"
#include "game/game.h"
#include "gfx/gfx.h"
#include "sprite/sprite.h"
#include "windoze/windoze.h"

namespace murel {
namespace {

using testing::CoreTest;

// Runs the screen drawing functions with recorders in the render slots and compares the resulting
// events with an expected list, order included. A recorder works out the image from the source
// pointer and the position from the destination pointer, then appends a line to events; glyphs are
// first collected in glyph_run. frame() clears the list, draws one screen and returns what was
// recorded. The fixtures set the game's globals directly, and later frames in a test depend on
// what earlier ones left behind, such as RedrawFlag and last_block_row.
constexpr int kPitch = 640 * 4 + 36;

// The font's glyphs by number, in the font sheet's order.
const char kGlyphChars[] = "abcdefghijklmnopqrstuvwxyz0123456789 ~!@#$%^&*()[]-=_+,.<>/?\\|;:'\"";

std::vector<std::string> events;
std::vector<std::uint8_t> surface_pixels(std::size_t{kPitch} * 480);

std::string position(const std::uint8_t* destination) {
  // The pitch is 2596 bytes, 36 more than 640 pixels of 4 bytes, so drawing code that stepped by
  // 2560 would come out at wrong coordinates. An offset of 16 * 2596 + 364 reads as "91 16".
  const std::ptrdiff_t off = destination - surface_pixels.data();
  return std::to_string(off % kPitch / 4) + " " + std::to_string(off / kPitch);
}

// Glyphs of one line arrive one by one; they are joined into one text
// event while each starts where the last ended, a skipped cell being a tab.
struct GlyphRun {
  bool open = false;
  std::string kind;
  // step is the width of one cell in pixels, 14 for text and 20 for digits.
  int x = 0, y = 0, step = 0;
  std::string text;
};
GlyphRun glyph_run;

// The other recorders call this before adding their own event; otherwise a text drawn earlier
// would be listed after them. With no open run it adds nothing.
void flush() {
  if (!glyph_run.open) return;
  events.push_back(glyph_run.kind + " " + std::to_string(glyph_run.x) + " " +
                   std::to_string(glyph_run.y) + " '" + glyph_run.text + "'");
  glyph_run = GlyphRun{};
}

void glyph(const std::string& kind, int step, const std::uint8_t* destination, char c) {
  const std::ptrdiff_t off = destination - surface_pixels.data();
  const int x = static_cast<int>(off % kPitch / 4), y = static_cast<int>(off / kPitch);
  if (glyph_run.open && glyph_run.kind == kind && glyph_run.y == y) {
    // Three glyphs from x 16 end at 16 + 3 * 14 = 58. A tab counts as one cell in the text, so the
    // sum still holds after a gap.
    const int end = glyph_run.x + glyph_run.step * static_cast<int>(glyph_run.text.size());
    if (x == end) {
      glyph_run.text += c;
      return;
    }
    // A glyph at 72 after that run has skipped one cell, which joins " 1." and "Ada". A wider gap
    // starts a new run, as between a label at 16 and its number at 480.
    if (x == end + step) {
      glyph_run.text += std::string("\t") + c;
      return;
    }
  }
  flush();
  glyph_run = GlyphRun{true, kind, x, y, step, std::string(1, c)};
}

void record_sprite(const std::uint8_t* source, std::uint8_t* destination, int width, int height) {
  int image = -1;
  std::ptrdiff_t offset = 0;
  // Sizes in pixels, in the order of the art numbers. They bound the search below, which finds the
  // buffer that the source pointer lies in.
  const std::size_t sizes[ART_COUNT] = {3400,  2176, 2688, 2688, 7040,
                                        57600, 6144, 6144, 6144, 18480};
  for (int k = 0; k < ART_COUNT; ++k) {
    const std::uint8_t* b = art.buffer[k].get();
    if (source >= b && source < b + sizes[k] * 4) image = k, offset = (source - b) / 4;
  }
  ASSERT_GE(image, 0) << "a copy from outside the art";
  if (image == ART_FONT) {
    // Checks both dimensions in one number, 14 by 20. A glyph therefore takes 280 pixels, and the
    // offset divided by 280 is its index in kGlyphChars.
    ASSERT_EQ(width * 100 + height, 1420);
    ASSERT_EQ(offset % 280, 0);
    glyph("text", 14, destination, kGlyphChars[offset / 280]);
    return;
  }
  if (image == ART_NUMBERS) {
    ASSERT_EQ(width * 100 + height, 2032);
    // A digit is 20 * 32 = 640 pixels, and the colon of the time follows the 9.
    glyph("digits", 20, destination, "0123456789:"[offset / 640]);
    return;
  }
  flush();
  if (image >= ART_TILES0 && image <= ART_TILES2) {
    ASSERT_EQ(width * 100 + height, 3232);
    const std::ptrdiff_t off = destination - surface_pixels.data();
    // Undoes the board layout, which starts 16 pixels from the left and counts rows upwards from y
    // 432: x 592, y 80 is column 18, row 11.
    const int x = static_cast<int>(off % kPitch / 4), y = static_cast<int>(off / kPitch);
    // A tile is 32 * 32 = 1024 pixels, so the offset gives the colour, the first tile of a sheet
    // being colour 1.
    events.push_back("tile " + std::to_string((x - 16) / 32) + " " +
                     std::to_string((432 - y) / 32) + " colour " +
                     std::to_string(offset / 1024 + 1) + " sheet " +
                     std::to_string(image - ART_TILES0));
    return;
  }
  const char* names[] = {"prompt", "time-label", "level-label", "score-label"};
  ASSERT_LE(image, ART_LABEL3) << "the title goes through the picture copy";
  events.push_back(std::string(names[image]) + " " + position(destination));
}

void record_picture(const std::uint8_t* source, std::uint8_t* destination, int, int) {
  flush();
  EXPECT_EQ(source, art.buffer[ART_TITLE].get());
  events.push_back("title " + position(destination));
}

void record_background(std::uint8_t*) {
  flush();
  events.push_back("bg");
}
void record_cell(std::uint8_t*, int column, int row) {
  flush();
  events.push_back("cell " + std::to_string(column) + " " + std::to_string(row));
}
void record_rect(std::uint8_t*, int x, int y, int w, int h) {
  flush();
  events.push_back("rect " + std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(w) +
                   " " + std::to_string(h));
}
void record_step() {
  flush();
  events.push_back("step");
}

// What a draw of `text` at (x, y) records: letters come back lower-case.
std::string text(int x, int y, std::string s) {
  // The font has one set of letters, so case is lost on the way through the glyph numbers. The
  // cast is needed because tolower is undefined for negative values other than EOF.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return "text " + std::to_string(x) + " " + std::to_string(y) + " '" + s + "'";
}
std::string digits(int x, int y, const std::string& s) {
  return "digits " + std::to_string(x) + " " + std::to_string(y) + " '" + s + "'";
}
std::string tile(int column, int row, int colour, int sheet) {
  return "tile " + std::to_string(column) + " " + std::to_string(row) + " colour " +
         std::to_string(colour) + " sheet " + std::to_string(sheet);
}
using Events = std::vector<std::string>;

class FrameTest : public CoreTest {
 protected:
  FrameTest() {
    options = OPT_BACKGROUND;
    surface_pitch = kPitch;
    EXPECT_TRUE(art_converter(PF_8888)());
    render_slots.blit_sprite = record_sprite;
    render_slots.blit_picture = record_picture;
    render_slots.draw_background = record_background;
    render_slots.draw_background_cell = record_cell;
    render_slots.draw_background_rect = record_rect;
    render_slots.step_animation = record_step;
    frame_counter = 1;
    last_block_row = -1;
    fps = 60;
    events.clear();
    glyph_run = GlyphRun{};
  }
  ~FrameTest() override {
    free_art();
    render_slots = RenderSlots{};
    surface_pitch = 0;
  }
  Events frame(void (*screen)(std::uint8_t*)) {
    events.clear();
    screen(surface_pixels.data());
    flush();
    return events;
  }
  static void set_record(PlayerRecord& r, const char* name, std::uint32_t score) {
    std::memset(r.name, 0, sizeof r.name);
    std::strcpy(r.name, name);
    r.score = score;
    r.blocks = 11;
    r.cells = 22;
    r.clusters = 3;
    r.max_chain = 2;
    r.max_cluster = 5;
  }
};

// ---- Waiting screens ----------------------------------------------------

TEST_F(FrameTest, WaitingScreensRepaintOnlyWhenAskedAndTickEveryEighthFrame) {
  GameState = WAIT_START;
  RedrawFlag = 1;
  frame_counter = 16;
  EXPECT_EQ(frame(draw_waiting_screen), (Events{"step", "bg", "prompt 220 447", "title 160 150"}));
  EXPECT_EQ(RedrawFlag, 0);
  frame_counter = 17;
  EXPECT_EQ(frame(draw_waiting_screen), Events{});
  frame_counter = 24;
  // Frame 24 ticks, but the first frame cleared RedrawFlag, so nothing is painted.
  EXPECT_EQ(frame(draw_waiting_screen), Events{"step"});
}

TEST_F(FrameTest, AnEmptyTableShowsNobody) {
  for (PlayerRecord& r : high_scores) r = {};
  GameState = SHOW_HISTORY;
  RedrawFlag = 1;
  // Six letters of 14 pixels are 84 wide, and (640 - 84) / 2 = 278 centres them.
  EXPECT_EQ(frame(draw_waiting_screen), (Events{"bg", "prompt 220 447", text(16, 16, "High scores"),
                                                text(278, 240, "nobody")}));
}

TEST_F(FrameTest, TheTableListsItsEntriesUntilTheFirstEmptyOne) {
  for (PlayerRecord& r : high_scores) r = {};
  set_record(high_scores[0], "Ada", 999999);
  set_record(high_scores[1], "Bo", 4321);
  set_record(high_scores[2], "Cy", 7);
  set_record(high_scores[4], "after a gap", 5);  // never reached
  GameState = SHOW_HISTORY;
  RedrawFlag = 1;
  // Only the first entry gets the detail lines. The scores all end at x 624: 540 + 6 * 14, 568 + 4
  // * 14 and 610 + 14.
  EXPECT_EQ(
      frame(draw_waiting_screen),
      (Events{"bg", "prompt 220 447", text(16, 16, "High scores"), text(16, 51, " 1.\tAda"),
              text(540, 51, "999999"), text(76, 76, "blocks = 11"), text(76, 96, "cells = 22"),
              text(76, 116, "clusters = 3"), text(320, 96, "max chain = 2"),
              text(320, 116, "max cluster = 5"), text(16, 181, " 2.\tBo"), text(568, 181, "4321"),
              text(16, 206, " 3.\tCy"), text(610, 206, "7")}));
}

// ---- Game screen --------------------------------------------------------

class GameFrameTest : public FrameTest {
 protected:
  GameFrameTest() {
    // The first index is the column and the second the row. These cells cover the three tile
    // sheets: 0 plain, 1 marked, 2 due for removal.
    board[0][0] = 1;
    board[0][1] = 2 | CELL_MARKED;
    board[4][0] = 3 | CELL_REMOVE | CELL_MARKED;  // due: red wins
    board[18][11] = 6;
    level = 3;
    current_record.score = 1234;
    // 4530 frames are 75.5 seconds; the half second is dropped.
    current_record.time = 75 * 60 + 30;  // 01:15 at 60 frames a second
    // Column 7, height 10, with colour 4 in the lower cell and colour 6 in the one above.
    block = {7, 10, 4, 6};
    GameState = INPUT_LOOP;
  }
  // The full repaint up to and including the top bar: the window in bands,
  // the part above the board, each row of cells from the top with its
  // tiles, the part below, then the labels and numbers.
  static Events repaint() {
    Events e = {"rect 0 0 640 80", "rect 0 80 640 32", tile(18, 11, 6, 0)};
    // Row 11 is the band at y 80; these follow at y 112 to 432. Twelve bands of 32 with 80 lines
    // above and 16 below make up the 480 lines.
    for (int row = 10; row >= 0; --row) {
      e.push_back("rect 0 " + std::to_string(432 - 32 * row) + " 640 32");
      if (row == 1) e.push_back(tile(0, 1, 2, 1));
      if (row == 0) e.insert(e.end(), {tile(0, 0, 1, 0), tile(4, 0, 3, 2)});
    }
    e.insert(e.end(), {"rect 0 464 640 16", "time-label 16 16", "level-label 230 16",
                       "score-label 413 16", digits(321, 16, "3"), digits(504, 16, "001234")});
    return e;
  }
  static Events plus(Events a, const Events& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  }
};

TEST_F(GameFrameTest, PlayRepaintsFullyThenOnlyTheBlockAndTheTime) {
  // During play the lower tile comes from sheet 0 and the upper one from sheet 2.
  const Events block_now = {tile(7, 10, 4, 0), tile(7, 11, 6, 2)};
  RedrawFlag = 1;
  EXPECT_EQ(frame(draw_game_screen), plus(plus(repaint(), block_now), {digits(91, 16, "01:15")}));
  EXPECT_EQ(RedrawFlag, 0);
  EXPECT_EQ(last_block_column, 7);
  EXPECT_EQ(last_block_row, 10);

  // The block moved: the two cells it left are repainted first.
  block.column = 8;
  block.height = 9;
  // The erased cells are those in last_block_column and last_block_row, since block already holds
  // the new place. Erasing has to come first: the old and new cells can overlap, and a later erase
  // would wipe a new tile.
  EXPECT_EQ(frame(draw_game_screen), (Events{"cell 7 10", "cell 7 11", tile(8, 9, 4, 0),
                                             tile(8, 10, 6, 2), digits(91, 16, "01:15")}));
  // Standing still it is repainted in place; with either effect on the
  // time is laid on a fresh background.
  options |= OPT_TRANSLUCENCY;
  EXPECT_EQ(frame(draw_game_screen),
            (Events{"cell 8 9", "cell 8 10", tile(8, 9, 4, 0), tile(8, 10, 6, 2),
                    "rect 91 16 100 32", digits(91, 16, "01:15")}));
}

// The block and the time are drawn every frame, but only what changed on
// the surface is handed to the backend to put on the screen: nothing for a
// frame where both stand as the last one drew them, the block's cells when
// it moves or turns, the digits when the second changes, and everything
// again on a surface restored in between.
TEST_F(GameFrameTest, PlayFramesNoteOnlyWhatChangedOnTheSurface) {
  auto noted = [this] {
    clear_drawn_area();
    frame(draw_game_screen);
    const DrawnArea& a = drawn_area();
    std::vector<std::string> rects;
    if (a.whole) rects.push_back("whole");
    for (int i = 0; i < a.count; ++i) {
      const DrawnArea::Rect& r = a.rects[i];
      rects.push_back(std::to_string(r.x) + " " + std::to_string(r.y) + " " +
                      std::to_string(r.width) + "x" + std::to_string(r.height));
    }
    return rects;
  };
  using Rects = std::vector<std::string>;
  const Rects digits_noted = {"91 16 20x32", "111 16 20x32", "131 16 20x32", "151 16 20x32",
                              "171 16 20x32"};
  for (std::uint32_t fx : {0u, OPT_TRANSPARENCY | OPT_TRANSLUCENCY}) {
    SCOPED_TRACE(fx);
    options = OPT_BACKGROUND | fx;
    current_record.time = 75 * 60;  // the start of a second at 60 frames a second
    RedrawFlag = 1;
    EXPECT_FALSE(noted().empty());
    EXPECT_EQ(noted(), Rects{});
    Events redrawn = {"cell 7 10", "cell 7 11", tile(7, 10, 4, 0), tile(7, 11, 6, 2)};
    if (fx != 0) redrawn.push_back("rect 91 16 100 32");
    redrawn.push_back(digits(91, 16, "01:15"));
    EXPECT_EQ(frame(draw_game_screen), redrawn) << "drawn all the same";
    block.column = 8;
    EXPECT_EQ(noted(), (Rects{"272 112 32x32", "272 80 32x32"}));
    std::swap(block.lower, block.upper);
    EXPECT_EQ(noted(), (Rects{"272 112 32x32", "272 80 32x32"}));
    EXPECT_EQ(noted(), Rects{});
    current_record.time += 60;
    EXPECT_EQ(noted(), digits_noted);
    current_record.time += 59;  // within the same second
    EXPECT_EQ(noted(), Rects{});
    ++surface_restores;
    EXPECT_EQ(noted(), (Rects{"272 112 32x32", "272 80 32x32", digits_noted[0], digits_noted[1],
                              digits_noted[2], digits_noted[3], digits_noted[4]}));
    block.column = 7;
    std::swap(block.lower, block.upper);
  }
}

TEST_F(GameFrameTest, PausingHidesTheBlockAndLeavesOnlyTheTime) {
  frame(draw_game_screen);  // the block is on screen
  paused = 1;
  RedrawFlag = 1;
  options |= OPT_TRANSPARENCY;
  // The spaces around the word are drawn glyphs, ten cells of 14 pixels from x 250, centred on
  // 320. The time's background is 100 wide for five characters of 20.
  EXPECT_EQ(frame(draw_game_screen),
            plus(repaint(),
                 {text(250, 230, "  paused  "), "rect 91 16 100 32", digits(91, 16, "01:15")}));
  EXPECT_EQ(last_block_row, -1);
  EXPECT_EQ(frame(draw_game_screen), (Events{"rect 91 16 100 32", digits(91, 16, "01:15")}));
  // Unpaused, nothing is left to erase.
  paused = 0;
  EXPECT_EQ(frame(draw_game_screen), (Events{tile(7, 10, 4, 0), tile(7, 11, 6, 2),
                                             "rect 91 16 100 32", digits(91, 16, "01:15")}));
}

TEST_F(GameFrameTest, OtherPlayStatesRepaintWhatChangedWithoutTheBlock) {
  const Events time = {digits(91, 16, "01:15")};
  for (std::int32_t state : {GENERATE_BLOCK, CLEAR_SPECIAL, REMOVE_CLUSTER, MARK_CLUSTER}) {
    SCOPED_TRACE(state);
    GameState = state;
    // A leftover row from play must be forgotten without any cell being erased for it; the next
    // frame with a block would otherwise erase at that old place.
    last_block_row = 4;
    RedrawFlag = 1;
    EXPECT_EQ(frame(draw_game_screen), plus(repaint(), time));
    EXPECT_EQ(last_block_row, -1);
    // Nothing changed: only the time is drawn.
    last_block_row = 4;
    EXPECT_EQ(frame(draw_game_screen), time);
    EXPECT_EQ(last_block_row, -1);
    // A cell marked, one emptied, the score and the level up.
    board[0][0] |= CELL_MARKED;
    board[18][11] = CELL_EMPTY;
    current_record.score = 1240;
    level = 4;
    // RedrawFlag is 0 here, so the frame has to notice the changes itself. The marked cell is
    // erased and drawn from sheet 1, the emptied one only erased. The level's background is one
    // digit wide, 20 pixels, and the score's six, 120.
    EXPECT_EQ(frame(draw_game_screen),
              plus({"cell 0 0", tile(0, 0, 1, 1), "cell 18 11", "rect 321 16 20 32",
                    digits(321, 16, "4"), "rect 504 16 120 32", digits(504, 16, "001240")},
                   time));
    // Undone so that repaint(), which has the fixture's values built in, fits the next state too.
    board[0][0] = 1;
    board[18][11] = 6;
    current_record.score = 1234;
    level = 3;
  }
  // Another screen drawn in between: the next frame is whole again.
  frame(draw_waiting_screen);
  GameState = MARK_CLUSTER;
  EXPECT_EQ(frame(draw_game_screen), plus(repaint(), time));
  // So is one after an animation step, which moves the background.
  frame_counter = 8;
  EXPECT_EQ(frame(draw_game_screen), plus(plus({"step"}, repaint()), time));
}

TEST_F(GameFrameTest, GameOverShowsTheRedBlockAndAFacePerState) {
  const char* faces[4] = {"@_@", "O_o", "-_-", "X_X"};
  block = {9, 11, 2, 5};
  for (int k = 0; k < 4; ++k) {
    SCOPED_TRACE(k);
    GameState = GAME_OVER0 + k;
    // The step forces a whole repaint in each pass, without RedrawFlag being set.
    frame_counter = 8;
    // Both halves come from sheet 2. Row 12 lies one above the top board row, at y 432 - 12 * 32 =
    // 48. The box, the text and the face are all centred on x 320.
    EXPECT_EQ(frame(draw_game_screen),
              plus(plus({"step"}, repaint()),
                   {tile(9, 11, 2, 2), tile(9, 12, 5, 2), "rect 200 210 240 90",
                    text(250, 220, "Game over!"), text(299, 270, faces[k])}));
  }
}

// ---- Statistics and name entry ------------------------------------------

TEST_F(FrameTest, StatisticsShowTheGameAndNameEntryRepaintsItsLine) {
  set_record(current_record, "ZED", 1500);
  const Events table = {text(16, 16, "score"),
                        text(480, 16, "1500"),
                        text(16, 56, "blocks"),
                        text(480, 56, "11"),
                        text(16, 76, "cells cleared"),
                        text(480, 76, "22"),
                        text(16, 96, "clusters cleared"),
                        text(480, 96, "3"),
                        text(16, 136, "maximum chain"),
                        text(480, 136, "2"),
                        text(16, 156, "maximum cluster"),
                        text(480, 156, "5")};
  GameState = SHOW_STATS;
  RedrawFlag = 1;
  Events want = {"bg", text(400, 444, "press any key...")};
  want.insert(want.end(), table.begin(), table.end());
  EXPECT_EQ(frame(draw_stats_screen), want);
  // Once drawn, the statistics stay as they are, whereas name entry below erases and redraws its
  // line with RedrawFlag at 0.
  EXPECT_EQ(frame(draw_stats_screen), Events{});

  GameState = ENTER_NAME;
  RedrawFlag = 1;
  want = {"bg", text(16, 414, "Enter your name:"), text(16, 444, "ZED")};
  want.insert(want.end(), table.begin(), table.end());
  EXPECT_EQ(frame(draw_stats_screen), want);
  std::strcpy(current_record.name, "ZEDS");
  EXPECT_EQ(frame(draw_stats_screen), (Events{"rect 16 444 608 20", text(16, 444, "ZEDS")}));
}

// ---- Calibration overlay ------------------------------------------------

TEST_F(FrameTest, TheOverlayGrowsALineAStateAndNeverTicks) {
  exec_count = 12;
  desktop_width = 1280;
  desktop_height = 1024;
  pixel_format = PF_565;
  fps = 62;
  auto at = [](int y, const std::string& s) { return text(16, y, s); };
  const std::string credit = CREDIT_TEXT;
  // The newest line enters at y 444 and pushes the older ones up by 20. The credit keeps a blank
  // line below it: in state -98 exec is at 444 and the credit at 404.
  const struct {
    std::int32_t state;
    Events lines;
  } cases[] = {
      {-100, {}},
      {-99, {at(444, credit), at(424, VERSION_TEXT)}},
      {-98, {at(444, "exec = 12"), at(404, credit), at(384, VERSION_TEXT)}},
      {-97,
       {at(444, "Screen size = (1280, 1024)"), at(424, "exec = 12"), at(384, credit),
        at(364, VERSION_TEXT)}},
      {-96,
       {at(444, "Pixel format = 5:6:5 (16bit)"), at(424, "Screen size = (1280, 1024)"),
        at(404, "exec = 12"), at(364, credit), at(344, VERSION_TEXT)}},
      {-95,
       {at(444, "Expected FPS = 62"), at(424, "Pixel format = 5:6:5 (16bit)"),
        at(404, "Screen size = (1280, 1024)"), at(384, "exec = 12"), at(344, credit),
        at(324, VERSION_TEXT)}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.state);
    GameState = c.state;
    // 0 is a multiple of eight as well, yet no step event is expected.
    frame_counter = 0;
    RedrawFlag = 1;
    Events want = {"bg"};
    want.insert(want.end(), c.lines.begin(), c.lines.end());
    EXPECT_EQ(frame(draw_info_overlay), want);
    EXPECT_EQ(frame(draw_info_overlay), c.lines) << "the lines are drawn again on every frame";
  }
}

TEST_F(FrameTest, AFrameThatCannotLockEndsTheRun) {
  display_ready = 0;
  GameState = WAIT_START;
  // Calls render_frame() rather than frame(), because the failure shows in its return value.
  EXPECT_EQ(render_frame(), 0);
}

}  // namespace
}  // namespace murel
