// The window: its creation, its procedure with the menu command table,
// and the shutdown its destruction runs. Wraps the platform's window calls
// so that the rest of the program speaks of one window.
#pragma once

#include <cstdint>
#include <string>

#include "base/result.h"
#include "platform/platform.h"

namespace murel {

// Menu command ids.
enum : std::uint32_t {
  CMD_ABOUT = 200,
  CMD_EXIT = 201,
  CMD_RECAPTURE = 202,
  CMD_RECALIBRATE = 203,
  CMD_PAUSE = 204,
  CMD_RESET_GAME = 205,
  CMD_RESET_SCORES = 206,
  CMD_HELP = 207,
  CMD_SOUND = 208,
  CMD_TRANSPARENCY = 209,
  CMD_TRANSLUCENCY = 210,
  CMD_BACKGROUND = 211,
  CMD_FRACTAL = 212,
  CMD_DUST = 213,
  CMD_SWARM = 214,
  CMD_WHITE_PARTICLES = 215,
  CMD_JOYSTICK = 216,
};

extern const std::string ABOUT_TEXT;  // the version, what the game is, the credit
extern const char* const HELP_TEXT;

extern std::int32_t window_active;
extern Point window_pos;
extern bool window_exists;

Result create_window();
// Destroys the window; its procedure gets WM_DESTROY before this returns.
void destroy_window();
void post_command(std::uint32_t id);
std::uint32_t window_proc(const Message& m);
void menu_command(std::uint32_t id);
// Sets the options as a whole and remakes what they decide: the converted
// art and the drawing routines.
void apply_options(std::uint32_t value);
// The shutdown sequence; each step releases only what it still holds, so
// it runs both when the window is destroyed and after the loop ends.
void shut_down();

void reset_windoze_state();

}  // namespace murel
