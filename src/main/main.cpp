#include "main/main.h"

#include "base/state.h"
#include "bg/bg.h"
#include "bgfx/bgfx.h"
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

#define MAIN_STATE(X) X(std::uint32_t, frames_stepped, {0})
MAIN_STATE(MUREL_DEFINE_STATE)

void reset_program_state() {
  reset_global_state();
  reset_sound_state();
  reset_game_state();
  reset_dd_state();
  reset_sprite_state();
  reset_bg_state();
  reset_bgfx_state();
  reset_windoze_state();
  reset_input_state();
  reset_term_state();
  reset_gfx_state();
  MAIN_STATE(MUREL_RESET_STATE)
  seams = {window_proc, art_converter, slot_selector};
}

int start_program(const CommandLine& cmd) {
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

void step_frame() {
  ++frames_stepped;
  game_step();
  if (!render_frame()) destroy_window();
}

namespace {

void frame_loop() {
  for (;;) {
    Message m;
    if (g_platform->peek_message(m)) {
      if (m.id == WM_QUIT) return;
      window_proc(m);
    } else if (window_active) {
      step_frame();
    } else {
      g_platform->idle();
    }
  }
}

}  // namespace

int run_program(Platform& platform, const CommandLine& cmd) {
  g_platform = &platform;
  reset_program_state();
  platform.set_hooks({dump_state, [] { return static_cast<int>(GameState); },
                      [] { return frames_stepped; },
                      [] {
                        // Only while the program runs over the backend.
                        if (g_platform != nullptr) save_settings();
                      }});
  if (start_program(cmd)) frame_loop();
  shut_down();
  const int code = platform.exit_code(0);
  g_platform = nullptr;
  return code;
}

}  // namespace murel
