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

namespace {
void forget_shown_board();
}  // namespace

void reset_gfx_state() {
  GFX_STATE(MUREL_RESET_STATE)
  forget_shown_board();
}

namespace {

// A step moves the background under everything that is shown.
void animation_tick() {
  if (frame_counter % 8 == 0) {
    render_slots.step_animation();
    forget_shown_board();
  }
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
//
// With opaque art the band's picture is painted only between the tiles,
// its particles over all of it, and the tiles copied over theirs. With
// keyed or blended art a band of many tiles is drawn in one pass that
// reads the picture and the particles' marks under every cell
// (draw_band_in_one_pass), so that each of its pixels is written once.
bool tile_covers(Cell cell) {
  const Cell colour = cell & CELL_COLOUR;
  return !(cell & CELL_EMPTY) && colour >= 1 && colour <= 6 &&
         art.buffer[ART_TILES0 + sheet_of(cell)] != nullptr;
}

void draw_band_under_opaque_tiles(std::uint8_t* surface, int row) {
  const int y = cell_top(row);
  int from = 0;
  for (int column = 0; column < BOARD_COLUMNS; ++column) {
    if (!tile_covers(board[column][row])) continue;
    if (cell_left(column) > from) {
      render_slots.draw_background_plain(surface, from, y, cell_left(column) - from, CELL_SIZE);
    }
    from = cell_left(column) + CELL_SIZE;
  }
  render_slots.draw_background_plain(surface, from, y, SCREEN_WIDTH - from, CELL_SIZE);
  if (options & OPT_ANIM_MASK) {
    render_slots.draw_particles_rect(surface, 0, y, SCREEN_WIDTH, CELL_SIZE);
  }
}

// Where most cells have no tile, painting the band whole and copying the
// few tiles over it costs less than the cells one by one (the scripted
// game's frames, whose boards are partly filled, show it).
constexpr int kOnePassTiles = 12;

// The whole band in one pass: the tiles over the picture and the particles
// under them, the picture and its particles in the cells without a tile
// and on the edges on either side. False, with nothing drawn, where the
// background under the band is not one block of memory (a window partly
// off the desktop picture), or the band has fewer than kOnePassTiles tiles.
bool draw_band_in_one_pass(std::uint8_t* surface, int row) {
  const int y = cell_top(row);
  std::ptrdiff_t pitch = 0;
  const std::uint8_t* under = render_slots.background_under(0, y, SCREEN_WIDTH, CELL_SIZE, pitch);
  if (under == nullptr) return false;
  static_assert(cell_left(0) % 8 == 0, "the tiles' marks start on a byte");
  int colours[BOARD_COLUMNS], sheets[BOARD_COLUMNS];
  int tiles = 0;
  for (int column = 0; column < BOARD_COLUMNS; ++column) {
    const Cell cell = board[column][row];
    const bool covers = tile_covers(cell);
    colours[column] = covers ? static_cast<int>(cell & CELL_COLOUR) : 0;
    sheets[column] = sheet_of(cell);
    tiles += covers;
  }
  if (tiles < kOnePassTiles) return false;
  BandMarks band;
  if (options & OPT_ANIM_MASK) render_slots.mark_particles(y, band);
  const TileUnder tiles_under{under,           pitch,       band.marks, BandMarks::STRIDE,
                              band.colour_row, cell_left(0)};
  // The copy is there whenever the art is complete, as one_pass asks.
  (void)draw_tiles_over(surface, row, colours, sheets, tiles_under);
  return true;
}

void draw_board_bands(std::uint8_t* surface) {
  constexpr int top = cell_top(BOARD_ROWS - 1), bottom = cell_top(0) + CELL_SIZE;
  const bool by_cells = art.complete && render_slots.draw_background_plain != nullptr &&
                        render_slots.draw_particles_rect != nullptr;
  const bool opaque_tiles = by_cells && !(options & (OPT_TRANSPARENCY | OPT_TRANSLUCENCY));
  const bool one_pass = by_cells && !opaque_tiles && render_slots.tiles_over != nullptr &&
                        render_slots.background_under != nullptr &&
                        render_slots.mark_particles != nullptr;
  render_slots.draw_background_rect(surface, 0, 0, SCREEN_WIDTH, top);
  for (int row = BOARD_ROWS - 1; row >= 0; --row) {
    if (one_pass && draw_band_in_one_pass(surface, row)) continue;
    if (opaque_tiles) {
      draw_band_under_opaque_tiles(surface, row);
    } else {
      render_slots.draw_background_rect(surface, 0, cell_top(row), SCREEN_WIDTH, CELL_SIZE);
    }
    for (int column = 0; column < BOARD_COLUMNS; ++column) {
      const Cell cell = board[column][row];
      if (cell & CELL_EMPTY) continue;
      draw_tile(surface, column, row, static_cast<int>(cell & CELL_COLOUR), sheet_of(cell));
    }
  }
  render_slots.draw_background_rect(surface, 0, bottom, SCREEN_WIDTH, SCREEN_HEIGHT - bottom);
}

// What the game screen's last full or partial repaint left on the surface,
// with the play frames' block cells folded in: enough to repaint, in the
// states that show the whole board, only what has changed since. Any other
// screen, a redraw request, another surface, other options or a restored
// surface make it stale, and the next frame repaints everything.
struct ShownBoard {
  bool valid = false;
  const std::uint8_t* surface = nullptr;
  std::uint32_t options = 0;
  std::int32_t pixel_format = -1;
  std::uint32_t restores = 0;
  std::int32_t level = 0;
  std::uint32_t score = 0;
  std::int32_t state = 0;  // a game's end shows its own box and face
  FallingBlock block{};    // drawn over the board at a game's end
  std::int32_t paused = 0;
  // The tile in each cell, as tile_key gives it.
  std::uint8_t tiles[BOARD_COLUMNS][COLUMN_CELLS] = {};
  // What the play frames drew over it since: the falling block (where
  // last_block_column and last_block_row say, in these colours) and the
  // time, as its second. A frame that draws them again as they are
  // leaves them out of what the window puts.
  FallingBlock play_block{};
  bool time_drawn = false;
  std::uint32_t time_second = 0;
};
ShownBoard shown;

void forget_shown_board() { shown = ShownBoard{}; }

constexpr std::uint8_t NO_TILE = 0;

// The tile a full repaint draws for a cell: colour and sheet, or none.
std::uint8_t tile_key(Cell cell) {
  const Cell colour = cell & CELL_COLOUR;
  if ((cell & CELL_EMPTY) || colour < 1 || colour > 6) return NO_TILE;
  return static_cast<std::uint8_t>(colour | sheet_of(cell) << 4);
}
std::uint8_t tile_key(int colour, int sheet) {
  return colour < 1 || colour > 6 ? NO_TILE : static_cast<std::uint8_t>(colour | sheet << 4);
}

// A play frame's change of one cell.
void note_shown(int column, int row, std::uint8_t key) {
  if (column >= 0 && column < BOARD_COLUMNS && row >= 0 && row < COLUMN_CELLS) {
    shown.tiles[column][row] = key;
  }
}

void note_full_repaint(const std::uint8_t* surface) {
  shown.valid = true;
  shown.surface = surface;
  shown.options = options;
  shown.pixel_format = pixel_format;
  shown.restores = surface_restores;
  shown.level = level;
  shown.score = current_record.score;
  shown.state = GameState;
  shown.block = block;
  shown.paused = paused;
  shown.time_drawn = false;
  for (int column = 0; column < BOARD_COLUMNS; ++column) {
    for (int row = 0; row < COLUMN_CELLS; ++row) {
      shown.tiles[column][row] = row < BOARD_ROWS ? tile_key(board[column][row]) : NO_TILE;
    }
  }
}

bool is_game_over(std::int32_t state) { return state >= GAME_OVER0 && state <= GAME_OVER3; }

bool same_block(const FallingBlock& a, const FallingBlock& b) {
  return a.column == b.column && a.height == b.height && a.lower == b.lower && a.upper == b.upper;
}

std::uint8_t key_now(int column, int row) {
  return row < BOARD_ROWS ? tile_key(board[column][row]) : NO_TILE;
}

// Repaints the cells and numbers that differ from what is shown, giving
// the pixels of a full repaint of a state between blocks or of a game's
// end; false (nothing drawn) when that cannot be done so, and a full
// repaint is due. A game's end draws its box over the board, so there
// nothing may have changed.
bool repaint_changes(std::uint8_t* surface) {
  const bool game_over = is_game_over(GameState);
  if (!shown.valid || RedrawFlag || paused || shown.paused || shown.surface != surface ||
      shown.options != options || shown.pixel_format != pixel_format ||
      shown.restores != surface_restores || is_game_over(shown.state) != game_over) {
    return false;
  }
  if (game_over) {
    if (shown.state != GameState || !same_block(shown.block, block) || shown.level != level ||
        shown.score != current_record.score) {
      return false;
    }
    for (int column = 0; column < BOARD_COLUMNS; ++column) {
      for (int row = 0; row < COLUMN_CELLS; ++row) {
        if (key_now(column, row) != shown.tiles[column][row]) return false;
      }
    }
    return true;
  }
  for (int column = 0; column < BOARD_COLUMNS; ++column) {
    for (int row = 0; row < COLUMN_CELLS; ++row) {
      const std::uint8_t key = key_now(column, row);
      if (key == shown.tiles[column][row]) continue;
      render_slots.draw_background_cell(surface, column, row);
      if (key != NO_TILE) draw_tile(surface, column, row, key & 15, key >> 4);
      shown.tiles[column][row] = key;
    }
  }
  if (level != shown.level) {
    render_slots.draw_background_rect(surface, 321, 16, 20, 32);
    draw_number(surface, 321, 16, level, 1);
    shown.level = level;
  }
  if (current_record.score != shown.score) {
    render_slots.draw_background_rect(surface, 504, 16, 120, 32);
    draw_number(surface, 504, 16, static_cast<int>(current_record.score), 6);
    shown.score = current_record.score;
  }
  shown.state = GameState;
  return true;
}

// Whether the surface still shows what the last frames drew on it: no
// other screen, option, format or surface since the last full repaint.
bool shown_still(const std::uint8_t* surface) {
  return shown.valid && shown.surface == surface && shown.options == options &&
         shown.pixel_format == pixel_format && shown.restores == surface_restores;
}

// The second the time shows: draw_time's text changes with it.
std::uint32_t time_second() {
  return current_record.time / (fps > 0 ? static_cast<std::uint32_t>(fps) : 1);
}

}  // namespace

void draw_waiting_screen(std::uint8_t* surface) {
  shown.valid = false;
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
  shown.valid = false;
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
  const bool game_over = is_game_over(GameState);
  // The states between blocks show the whole board, which changes in a
  // few cells at most from one frame to the next; a game's end shows its
  // box over it and stays as it is.
  if (GameState != INPUT_LOOP && repaint_changes(surface)) {
    last_block_row = -1;
    if (game_over) return;
  } else if (RedrawFlag || GameState != INPUT_LOOP) {
    last_block_row = -1;
    draw_board_bands(surface);
    note_full_repaint(surface);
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
  // The block and the time are drawn every frame; where the surface
  // already shows them so, the backend is not asked to put them again.
  const bool still = shown_still(surface);
  if (GameState == INPUT_LOOP && !paused) {
    const SameAsShown unchanged(still && last_block_row >= 0 && last_block_column == block.column &&
                                last_block_row == block.height &&
                                same_block(shown.play_block, block));
    if (last_block_row >= 0) {
      render_slots.draw_background_cell(surface, last_block_column, last_block_row);
      render_slots.draw_background_cell(surface, last_block_column, last_block_row + 1);
      note_shown(last_block_column, last_block_row, NO_TILE);
      note_shown(last_block_column, last_block_row + 1, NO_TILE);
    }
    last_block_column = block.column;
    last_block_row = block.height;
    const int lower_sheet = block.lower == 6 ? 2 : 0, upper_sheet = block.upper == 6 ? 2 : 0;
    draw_tile(surface, block.column, block.height, block.lower, lower_sheet);
    draw_tile(surface, block.column, block.height + 1, block.upper, upper_sheet);
    note_shown(block.column, block.height, tile_key(block.lower, lower_sheet));
    note_shown(block.column, block.height + 1, tile_key(block.upper, upper_sheet));
    shown.play_block = block;
  }
  {
    const std::uint32_t second = time_second();
    const SameAsShown unchanged(still && shown.time_drawn && shown.time_second == second);
    if (options & (OPT_TRANSPARENCY | OPT_TRANSLUCENCY)) {
      render_slots.draw_background_rect(surface, 91, 16, 100, 32);
    }
    draw_time(surface);
    shown.time_drawn = true;
    shown.time_second = second;
  }
  RedrawFlag = 0;
}

void draw_info_overlay(std::uint8_t* surface) {
  shown.valid = false;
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
    shown.valid = false;
    console_draw(pixels);
  } else {
    draw_info_overlay(pixels);
  }
  if (!unlock_surface()) return 0;
  return present_frame();
}

}  // namespace murel
