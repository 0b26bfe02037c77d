// The board, the falling block and the state machine stepped once a frame.

#include <cstring>

#include "base/wrap.h"
#include "game/game.h"
#include "sound/sound.h"

namespace murel {

namespace {

// Flood-fill bookkeeping of one marking pass, rows 0 to 11 only.
bool visited[BOARD_COLUMNS][BOARD_ROWS];

// Caps the value that doubles with each removed cell in run_remove_cluster. Half of it is scored,
// so one removal gives at most 32000 times the chain multiplier.
constexpr std::uint32_t CHAIN_VALUE_MAX = 64000;

bool empty(Cell c) { return (c & CELL_EMPTY) != 0; }

// The terminal can set fps to any value of 2 or more, so the timer
// arithmetic may overflow; it wraps as 32-bit words instead.
std::int32_t fall_interval() { return wrap_add(wrap_mul(9 - level, fps / 10), 1); }

// At 60 fps this is 6 + 16 = 22 frames on level 1 and 6 on level 9.
std::int32_t removal_wait() { return wrap_add(fps / 10, wrap_mul(2, 9 - level)); }

void run_input_loop();
void run_remove_cluster();

void run_wait_or_history(std::int32_t next_state) {
  // The change comes on the call that finds the timer already at 0, so a timer of N holds the
  // state for N further calls and changes it on the next.
  if (state_timer > 0) {
    --state_timer;
    return;
  }
  state_timer = wrap_mul(6, fps);
  GameState = next_state;
  RedrawFlag = 1;
}

void run_generate_block() {
  RedrawFlag = 1;
  // A forced column takes no draw from the generator, so the draws after it shift by one; any
  // value out of range, such as -1, means a random column.
  if (forced_column >= 0 && forced_column < BOARD_COLUMNS) {
    block.column = forced_column;
  } else {
    block.column = next_random() % BOARD_COLUMNS;
  }
  block.height = BOARD_ROWS - 1;
  // Only the chosen column counts: a filled top cell there ends the game even if other columns
  // have room. The four game-over states are stepped alike.
  if (!empty(board[block.column][BOARD_ROWS - 1])) {
    state_timer = wrap_mul(3, fps);
    GameState = GAME_OVER0 + next_random() % 4;
    paused = 0;
    return;
  }
  block.upper = next_random() % 5 + 1;
  // A forced special skips the draw; otherwise one value in 100 gives a special.
  const bool special = force_special != 0 || next_random() % 100 == 0;
  if (special) {
    block.lower = static_cast<std::int32_t>(SPECIAL_COLOUR);
    play_special();
  } else {
    // Repeats until the two colours differ, so an ordinary block never starts as a pair.
    do {
      block.lower = next_random() % 5 + 1;
    } while (block.lower == block.upper);
  }
  chain_multiplier = 1;
  ++current_record.blocks;
  GameState = INPUT_LOOP;
  // At 60 fps the interval is 8 * 6 + 1 = 49 frames on level 1 and 1 on level 9. The call below
  // already counts this frame, so on level 9 the block drops a row at once if it can.
  drop_timer = fall_interval();
  run_input_loop();
}

void run_input_loop() {
  drop_timer = wrap_add(drop_timer, -1);
  if (drop_timer > 0) return;
  // Support is tested only when the timer runs out, so a block that has just come to rest stays in
  // INPUT_LOOP for one more interval before it lands.
  if (block.height > 0 && empty(board[block.column][block.height - 1])) {
    --block.height;
    drop_timer = fall_interval();
    return;
  }
  land_block();
}

void run_clear_special() {
  Cell target;
  // The block is already on the board, and block.height is still the row of its lower cell. A
  // special on top clears the colour below it in the block; a special at the bottom clears the
  // colour it landed on, or on the floor the colour of its own upper cell.
  if (block.upper == static_cast<std::int32_t>(SPECIAL_COLOUR)) {
    target = static_cast<Cell>(block.lower);
  } else if (block.height > 0) {
    target = board[block.column][block.height - 1] & CELL_COLOUR;
  } else {
    target = static_cast<Cell>(block.upper);
  }
  for (auto& column : board) {
    for (int row = 0; row < BOARD_ROWS; ++row) {
      Cell& c = column[row];
      if (empty(c)) continue;
      const Cell colour = c & CELL_COLOUR;
      if (colour == target || colour == SPECIAL_COLOUR) c |= CELL_REMOVE | CELL_MARKED;
    }
  }
  GameState = REMOVE_CLUSTER;
  state_timer = removal_wait();
  run_remove_cluster();
}

void run_remove_cluster() {
  state_timer = wrap_add(state_timer, -1);
  if (state_timer > 0) return;

  // n counts the removed cells and g doubles with them: 1, 2, 4 and so on, reaching the cap at the
  // 17th cell.
  std::uint32_t n = 0;
  std::uint32_t g = 0;
  for (auto& column : board) {
    int kept = 0;
    for (int row = 0; row < BOARD_ROWS; ++row) {
      const Cell c = column[row];
      if (c & CELL_REMOVE) {
        ++n;
        g = g == 0 ? 1 : (2 * g > CHAIN_VALUE_MAX ? CHAIN_VALUE_MAX : 2 * g);
      } else {
        // kept never passes row, so the column can be packed in place. Cells keep their flags as
        // they fall, which the next marking pass relies on.
        column[kept++] = c;
      }
    }
    for (int row = kept; row < BOARD_ROWS; ++row) column[row] = CELL_EMPTY;
  }

  PlayerRecord& r = current_record;
  r.cells += n;
  // 49 cells are still level 1, 50 give level 2, and 400 or more stay at level 9.
  const std::uint32_t new_level = r.cells / 50 + 1;
  level = new_level > 9 ? 9 : static_cast<std::int32_t>(new_level);

  // Five cells give g = 16, so 8 points times the multiplier; a single cell gives 1 / 2 = 0.
  r.score += (g / 2) * static_cast<std::uint32_t>(chain_multiplier);
  if (r.score > SCORE_MAX) r.score = SCORE_MAX;

  // The multiplier runs 1, 3, 5 within one block's chain, which makes the chain length 1, 2, 3.
  const auto chain = static_cast<std::uint32_t>(chain_multiplier / 2 + 1);
  if (chain > r.max_chain) r.max_chain = chain;
  if (n > r.max_cluster) r.max_cluster = n;
  if (n > 0) {
    ++r.clusters;
    play_clear();
  }
  chain_multiplier = wrap_add(chain_multiplier, 2);
  GameState = MARK_CLUSTER;
}

// Groups found in earlier passes still carry CELL_MARKED and become removable here, but they go
// only when a fresh group of two or more forms. If a marked pair A A is on the board and a new
// pair B B appears, the As are removed and the Bs stay marked; the next pass then looks for
// further groups among the fallen cells.
void run_mark_cluster() {
  std::memset(visited, 0, sizeof visited);
  for (auto& column : board) {
    for (int row = 0; row < BOARD_ROWS; ++row) {
      Cell& c = column[row];
      if (!empty(c) && (c & CELL_MARKED)) c |= CELL_REMOVE;
    }
  }

  bool trigger = false;
  for (int column = 0; column < BOARD_COLUMNS; ++column) {
    for (int row = 0; row < BOARD_ROWS; ++row) {
      Cell& c = board[column][row];
      if (empty(c) || visited[column][row] || (c & CELL_REMOVE)) continue;
      bool clean = true;
      const int count = mark_group(column, row, c & CELL_COLOUR, clean);
      // A lone cell is no group: the mark that mark_group has just set is taken back, or the next
      // pass would make the cell removable.
      if (count == 1) c &= ~CELL_MARKED;
      // A group that touches an already removable cell of its colour has only grown an old group,
      // and does not set off a removal.
      if (count >= 2 && clean) trigger = true;
    }
  }

  if (trigger) {
    state_timer = removal_wait();
    GameState = REMOVE_CLUSTER;
    return;
  }
  for (auto& column : board) {
    // Nothing was set off, so the removable flags are dropped while CELL_MARKED stays for the
    // passes after later landings.
    for (int row = 0; row < BOARD_ROWS; ++row) column[row] &= ~CELL_REMOVE;
  }
  GameState = GENERATE_BLOCK;
}

void run_game_over() {
  state_timer = wrap_add(state_timer, -1);
  if (state_timer > 0) return;
  const int place = high_score_place(current_record.score);
  if (place < 0) {
    GameState = SHOW_STATS;
  } else {
    copy_name(current_record.name, high_scores[place].name);
    GameState = ENTER_NAME;
  }
  RedrawFlag = 1;
  record_game_ended();
}

}  // namespace

const char* state_name(std::int32_t state) {
  static const char* const names[] = {
      "WAIT_START",     "SHOW_HISTORY", "GENERATE_BLOCK", "INPUT_LOOP", "CLEAR_SPECIAL",
      "REMOVE_CLUSTER", "MARK_CLUSTER", "GAME_OVER0",     "GAME_OVER1", "GAME_OVER2",
      "GAME_OVER3",     "ENTER_NAME",   "SHOW_STATS",     "SYS_STATE",
  };
  // The state is the index, so the names must stay in the order of the states.
  if (state >= WAIT_START && state <= SYS_STATE) return names[state];
  if (state >= CALIBRATION_START && state <= CALIBRATION_END) return "CALIBRATION";
  return "";
}

// Returns the size of the group joined to this cell by its sides, 0 if the cell does not belong.
// `clean` is only ever set to false, so the caller starts it as true; `visited` must have been
// cleared for the pass, as it is what ends the recursion.
int mark_group(int column, int row, Cell colour, bool& clean) {
  if (column < 0 || column >= BOARD_COLUMNS || row < 0 || row >= BOARD_ROWS) return 0;
  Cell& c = board[column][row];
  if (visited[column][row] || empty(c) || (c & CELL_COLOUR) != colour) return 0;
  if (c & CELL_REMOVE) clean = false;
  visited[column][row] = true;
  c |= CELL_MARKED;
  int count = 1;
  if (column >= 1) count += mark_group(column - 1, row, colour, clean);
  if (column <= BOARD_COLUMNS - 2) count += mark_group(column + 1, row, colour, clean);
  if (row >= 1) count += mark_group(column, row - 1, colour, clean);
  if (row <= BOARD_ROWS - 2) count += mark_group(column, row + 1, colour, clean);
  return count;
}

void land_block() {
  board[block.column][block.height] = static_cast<Cell>(block.lower);
  board[block.column][block.height + 1] = static_cast<Cell>(block.upper);
  const auto special = static_cast<std::int32_t>(SPECIAL_COLOUR);
  GameState = block.lower == special || block.upper == special ? CLEAR_SPECIAL : MARK_CLUSTER;
}

// Leaves the board as it is; new_game is what empties it.
void reset_to_wait_start() {
  clear_stats(current_record);
  level = 0;
  GameState = WAIT_START;
  state_timer = wrap_mul(6, fps);
  RedrawFlag = 1;
  forced_column = -1;
  force_special = 0;
  paused = 0;
  record_game_ended();
}

void reset_game() {
  if (GameState == SYS_STATE) {
    GameState = CALIBRATION_START;
    return;
  }
  reset_to_wait_start();
}

void new_game() {
  for (auto& column : board) {
    for (Cell& c : column) c = CELL_EMPTY;
  }
  clear_stats(current_record);
  std::memset(current_record.name, 0, sizeof current_record.name);
  std::memcpy(current_record.name, "anonymous", sizeof "anonymous");
  forced_column = -1;
  force_special = 0;
  level = 1;
  RedrawFlag = 1;
  GameState = GENERATE_BLOCK;
  paused = 0;
  record_game_started();
}

void game_step() {
  // A pause has no meaning during a calibration (the pause command clears
  // it there), but one left over from a game would stop the measurement
  // for good; calibration therefore drops it.
  if (GameState >= CALIBRATION_START && GameState <= CALIBRATION_END) paused = 0;
  if (paused) return;

  if (GameState >= SHOW_HISTORY && GameState <= MARK_CLUSTER) {
    // Frames are counted, not milliseconds. After a calibration at 60 fps max_frames is 360000,
    // and the count starts again from 0 there.
    std::uint32_t& time = current_record.time;
    ++time;
    if (time >= static_cast<std::uint32_t>(max_frames)) time = 0;
  }

  switch (GameState) {
    case WAIT_START: run_wait_or_history(SHOW_HISTORY); break;
    case SHOW_HISTORY: run_wait_or_history(WAIT_START); break;
    case GENERATE_BLOCK: run_generate_block(); break;
    case INPUT_LOOP: run_input_loop(); break;
    case CLEAR_SPECIAL: run_clear_special(); break;
    case REMOVE_CLUSTER: run_remove_cluster(); break;
    case MARK_CLUSTER: run_mark_cluster(); break;
    case GAME_OVER0:
    case GAME_OVER1:
    case GAME_OVER2:
    case GAME_OVER3: run_game_over(); break;
    case ENTER_NAME:
    case SHOW_STATS:
    case SYS_STATE: break;
    default:
      if (GameState >= CALIBRATION_START && GameState <= CALIBRATION_END) {
        calibration_step();
      } else {
        reset_to_wait_start();
      }
      break;
  }
}

}  // namespace murel
