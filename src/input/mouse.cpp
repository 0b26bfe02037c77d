// The mouse: dragging the borderless window and the popup menu.

#include "base/wrap.h"
#include "bg/bg.h"
#include "game/game.h"
#include "input/input.h"
#include "platform/platform.h"
#include "windoze/windoze.h"

namespace murel {

void handle_mouse_button(int x, int y, std::uint32_t buttons) {
  // Kept up to date before the state check, as this is the point a drag measures from and the
  // place where the popup menu opens.
  cursor_pos = g_platform->client_to_screen({x, y});
  mouse_buttons = buttons;
  g_platform->set_cursor(Cursor::arrow);
  if (GameState < 0) return;
  // The right button is tested first, so with both buttons down the menu opens and no drag cursor
  // is set.
  if (buttons & MK_RBUTTON) {
    show_popup_menu();
  } else if (buttons & MK_LBUTTON) {
    g_platform->set_cursor(Cursor::move);
  }
}

void handle_mouse_move(int x, int y, std::uint32_t buttons) {
  // Screen coordinates are needed here: client coordinates shift with the window, so a drag
  // measured in them would be disturbed by its own movement.
  const Point p = g_platform->client_to_screen({x, y});
  const int dx = wrap_sub(p.x, cursor_pos.x);
  const int dy = wrap_sub(p.y, cursor_pos.y);
  // Stored before the early return, so that movement without the button is not saved up and the
  // window does not jump when a drag begins.
  cursor_pos = p;
  mouse_buttons = buttons;
  if (!(buttons & MK_LBUTTON) || GameState < 0 || (dx == 0 && dy == 0)) return;

  window_pos.x = wrap_add(window_pos.x, dx);
  window_pos.y = wrap_add(window_pos.y, dy);
  // On a desktop smaller than the window the right and bottom edges win.
  if (window_pos.x < 0) window_pos.x = 0;
  // With a desktop 40 pixels narrower than the window, an x of 0 becomes -40 here; the order of
  // the two tests decides this.
  if (window_pos.x > desktop_width - SCREEN_WIDTH) window_pos.x = desktop_width - SCREEN_WIDTH;
  if (window_pos.y < 0) window_pos.y = 0;
  if (window_pos.y > desktop_height - SCREEN_HEIGHT) {
    window_pos.y = desktop_height - SCREEN_HEIGHT;
  }
  g_platform->move_window(window_pos.x, window_pos.y);
  RedrawFlag = 1;
}

// Builds the table afresh on each call, then sets the marks from the current state and options.
// Rows with id 0 carry no command.
std::vector<MenuItem> build_popup_menu() {
  std::vector<MenuItem> items = {
      {CMD_ABOUT, "Murel"},
      {0, ""},
      {CMD_PAUSE, "&Pause"},
      {CMD_SOUND, "&Sound"},
      {CMD_TRANSPARENCY, "Tr&ansparency"},
      {CMD_TRANSLUCENCY, "&Translucency"},
      {CMD_BACKGROUND, "&Background"},
      {CMD_JOYSTICK, "&Joystick"},
      {0, ""},
      {CMD_FRACTAL, "&Fractal"},
      {CMD_DUST, "&Dust"},
      {CMD_SWARM, "Swar&m"},
      {CMD_WHITE_PARTICLES, "&White particles"},
      {0, ""},
      {CMD_HELP, "Help"},
      {CMD_RESET_GAME, "Reset game"},
      {CMD_RESET_SCORES, "Reset scores"},
      {CMD_RECAPTURE, "Recapture desktop"},
      {CMD_RECALIBRATE, "Recalibrate frame rate"},
      {CMD_EXIT, "E&xit"},
  };
  // Finding rows by id keeps the marks right when the table is reordered. The reference points
  // into items, so no row may be added while one is in use.
  auto item = [&items](std::uint32_t id) -> MenuItem& {
    for (MenuItem& m : items) {
      if (m.id == id) return m;
    }
    return items.front();  // every id asked for is in the table above
  };

  if (GameState == SYS_STATE) {
    item(CMD_PAUSE).grey = true;
    item(CMD_HELP).grey = true;
    item(CMD_RECALIBRATE).grey = true;
  }
  // Pausing means something only in the states of a running game; in the others the row is grey
  // and unchecked.
  if (GameState >= GENERATE_BLOCK && GameState <= MARK_CLUSTER) {
    item(CMD_PAUSE).checked = paused != 0;
  } else {
    item(CMD_PAUSE).grey = true;
  }
  item(CMD_SOUND).checked = (options & OPT_SOUND) != 0;
  item(CMD_TRANSPARENCY).checked = (options & OPT_TRANSPARENCY) != 0;
  item(CMD_TRANSLUCENCY).checked = (options & OPT_TRANSLUCENCY) != 0;
  item(CMD_BACKGROUND).checked = (options & OPT_BACKGROUND) != 0;
  // The field is compared as a whole because the swarm sets both bits; testing them singly would
  // check fractal and dust as well.
  const std::uint32_t animation = options & OPT_ANIM_MASK;
  item(CMD_FRACTAL).checked = animation == OPT_ANIM_FRACTAL;
  item(CMD_DUST).checked = animation == OPT_ANIM_DUST;
  item(CMD_SWARM).checked = animation == OPT_ANIM_SWARM;
  item(CMD_WHITE_PARTICLES).checked = (options & OPT_WHITE_PARTICLES) != 0;
  if (joystick_available) {
    item(CMD_JOYSTICK).checked = joystick_captured != 0;
  } else {
    item(CMD_JOYSTICK).grey = true;
  }
  return items;
}

void show_popup_menu() {
  // A device plugged in after none was found makes the joystick available
  // again, so that the menu offers to capture it.
  if (!joystick_available && g_platform->joystick_attached()) joystick_available = 1;
  // Built after the joystick test above, since the joystick row depends on joystick_available.
  const std::vector<MenuItem> items = build_popup_menu();
  const std::uint32_t id = g_platform->track_popup_menu(items, cursor_pos);
  // An id of 0 means that nothing was chosen. The choice is posted as a command, not carried out
  // here.
  if (id != 0) post_command(id);
}

}  // namespace murel
