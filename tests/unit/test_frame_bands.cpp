// A full repaint of the game screen paints the window band by band, each
// band's tiles copied while it is fresh. The pixels must be those of the
// plain order: the whole background with its particles, then the tiles,
// the top bar and the time over it. Checked over the real drawing routines
// of the headless backend, the desktop picture and the fractal, in every
// pixel format and combination of transparency and translucency.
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
#include "windoze/windoze.h"

namespace murel {
namespace {

using testing::compose_in_order;

int particles_in_window() {
  int n = 0;
  for (int i = 0; i < PARTICLES; ++i) {
    n += particles.x[i] >= 0 && particles.x[i] < SCREEN_WIDTH && particles.y[i] >= 0 &&
         particles.y[i] < SCREEN_HEIGHT;
  }
  return n;
}

class FrameBands : public testing::FormatEffectsTest {};

TEST_P(FrameBands, AFullRepaintDrawsThePixelsOfThePlainOrder) {
  seed_random(3);
  ASSERT_TRUE(start_display(OPT_BACKGROUND | OPT_ANIM_FRACTAL));
  for (int k = 0; k < 4; ++k) render_slots.step_animation();
  ASSERT_GT(particles_in_window(), 1000);

  // Tiles of every colour on every sheet, a few empty cells between.
  for (int column = 0; column < BOARD_COLUMNS; ++column) {
    for (int row = 0; row < COLUMN_CELLS; ++row) {
      const int k = column * 5 + row * 3;
      const Cell flags = k % 4 == 1 ? CELL_MARKED : k % 4 == 2 ? CELL_REMOVE : 0;
      board[column][row] = row == BOARD_ROWS || k % 7 == 0 ? CELL_EMPTY : (1 + k % 6) | flags;
    }
  }
  level = 7;
  current_record.score = 98765;
  current_record.time = 60 * 754;
  GameState = GENERATE_BLOCK;
  paused = 0;
  frame_counter = 1;

  const std::size_t size = static_cast<std::size_t>(surface_pitch) * SCREEN_HEIGHT;
  std::vector<std::uint8_t> bands(size, 0x3C), in_order(size, 0x3C), background(size, 0x3C);
  // Twice: the first repaint after the field moved, and one from the
  // index it left.
  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass);
    RedrawFlag = 1;
    draw_game_screen(bands.data());
    compose_in_order(in_order.data());
    ASSERT_TRUE(bands == in_order);
  }
  render_slots.draw_background(background.data());
  EXPECT_FALSE(in_order == background) << "the board and the top bar are drawn";
}

INSTANTIATE_TEST_SUITE_P(EveryFormat, FrameBands,
                         ::testing::ValuesIn(testing::every_format_and_effects()),
                         testing::format_effects_name);

}  // namespace
}  // namespace murel
