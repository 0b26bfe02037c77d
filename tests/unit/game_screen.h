// Shared by the tests that compare the frame composer's pixels with a plain
// model: a fresh program over a headless backend of one pixel format, and
// the game screen drawn in its plain order.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "dd/dd.h"
#include "game/game.h"
#include "main/main.h"
#include "platform/platform.h"
#include "sprite/sprite.h"

namespace murel::testing {

// A headless backend of `format`, made the program's platform, with every
// module at its start values; null (and `error` says why) when it cannot
// be made.
inline std::unique_ptr<Platform> fresh_program(int format, std::string& error) {
  BackendOptions cmd;
  cmd.pixel_format = format;
  std::unique_ptr<Platform> platform = make_headless_platform(cmd, error);
  if (!platform) return nullptr;
  g_platform = platform.get();
  reset_program_state();
  return platform;
}

inline int sheet_of(Cell cell) { return cell & CELL_REMOVE ? 2 : cell & CELL_MARKED ? 1 : 0; }

// The game screen in the plain order: background, labels and numbers,
// every tile, the falling block in play, then the play time.
inline void compose_in_order(std::uint8_t* surface) {
  render_slots.draw_background(surface);
  draw_time_label(surface);
  draw_level_label(surface);
  draw_score_label(surface);
  draw_number(surface, 321, 16, level, 1);
  draw_number(surface, 504, 16, static_cast<int>(current_record.score), 6);
  for (int column = 0; column < BOARD_COLUMNS; ++column) {
    for (int row = 0; row < BOARD_ROWS; ++row) {
      const Cell cell = board[column][row];
      if (cell & CELL_EMPTY) continue;
      draw_tile(surface, column, row, static_cast<int>(cell & CELL_COLOUR), sheet_of(cell));
    }
  }
  if (GameState == INPUT_LOOP) {
    draw_tile(surface, block.column, block.height, block.lower, block.lower == 6 ? 2 : 0);
    draw_tile(surface, block.column, block.height + 1, block.upper, block.upper == 6 ? 2 : 0);
  }
  if (options & (OPT_TRANSPARENCY | OPT_TRANSLUCENCY)) {
    render_slots.draw_background_rect(surface, 91, 16, 100, 32);
  }
  draw_time(surface);
}

}  // namespace murel::testing
