#include "main/main.h"

#include <cstring>

#include "bg/bg.h"
#include "dd/dd.h"
#include "game/game.h"
#include "gfx/gfx.h"
#include "input/input.h"
#include "log/log.h"
#include "sound/sound.h"
#include "sprite/sprite.h"
#include "term/term.h"
#include "windoze/windoze.h"

namespace murel {

Platform* g_platform = nullptr;
std::uint32_t frames_stepped = 0;

void shut_down() {
  save_settings();
  free_art();
  free_sounds();
  joystick_release();
  release_display();
  free_desktop();
  log_close();
}

namespace {

// The start sequence up to the frame loop; 0 when a step failed (it has
// shown its box).
int start(const CommandLine& cmd) {
  seed_random(cmd.has_seed ? cmd.seed : g_platform->time_seconds());
  if (!load_settings()) reset_scores();
  if (!log_open() || !create_window() || !init_display() || !joystick_capture() ||
      !render_slots.convert_art() || !load_sounds()) {
    return 0;
  }
  console_reset();
  cursor_pos = {desktop_width / 2, desktop_height / 2};
  if (cmd.text.find("term") != std::string::npos) GameState = SYS_STATE;
  return 1;
}

void frame_loop() {
  for (;;) {
    Message m;
    if (g_platform->peek_message(m)) {
      if (m.id == WM_QUIT) return;
      window_proc(m);
    } else if (window_active) {
      ++frames_stepped;
      game_step();
      if (!render_frame()) destroy_window();
    } else {
      g_platform->idle();
    }
  }
}

}  // namespace

int run_program(Platform& platform, const CommandLine& cmd) {
  g_platform = &platform;
  frames_stepped = 0;
  platform.set_hooks(
      {dump_state, [] { return static_cast<int>(GameState); }, [] { return frames_stepped; }});
  if (start(cmd)) frame_loop();
  shut_down();
  const int code = platform.exit_code(0);
  g_platform = nullptr;
  return code;
}

}  // namespace murel
