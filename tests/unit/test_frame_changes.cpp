// In the states between blocks and at a game's end the game screen
// repaints only the cells and numbers that changed since the frame before.
// Every frame of a sequence through those states, play frames between
// them, must hold the pixels of the whole screen drawn in the plain order
// (background, top bar, tiles, block, time), in every pixel format and
// combination of transparency and translucency, over the desktop picture
// with the fractal's particles.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bg/bg.h"
#include "bgfx/bgfx.h"
#include "dd/dd.h"
#include "game/game.h"
#include "game_screen.h"
#include "gfx/gfx.h"
#include "main/main.h"
#include "platform/platform.h"
#include "sprite/sprite.h"
#include "term/term.h"
#include "windoze/windoze.h"

namespace murel {
namespace {

using testing::compose_in_order;

// Pixels that differ between two frames and lie outside what the frame
// composer noted as drawn.
int changed_outside(const DrawnArea& area, const std::vector<std::uint8_t>& before,
                    const std::vector<std::uint8_t>& after) {
  if (area.whole) return 0;
  int outside = 0;
  for (int y = 0; y < SCREEN_HEIGHT; ++y) {
    for (int x = 0; x < SCREEN_WIDTH; ++x) {
      const std::size_t at = static_cast<std::size_t>(y) * surface_pitch +
                             static_cast<std::size_t>(x) * bytes_per_pixel;
      if (std::memcmp(before.data() + at, after.data() + at, bytes_per_pixel) == 0) continue;
      bool inside = false;
      for (int i = 0; i < area.count && !inside; ++i) {
        const DrawnArea::Rect& r = area.rects[i];
        inside = x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height;
      }
      outside += !inside;
    }
  }
  return outside;
}

// The pixel in the middle of a cell.
std::uint8_t* middle_of(std::uint8_t* surface, int column, int row) {
  return surface + cell_offsets[column][row] + 16 * surface_pitch + 16 * bytes_per_pixel;
}

class FrameChanges : public testing::FormatEffectsTest {};

TEST_P(FrameChanges, RepaintingWhatChangedDrawsThePixelsOfAWholeRepaint) {
  seed_random(5);
  ASSERT_TRUE(start_display(OPT_BACKGROUND | OPT_ANIM_FRACTAL));
  for (int k = 0; k < 4; ++k) render_slots.step_animation();

  // Columns of different heights; column 15 keeps its cells throughout.
  for (int column = 0; column < BOARD_COLUMNS; ++column) {
    for (int row = 0; row < COLUMN_CELLS; ++row) {
      const int height = (column * 7) % 9;
      board[column][row] =
          row < height ? 1 + static_cast<Cell>((column + 2 * row) % 5) : CELL_EMPTY;
    }
  }
  level = 3;
  current_record.score = 420;
  current_record.time = 60 * 75;
  paused = 0;
  frame_counter = 1;  // no animation step: the background stands still

  const std::size_t size = static_cast<std::size_t>(surface_pitch) * SCREEN_HEIGHT;
  std::vector<std::uint8_t> frames(size, 0x3C), in_order(size, 0x3C);
  int step = 0;
  // One frame of the sequence; `kept` is a cell that must not be
  // repainted: a wrong pixel put in it beforehand stays.
  auto frame = [&](bool redraw, int kept_column = -1, int kept_row = -1) {
    SCOPED_TRACE(::testing::Message() << "frame " << step++ << ", state " << GameState);
    std::uint8_t* marker =
        kept_column >= 0 ? middle_of(frames.data(), kept_column, kept_row) : nullptr;
    std::uint8_t saved = 0;
    if (marker) {
      saved = *marker;
      *marker = static_cast<std::uint8_t>(~saved);
    }
    RedrawFlag = redraw ? 1 : 0;
    const std::vector<std::uint8_t> before = frames;
    clear_drawn_area();
    draw_game_screen(frames.data());
    EXPECT_EQ(changed_outside(drawn_area(), before, frames), 0) << "changed but not noted";
    if (marker) {
      EXPECT_EQ(*marker, static_cast<std::uint8_t>(~saved)) << "the kept cell was repainted";
      *marker = saved;
    }
    compose_in_order(in_order.data());
    EXPECT_TRUE(frames == in_order);
  };

  GameState = MARK_CLUSTER;
  frame(true);
  // A block falls in column 4 (whose cells end at row 1) and lands.
  GameState = INPUT_LOOP;
  block = {4, 11, 2, 6};
  frame(false);
  for (block.height = 10; block.height >= 1; --block.height) frame(false);
  block.height = 1;
  board[4][1] = 2;
  board[4][2] = 6;
  GameState = CLEAR_SPECIAL;
  frame(false, 15, 0);
  // Cells are marked and removed, the score and the level go up.
  GameState = REMOVE_CLUSTER;
  for (int column = 2; column < 8; ++column) board[column][0] |= CELL_MARKED | CELL_REMOVE;
  board[9][1] |= CELL_MARKED;
  frame(false, 15, 0);
  current_record.score = 98123;
  level = 4;
  ++current_record.time;
  frame(false, 15, 0);
  for (int column = 2; column < 8; ++column) {
    for (int row = 0; row + 1 < COLUMN_CELLS; ++row) board[column][row] = board[column][row + 1];
    board[column][COLUMN_CELLS - 1] = CELL_EMPTY;
  }
  GameState = MARK_CLUSTER;
  frame(false, 15, 0);
  // A block reaches the top row and lands there: its upper cell lies
  // above the board, where a whole repaint shows the background.
  GameState = INPUT_LOOP;
  block = {0, BOARD_ROWS - 1, 3, 1};
  frame(false);
  board[0][BOARD_ROWS - 1] = 3;
  board[0][BOARD_ROWS] = 1;
  GameState = MARK_CLUSTER;
  frame(false, 15, 0);
  board[0][BOARD_ROWS] = CELL_EMPTY;

  // A game's end: its first frame is a whole repaint, the next ones
  // leave the screen as it is, which is what a whole repaint draws.
  GameState = GAME_OVER2;
  block = {6, 11, 5, 2};
  RedrawFlag = 1;
  draw_game_screen(frames.data());
  std::vector<std::uint8_t> ended = frames;
  RedrawFlag = 0;
  clear_drawn_area();
  draw_game_screen(frames.data());
  EXPECT_TRUE(frames == ended);
  EXPECT_TRUE(drawn_area().empty()) << "nothing to present";
  RedrawFlag = 1;
  draw_game_screen(in_order.data());
  EXPECT_TRUE(in_order == ended);
}

INSTANTIATE_TEST_SUITE_P(EveryFormat, FrameChanges,
                         ::testing::ValuesIn(testing::every_format_and_effects()),
                         testing::format_effects_name);

}  // namespace
}  // namespace murel

namespace murel {
namespace {

// What the other screens note as drawn covers every pixel they change,
// and a frame that changes nothing notes nothing, so that nothing need be
// presented.
TEST(FrameChanges, EveryScreenNotesWhatItDraws) {
  const testing::FreshProgram program(PF_565);
  ASSERT_TRUE(program.ok()) << program.error();
  options = OPT_BACKGROUND | OPT_ANIM_FRACTAL | OPT_TRANSLUCENCY;
  ASSERT_TRUE(create_window() && init_display() && render_slots.convert_art());
  console_reset();
  frame_counter = 1;
  const std::size_t size = static_cast<std::size_t>(surface_pitch) * SCREEN_HEIGHT;
  std::vector<std::uint8_t> pixels(size, 0x3C);
  const struct {
    const char* what;
    std::int32_t state;
    bool redraw;
    void (*draw)(std::uint8_t*);
    bool changes;
  } frames[] = {
      {"title", WAIT_START, true, draw_waiting_screen, true},
      {"title, still", WAIT_START, false, draw_waiting_screen, false},
      {"high scores", SHOW_HISTORY, true, draw_waiting_screen, true},
      {"name entry", ENTER_NAME, true, draw_stats_screen, true},
      {"name typed", ENTER_NAME, false, draw_stats_screen, true},
      {"statistics", SHOW_STATS, true, draw_stats_screen, true},
      {"statistics, still", SHOW_STATS, false, draw_stats_screen, false},
      {"terminal", SYS_STATE, true, console_draw, true},
      {"terminal input", SYS_STATE, false, console_draw, true},
      {"calibration", -97, true, draw_info_overlay, true},
      {"calibration lines", -97, false, draw_info_overlay, true},
  };
  for (const auto& f : frames) {
    SCOPED_TRACE(f.what);
    GameState = f.state;
    RedrawFlag = f.redraw ? 1 : 0;
    if (f.state == ENTER_NAME && !f.redraw) std::memcpy(current_record.name, "ZED", 4);
    const std::vector<std::uint8_t> before = pixels;
    clear_drawn_area();
    f.draw(pixels.data());
    EXPECT_EQ(changed_outside(drawn_area(), before, pixels), 0);
    EXPECT_EQ(drawn_area().empty(), !f.changes);
    if (f.changes && !f.redraw) {
      EXPECT_FALSE(drawn_area().whole) << "only what changed";
    }
  }
}

}  // namespace
}  // namespace murel
