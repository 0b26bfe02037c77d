#include <cstdio>
#include <cstring>

#include "base/state.h"
#include "base/texts.h"
#include "bg/bg.h"
#include "dd/dd.h"
#include "game/game.h"
#include "gfx/gfx.h"
#include "sprite/sprite.h"
#include "term/term.h"

namespace murel {

#define GFX_STATE(X)                       \
  X(std::int32_t, last_block_column, {-1}) \
  X(std::int32_t, last_block_row, {-1})
GFX_STATE(MUREL_DEFINE_STATE)

void reset_gfx_state() { GFX_STATE(MUREL_RESET_STATE) }

namespace {

void animation_tick() {
  if (frame_counter % 8 == 0) render_slots.step_animation();
}

// Text right-aligned so that it ends at x = 623.
void draw_score_right(std::uint8_t* surface, int y, std::uint32_t score) {
  char text[16];
  const int n = std::snprintf(text, sizeof text, "%d", static_cast<int>(score));
  draw_text(surface, 624 - 14 * n, y, text);
}

void draw_high_scores(std::uint8_t* surface) {
  char line[64];
  draw_text(surface, 16, 16, "High scores");
  const PlayerRecord& best = high_scores[0];
  if (best.score == 0) {
    draw_text(surface, 278, 240, "nobody");
    return;
  }
  std::snprintf(line, sizeof line, " 1.\t%.31s", best.name);
  draw_text(surface, 16, 51, line);
  draw_score_right(surface, 51, best.score);
  const struct {
    int x, y;
    const char* format;
    std::uint32_t value;
  } stats[] = {{76, 76, "blocks = %d", best.blocks},
               {76, 96, "cells = %d", best.cells},
               {76, 116, "clusters = %d", best.clusters},
               {320, 96, "max chain = %d", best.max_chain},
               {320, 116, "max cluster = %d", best.max_cluster}};
  for (const auto& s : stats) {
    std::snprintf(line, sizeof line, s.format, static_cast<int>(s.value));
    draw_text(surface, s.x, s.y, line);
  }
  for (int rank = 2; rank <= HIGH_SCORES; ++rank) {
    const PlayerRecord& r = high_scores[rank - 1];
    if (r.score == 0) break;
    const int y = 181 + 25 * (rank - 2);
    std::snprintf(line, sizeof line, "%2d.\t%.31s", rank, r.name);
    draw_text(surface, 16, y, line);
    draw_score_right(surface, y, r.score);
  }
}

void draw_current_name(std::uint8_t* surface) {
  char name[NAME_SIZE];
  std::snprintf(name, sizeof name, "%.31s", current_record.name);
  draw_text(surface, 16, 444, name);
}

int sheet_of(Cell cell) {
  if (cell & CELL_REMOVE) return 2;
  if (cell & CELL_MARKED) return 1;
  return 0;
}

// The background of the whole window and the board's tiles, one band of
// the window at a time: each row of cells gets its tiles while its band is
// still in the cache, where painting the whole surface first would have
// the tiles read it back from memory. Nothing drawn in one band reaches
// into another, so the pixels are those of the background painted whole
// and the tiles copied over it.
void draw_board_bands(std::uint8_t* surface) {
  constexpr int top = cell_top(BOARD_ROWS - 1), bottom = cell_top(0) + CELL_SIZE;
  render_slots.draw_background_rect(surface, 0, 0, SCREEN_WIDTH, top);
  for (int row = BOARD_ROWS - 1; row >= 0; --row) {
    render_slots.draw_background_rect(surface, 0, cell_top(row), SCREEN_WIDTH, CELL_SIZE);
    for (int column = 0; column < BOARD_COLUMNS; ++column) {
      const Cell cell = board[column][row];
      if (cell & CELL_EMPTY) continue;
      draw_tile(surface, column, row, static_cast<int>(cell & CELL_COLOUR), sheet_of(cell));
    }
  }
  render_slots.draw_background_rect(surface, 0, bottom, SCREEN_WIDTH, SCREEN_HEIGHT - bottom);
}

}  // namespace

void draw_waiting_screen(std::uint8_t* surface) {
  animation_tick();
  if (!RedrawFlag) return;
  render_slots.draw_background(surface);
  draw_start_prompt(surface);
  if (GameState == SHOW_HISTORY) {
    draw_high_scores(surface);
  } else {
    draw_title(surface);
  }
  RedrawFlag = 0;
}

void draw_stats_screen(std::uint8_t* surface) {
  animation_tick();
  if (!RedrawFlag) {
    if (GameState == ENTER_NAME) {
      render_slots.draw_background_rect(surface, 16, 444, 608, 20);
      draw_current_name(surface);
    }
    return;
  }
  render_slots.draw_background(surface);
  if (GameState == SHOW_STATS) {
    draw_text(surface, 400, 444, "press any key...");
  } else {
    draw_text(surface, 16, 414, "Enter your name:");
    draw_current_name(surface);
  }
  const PlayerRecord& r = current_record;
  const struct {
    int y;
    const char* label;
    std::uint32_t value;
  } rows[] = {{16, "score", r.score},
              {56, "blocks", r.blocks},
              {76, "cells cleared", r.cells},
              {96, "clusters cleared", r.clusters},
              {136, "maximum chain", r.max_chain},
              {156, "maximum cluster", r.max_cluster}};
  char value[16];
  for (const auto& row : rows) {
    draw_text(surface, 16, row.y, row.label);
    std::snprintf(value, sizeof value, "%d", static_cast<int>(row.value));
    draw_text(surface, 480, row.y, value);
  }
  RedrawFlag = 0;
}

void draw_game_screen(std::uint8_t* surface) {
  animation_tick();
  const bool game_over = GameState >= GAME_OVER0 && GameState <= GAME_OVER3;
  if (RedrawFlag || GameState != INPUT_LOOP) {
    last_block_row = -1;
    draw_board_bands(surface);
    draw_time_label(surface);
    draw_level_label(surface);
    draw_score_label(surface);
    draw_number(surface, 321, 16, level, 1);
    draw_number(surface, 504, 16, static_cast<int>(current_record.score), 6);
    if (game_over) {
      draw_tile(surface, block.column, block.height, block.lower, 2);
      draw_tile(surface, block.column, block.height + 1, block.upper, 2);
      render_slots.draw_background_rect(surface, 200, 210, 240, 90);
      draw_text(surface, 250, 220, "Game over!");
      static const char* const faces[4] = {"@_@", "O_o", "-_-", "X_X"};
      draw_text(surface, 299, 270, faces[GameState - GAME_OVER0]);
    }
    if (paused) draw_text(surface, 250, 230, "  paused  ");
    RedrawFlag = 0;
    if (game_over) return;
  }
  if (GameState == INPUT_LOOP && !paused) {
    if (last_block_row >= 0) {
      render_slots.draw_background_cell(surface, last_block_column, last_block_row);
      render_slots.draw_background_cell(surface, last_block_column, last_block_row + 1);
    }
    last_block_column = block.column;
    last_block_row = block.height;
    draw_tile(surface, block.column, block.height, block.lower, block.lower == 6 ? 2 : 0);
    draw_tile(surface, block.column, block.height + 1, block.upper, block.upper == 6 ? 2 : 0);
  }
  if (options & (OPT_TRANSPARENCY | OPT_TRANSLUCENCY)) {
    render_slots.draw_background_rect(surface, 91, 16, 100, 32);
  }
  draw_time(surface);
  RedrawFlag = 0;
}

void draw_info_overlay(std::uint8_t* surface) {
  if (RedrawFlag) {
    render_slots.draw_background(surface);
    RedrawFlag = 0;
  }
  if (GameState < -99 || GameState > -95) return;
  char exec[32], screen[48], format[48], expected[32];
  std::snprintf(exec, sizeof exec, "exec = %i", exec_count);
  std::snprintf(screen, sizeof screen, "Screen size = (%d, %d)", desktop_width, desktop_height);
  std::snprintf(format, sizeof format, "Pixel format = %s", pixel_format_name(pixel_format));
  std::snprintf(expected, sizeof expected, "Expected FPS = %d", fps);
  // Lines from the bottom (y = 444) up; the newest line is at the bottom.
  // The empty line between exec and the credit comes with exec.
  const char* const lines[] = {expected, format, screen, exec, nullptr, CREDIT_TEXT, VERSION_TEXT};
  const int count = GameState == -99 ? 2 : GameState + 102;
  for (int i = 0; i < count; ++i) {
    const char* line = lines[7 - count + i];
    if (line != nullptr) draw_text(surface, 16, 444 - 20 * i, line);
  }
}

int render_frame() {
  FrameSurface surface;
  if (!lock_surface(surface)) return 0;
  std::uint8_t* pixels = surface.pixels;
  if (GameState == WAIT_START || GameState == SHOW_HISTORY) {
    draw_waiting_screen(pixels);
  } else if (GameState >= GENERATE_BLOCK && GameState <= GAME_OVER3) {
    draw_game_screen(pixels);
  } else if (GameState == ENTER_NAME || GameState == SHOW_STATS) {
    draw_stats_screen(pixels);
  } else if (GameState == SYS_STATE) {
    console_draw(pixels);
  } else {
    draw_info_overlay(pixels);
  }
  if (!unlock_surface()) return 0;
  return present_frame();
}

}  // namespace murel
