// Key presses, the four block moves and the joystick.

#include "base/keys.h"
#include "game/game.h"
#include "input/input.h"
#include "platform/platform.h"
#include "sound/sound.h"

namespace murel {

namespace {

// The board is indexed by column first. Callers check the edge before asking, so the indices stay
// on the board.
bool empty(int column, int row) { return (board[column][row] & CELL_EMPTY) != 0; }

// The play time the hold starts are measured in; it may exceed the int
// range only if someone edits it, and then merely reads as negative.
std::int32_t play_time() { return static_cast<std::int32_t>(current_record.time); }

// -1 means that a direction is not held; otherwise the value is the play time at which the hold
// began.
void clear_holds() { hold_left = hold_right = hold_up = hold_down = -1; }

// True when the stick has been held past the repeat delay since `start`.
bool repeat_due(std::int32_t start) {
  // The unsigned subtraction keeps the difference defined even when the time has wrapped. At 60
  // fps a difference of 20 is not yet due and 21 is.
  const auto held = static_cast<std::int32_t>(static_cast<std::uint32_t>(play_time()) -
                                              static_cast<std::uint32_t>(start));
  return held > fps / 3;
}

void unpause() {
  paused = 0;
  RedrawFlag = 1;
}

}  // namespace

// The block covers two cells, at height and height + 1, and both must be free in the next column.
// A move stopped by a filled cell still plays the blip; one stopped by the board's edge is silent.
void move_left() {
  if (GameState != INPUT_LOOP || block.column < 1) return;
  if (empty(block.column - 1, block.height) && empty(block.column - 1, block.height + 1)) {
    --block.column;
  }
  play_blip();
}

void move_right() {
  if (GameState != INPUT_LOOP || block.column > BOARD_COLUMNS - 2) return;
  if (empty(block.column + 1, block.height) && empty(block.column + 1, block.height + 1)) {
    ++block.column;
  }
  play_blip();
}

void swap_block() {
  if (GameState != INPUT_LOOP) return;
  const std::int32_t lower = block.lower;
  block.lower = block.upper;
  block.upper = lower;
  play_blip();
}

// Height counts up from the floor, so only the cell under the lower half needs testing. The block
// must be at its final height before land_block runs.
void drop_block() {
  if (GameState != INPUT_LOOP) return;
  while (block.height > 0 && empty(block.column, block.height - 1)) --block.height;
  land_block();
  drop_timer = 0;
}

void handle_key_down(std::uint32_t key) {
  if (key == VK_ESCAPE || key == VK_APPS) {
    show_popup_menu();
    return;
  }
  if (key == VK_SHIFT || key == VK_CONTROL) {
    shift_down = 1;
    return;
  }
  // F12 is acted on when it is released, in handle_key_up, so its press must not start a game.
  if (key == VK_F12) return;

  if (GameState == WAIT_START) {
    // Releasing Q closes the window in this state, so pressing it must not start a game first.
    if (key != VK_Q) new_game();
    return;
  }
  if (GameState == SHOW_HISTORY || GameState == SHOW_STATS) {
    if (key != VK_Q) {
      GameState = WAIT_START;
      state_timer = static_cast<std::int32_t>(5u * static_cast<std::uint32_t>(fps));
      RedrawFlag = 1;
    }
    return;
  }
  // This range test relies on the numeric order of the GameState values.
  if (GameState < GENERATE_BLOCK || GameState > MARK_CLUSTER) return;

  switch (key) {
    case VK_PAUSE:
    case VK_P:
      paused = !paused;
      RedrawFlag = 1;
      break;
    case VK_LEFT:
      // While paused, an arrow key only ends the pause: it moves nothing and starts no hold.
      if (paused) {
        unpause();
      } else {
        hold_left = play_time();
        move_left();
      }
      break;
    case VK_UP:
      if (paused) {
        unpause();
      } else {
        swap_block();
      }
      break;
    case VK_RIGHT:
      if (paused) {
        unpause();
      } else {
        hold_right = play_time();
        move_right();
      }
      break;
    case VK_DOWN:
      if (paused) {
        unpause();
      } else {
        drop_block();
      }
      break;
    default:
      if (key == VK_0) {
        force_special = 1;
      } else if (key > VK_0 && key <= VK_9) {
        // Keys 1 to 9 give the odd columns 1 to 17, for example 5 gives 9; releasing the key puts
        // back -1.
        forced_column = 2 * static_cast<std::int32_t>(key - VK_0) - 1;
      }
      break;
  }
}

void handle_joystick_move(int x, int y) {
  if (GameState < 0) return;
  const std::int32_t now = play_time();

  // Positions 13 to 19 count as centred. The first report past a threshold moves at once; later
  // ones wait for the repeat delay and then move on every report, as the start time is not
  // renewed.
  if (x <= 12) {
    if (hold_left < 0) {
      hold_left = now;
      hold_right = -1;
      move_left();
    } else if (repeat_due(hold_left)) {
      move_left();
    }
  } else if (x >= 20) {
    if (hold_right < 0) {
      hold_right = now;
      hold_left = -1;
      move_right();
    } else if (repeat_due(hold_right)) {
      move_right();
    }
  } else {
    hold_left = hold_right = -1;
  }

  if (y <= 12) {
    if (hold_up < 0) {
      hold_up = now;
      swap_block();
    } else if (repeat_due(hold_up)) {
      swap_block();
    }
  } else if (y >= 20) {
    if (hold_down < 0) {
      hold_down = now;
      drop_block();
    } else if (repeat_due(hold_down)) {
      drop_block();
    }
  } else {
    hold_up = hold_down = -1;
  }
}

int joystick_capture() {
  // A stick already held is given back first, while joystick_id still names it; then stick 0 is
  // tried, and stick 1 if that fails.
  if (joystick_captured == 1) {
    clear_holds();
    g_platform->joystick_release(joystick_id);
  }
  clear_holds();
  joystick_captured = 0;
  joystick_id = 0;
  if (!g_platform->joystick_capture(0)) {
    joystick_id = 1;
    if (!g_platform->joystick_capture(1)) {
      joystick_available = 0;
      return 1;
    }
  }
  joystick_available = 1;
  joystick_captured = 1;
  return 1;
}

void joystick_release() {
  // The holds are cleared even when no stick is captured, so no direction stays held.
  clear_holds();
  if (joystick_captured == 1) {
    g_platform->joystick_release(joystick_id);
    joystick_captured = 0;
  }
}

}  // namespace murel
