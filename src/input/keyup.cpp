// Key releases: commands, the terminal toggle, name entry and the
// key-to-character translation shared with the terminal.

#include "base/keys.h"
#include "game/game.h"
#include "input/input.h"
#include "platform/platform.h"
#include "term/term.h"
#include "windoze/windoze.h"

namespace murel {

namespace {

void toggle_sound() {
  if (options & OPT_SOUND) {
    options &= ~OPT_SOUND;
  } else {
    options |= OPT_ALL_SOUNDS;
  }
}

// Releases during play (GENERATE_BLOCK to REMOVE_CLUSTER).
void play_key_up(std::uint32_t key) {
  switch (key) {
    case VK_LEFT: hold_left = -1; break;
    case VK_RIGHT: hold_right = -1; break;
    case VK_0: force_special = 0; break;
    case VK_D: post_command(CMD_RECAPTURE); break;
    case VK_F: post_command(CMD_RECALIBRATE); break;
    case VK_Q: destroy_window(); break;
    case VK_R: post_command(CMD_RESET_GAME); break;
    case VK_S: toggle_sound(); break;
    default:
      if (key > VK_0 && key <= VK_9) forced_column = -1;
      break;
  }
}

}  // namespace

void handle_key_up(std::uint32_t key) {
  if (key == VK_ESCAPE || key == VK_APPS) return;
  if (key == VK_F12) {
    if (GameState == SYS_STATE) {
      console_key(key);
    } else {
      saved_state = GameState >= 0 ? GameState : CALIBRATION_START;
      GameState = SYS_STATE;
      RedrawFlag = 1;
    }
    return;
  }
  if (key == VK_SHIFT || key == VK_CONTROL) {
    shift_down = 0;
    return;
  }

  // The state the key was released in decides whether Shift survives,
  // even when the action (Enter in name entry, a terminal command) moves
  // to another state.
  const std::int32_t state = GameState;
  switch (state) {
    case WAIT_START:
    case SHOW_HISTORY:
    case SHOW_STATS:
    case GAME_OVER0:
    case GAME_OVER1:
    case GAME_OVER2:
    case GAME_OVER3:
      if (key == VK_Q) destroy_window();
      break;
    case GENERATE_BLOCK:
    case INPUT_LOOP:
    case CLEAR_SPECIAL:
    case REMOVE_CLUSTER: play_key_up(key); break;
    case ENTER_NAME: edit_name(key); break;
    case SYS_STATE: console_key(key); break;
    default: break;
  }
  if (state != ENTER_NAME && state != SYS_STATE) shift_down = 0;
}

}  // namespace murel
