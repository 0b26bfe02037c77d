// The window: its creation, its procedure with the menu command table,
// and the common error box. Wraps the platform's window calls so that the
// rest of the program speaks of one window.
#pragma once

#include <cstdint>
#include <string>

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

extern const char* const VERSION_TEXT;  // "murel 0.93 (12/31/00)"
extern const char* const ABOUT_TEXT;
extern const char* const HELP_TEXT;
extern const char* const CREDIT_TEXT;  // the author credit line

extern std::int32_t window_active;
extern Point window_pos;
extern bool window_exists;

int create_window();
// Destroys the window; its procedure gets WM_DESTROY before this returns.
void destroy_window();
void post_command(std::uint32_t id);
std::uint32_t window_proc(const Message& m);
void menu_command(std::uint32_t id);
// Shows the "Error" box with `text` (cursor made visible first); returns 0.
int report_error(const std::string& text);

}  // namespace murel
