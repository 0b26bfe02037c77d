// Key releases: commands, the terminal toggle, name entry and the
// key-to-character translation shared with the terminal.

#include "game/game.h"
#include "input/input.h"
#include "platform/platform.h"
#include "term/term.h"
#include "windoze/windoze.h"

namespace murel {

std::int32_t shift_down = 0;
std::int32_t saved_state = CALIBRATION_START;

namespace {

constexpr std::uint32_t key_0 = 0x30;
constexpr std::uint32_t key_9 = 0x39;
constexpr std::uint32_t key_d = 0x44;
constexpr std::uint32_t key_f = 0x46;
constexpr std::uint32_t key_q = 0x51;
constexpr std::uint32_t key_r = 0x52;
constexpr std::uint32_t key_s = 0x53;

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
    case key_0: force_special = 0; break;
    case key_d: post_command(CMD_RECAPTURE); break;
    case key_f: post_command(CMD_RECALIBRATE); break;
    case key_q: destroy_window(); break;
    case key_r: post_command(CMD_RESET_GAME); break;
    case key_s: toggle_sound(); break;
    default:
      if (key > key_0 && key <= key_9) forced_column = -1;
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
      if (key == key_q) destroy_window();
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

char translate_key(std::uint32_t key) {
  const std::uint32_t k = key & 0x7F;
  char c;
  switch (k) {
    case 0x09: c = ' '; break;
    case 0x3A: c = ';'; break;
    case 0x3B: c = '='; break;
    case 0x3C: c = ','; break;
    case 0x3D:
    case 0x6D: c = '-'; break;
    case 0x3E:
    case 0x6E: c = '.'; break;
    case 0x3F:
    case 0x6F: c = '/'; break;
    case 0x40: c = '`'; break;
    case 0x5E: c = '\''; break;
    case 0x6A: c = '*'; break;
    case 0x6B: c = '+'; break;
    case 0x6C: c = '|'; break;
    default:
      if (k >= VK_NUMPAD0 && k <= VK_NUMPAD0 + 9) {
        c = static_cast<char>('0' + (k - VK_NUMPAD0));
      } else {
        c = static_cast<char>(k);
      }
      break;
  }
  if (!shift_down) return c;
  switch (c) {
    case '\'': return '"';
    case ',': return '<';
    case '-': return '_';
    case '.': return '>';
    case '/': return '?';
    case '0': return ')';
    case '1': return '!';
    case '2': return '@';
    case '3': return '#';
    case '4': return '$';
    case '5': return '%';
    case '6': return '^';
    case '7': return '&';
    case '8': return '*';
    case '9': return '(';
    case ';': return ':';
    case '=': return '+';
    case '\\': return '|';
    case '`': return '~';
    default: return c;
  }
}

}  // namespace murel
