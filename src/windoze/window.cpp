/*
 * Runs the program's one window from creation to shutdown and turns its messages into actions.
 * window_proc unpacks each message and hands keys, mouse and joystick to the input handlers and
 * menu ids to menu_command, which changes the options, the game state or the window. Closing by
 * message or by menu meets in destroy_window, which sends WM_DESTROY through window_proc itself,
 * so that shut_down runs before WM_QUIT is posted. After that window_destroyed makes the procedure
 * ignore everything but WM_DESTROY.
 */
#include <string>

#include "base/state.h"
#include "base/texts.h"
#include "bg/bg.h"
#include "dd/dd.h"
#include "game/game.h"
#include "input/input.h"
#include "log/log.h"
#include "sound/sound.h"
#include "sprite/sprite.h"
#include "windoze/windoze.h"

namespace murel {

const std::string ABOUT_TEXT = std::string(VERSION_TEXT) +
                               "\n\nA falling-block puzzle that floats over your desktop.\n\n" +
                               CREDIT_TEXT + ".";
const char* const HELP_TEXT =
    "Global keys\n\n    Q\t\tQuit\n    ESC\t\tMenu\n\nIn game keys\n\n    Left\t\tMove block "
    "left\n    Right\t\tMove block right\n    Up\t\tChange orientation\n    Down\t\tDrop "
    "block\n\n    P\t\tPause\n    S\t\tSound\n\n    R\t\tReset\n    D\t\tRecapture desktop\n"
    "    F\t\tRecalibrate frame rate\n";

// create_window does not clear window_destroyed, so a process that opens a second window has to
// call reset_windoze_state first, or window_proc drops its messages.
#define WINDOZE_STATE(X)              \
  X(std::int32_t, window_active, {0}) \
  X(Point, window_pos, {})            \
  X(bool, window_exists, {false})     \
  X(bool, window_destroyed, {false})
WINDOZE_STATE(MUREL_DEFINE_STATE)

void reset_windoze_state() { WINDOZE_STATE(MUREL_RESET_STATE) }

// Settings are saved before anything is released, and the log stays open until the other steps
// have run.
void shut_down() {
  save_settings();
  free_art();
  free_sounds();
  joystick_release();
  release_display();
  free_desktop();
  log_close();
}

// The desktop is captured before the window shows, so the picture cannot contain the window.
Result create_window() {
  if (!capture_desktop()) return 0;
  if (!g_platform->register_class()) return report_error("RegisterClass failed");
  window_pos = {(desktop_width - SCREEN_WIDTH) / 2, (desktop_height - SCREEN_HEIGHT) / 2};
  if (!g_platform->create_window(window_pos.x, window_pos.y, SCREEN_WIDTH, SCREEN_HEIGHT)) {
    return report_error("CreateWindow failed");
  }
  // Set only once the platform has a window, so destroy_window does nothing after a failed
  // creation.
  window_exists = true;
  g_platform->show_window(true);
  g_platform->set_cursor(Cursor::arrow);
  RedrawFlag = 1;
  return 1;
}

// Both flags change before the platform call, so a nested or repeated call returns at once and the
// shutdown is not started twice from here.
void destroy_window() {
  if (!window_exists) return;
  window_exists = false;
  window_destroyed = true;
  g_platform->destroy_window();
  window_proc({WM_DESTROY, 0, 0});
}

// Queues the command instead of running it; menu_command sees it when window_proc receives the
// message.
void post_command(std::uint32_t id) { g_platform->post_message({WM_COMMAND, id, 0}); }

void apply_options(std::uint32_t value) {
  options = value;
  // A refused conversion has shown its box; the frames draw without the
  // art until the next one succeeds.
  static_cast<void>(render_slots.convert_art());
  render_slots.select_render_slots();
}

namespace {

// The animated background kind `kind` toggles off when it is the one
// running, else it replaces whatever runs.
void choose_animation(std::uint32_t kind) {
  std::uint32_t current = options & OPT_ANIM_MASK;
  // The mask covers one field holding a single kind, so it is cleared whole before the new kind
  // goes in. With dust running, choosing swarm leaves swarm; choosing swarm again leaves 0.
  options = (options & ~OPT_ANIM_MASK) | (current == kind ? 0 : kind);
  render_slots.select_render_slots();
  RedrawFlag = 1;
}

// For bits that change the converted art; the drawing routines are not selected again.
void toggle_art_option(std::uint32_t bit) {
  options ^= bit;
  static_cast<void>(render_slots.convert_art());  // as in apply_options
  RedrawFlag = 1;
}

// For bits that change which drawing routines run; the art is not converted again. An option
// deciding both needs both steps, as in apply_options.
void toggle_slot_option(std::uint32_t bit) {
  options ^= bit;
  render_slots.select_render_slots();
  RedrawFlag = 1;
}

}  // namespace

void menu_command(std::uint32_t id) {
  switch (id) {
    case CMD_ABOUT: g_platform->message_box("murel", ABOUT_TEXT, false); break;
    case CMD_EXIT: destroy_window(); break;
    case CMD_RECAPTURE: recapture_desktop(); break;
    case CMD_RECALIBRATE: GameState = CALIBRATION_START; break;
    case CMD_PAUSE:
      // Pause toggles only while GameState is above 0; in other states it is forced off.
      paused = GameState > 0 ? !paused : 0;
      RedrawFlag = 1;
      break;
    case CMD_RESET_GAME: reset_game(); break;
    case CMD_RESET_SCORES: reset_scores(); break;
    case CMD_HELP: g_platform->message_box("murel", HELP_TEXT, false); break;
    case CMD_SOUND:
      // Off clears just OPT_SOUND, but on sets every bit of OPT_ALL_SOUNDS, so off and on again
      // does not bring back a partial selection.
      if (options & OPT_SOUND) {
        options &= ~OPT_SOUND;
      } else {
        options |= OPT_ALL_SOUNDS;
      }
      break;
    case CMD_TRANSPARENCY: toggle_art_option(OPT_TRANSPARENCY); break;
    case CMD_TRANSLUCENCY: toggle_art_option(OPT_TRANSLUCENCY); break;
    case CMD_BACKGROUND: toggle_slot_option(OPT_BACKGROUND); break;
    case CMD_FRACTAL: choose_animation(OPT_ANIM_FRACTAL); break;
    case CMD_DUST: choose_animation(OPT_ANIM_DUST); break;
    case CMD_SWARM: choose_animation(OPT_ANIM_SWARM); break;
    case CMD_WHITE_PARTICLES: toggle_slot_option(OPT_WHITE_PARTICLES); break;
    case CMD_JOYSTICK:
      if (joystick_captured) {
        joystick_release();
      } else {
        joystick_capture();
      }
      break;
    default: break;
  }
}

std::uint32_t window_proc(const Message& m) {
  // A destroyed window gets nothing more: a message still waiting behind
  // the one that ended the program (a key released in the same moment as
  // Q) would change what the second shutdown saves.
  if (window_destroyed && m.id != WM_DESTROY) return 0;
  // The low half is x and the high half y, both unsigned: 0x00320064 gives x = 100, y = 50.
  // WM_MOVE reads the halves as signed instead, since a window can lie left of or above the
  // origin: 0xFFF6 is -10 there.
  const int x = static_cast<int>(m.lparam & 0xFFFF);
  const int y = static_cast<int>(m.lparam >> 16);
  switch (m.id) {
    case WM_DESTROY:
      shut_down();
      g_platform->post_message({WM_QUIT, 0, 0});
      return 0;
    case WM_MOVE:
      // Moved by the window system, not by the program: the background
      // comes from the new place, in any state.
      window_pos = {static_cast<std::int16_t>(m.lparam & 0xFFFF),
                    static_cast<std::int16_t>(m.lparam >> 16)};
      RedrawFlag = 1;
      return 0;
    case WM_ACTIVATE: window_active = static_cast<std::int32_t>(m.wparam); return 0;
    case WM_CLOSE: destroy_window(); return 0;
    case WM_ERASEBKGND: return 0;
    case WM_KEYDOWN: handle_key_down(m.wparam); return 0;
    case WM_KEYUP: handle_key_up(m.wparam); return 0;
    // The id is in the low 16 bits; the high half is not part of it.
    case WM_COMMAND: menu_command(m.wparam & 0xFFFF); return 0;
    case WM_MOUSEMOVE: handle_mouse_move(x, y, m.wparam); return 0;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP: handle_mouse_button(x, y, m.wparam); return 0;
    case MM_JOY1MOVE:
    // Scales an axis from 0..65535 to 0..31, so the middle, 32768, becomes 16.
    case MM_JOY2MOVE: handle_joystick_move(x >> 11, y >> 11); return 0;
    // Any joystick button acts as the Up key; its release must be passed on as well, or the key
    // would seem held.
    case MM_JOY1BUTTONDOWN:
    case MM_JOY2BUTTONDOWN: handle_key_down(VK_UP); return 0;
    case MM_JOY1BUTTONUP:
    case MM_JOY2BUTTONUP: handle_key_up(VK_UP); return 0;
    default: return 0;
  }
}

}  // namespace murel
