#include "main/main.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "base/state.h"
#include "bg/bg.h"
#include "bgfx/bgfx.h"
#include "dd/dd.h"
#include "game/game.h"
#include "gfx/gfx.h"
#include "input/input.h"
#include "log/log.h"
#include "platform/output_files.h"
#include "platform/settings_store.h"
#include "replay/replay.h"
#include "sound/sound.h"
#include "sprite/sprite.h"
#include "term/term.h"
#include "windoze/windoze.h"

namespace murel {

Platform* g_platform = nullptr;

#define MAIN_STATE(X)                   \
  X(std::uint32_t, frames_stepped, {0}) \
  X(bool, exit_dump_due, {false})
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
  recording = recording_sink();
}

namespace {

// Where the run's table comes from, as a message names it.
std::string store_named(const CommandLine& cmd) {
  if (cmd.headless && cmd.config_dir.empty()) {
    return "this headless run's own store, which starts as a first run (--config-dir DIR reads "
           "the one in DIR)";
  }
  const std::string folder = SettingsStore::folder_for(cmd.config_dir);
  if (folder.empty()) return "the settings store (no folder for it: HOME is not set)";
  return "the settings store " + folder + "/" + SettingsStore::FILE_NAME;
}

}  // namespace

StartResult start_program(const CommandLine& cmd) {
  std::uint32_t seed = 0;
  if (cmd.has_seed) {
    seed = cmd.seed;
  } else if (!g_platform->fixed_seed(seed)) {
    seed = g_platform->time_seconds();
  }
  seed_random(seed);
  journal_seed(seed);
  if (!load_settings()) {
    reset_scores();
    journal_table_rejected();
  }
  if (cmd.replaying() && !load_replay(cmd, store_named(cmd))) return StartResult::replay_refused;
  if (!log_open() || !create_window() || !init_display() || !joystick_capture() ||
      !render_slots.convert_art() || !load_sounds()) {
    return StartResult::failed;
  }
  console_reset();
  cursor_pos = {desktop_width / 2, desktop_height / 2};
  std::string words = cmd.text;
  if (words.empty()) g_platform->fixed_words(words);
  if (words.find("term") != std::string::npos) GameState = SYS_STATE;
  return StartResult::started;
}

void step_frame() {
  ++frames_stepped;
  game_step();
  // Destroying the window does not leave the loop by itself: frame_loop() returns only on WM_QUIT.
  if (!render_frame()) destroy_window();
}

namespace {

// The state as the loop left it, for comparing a desktop run with its
// recording played headless.
void write_exit_dump(const std::string& path) {
  const std::string json = dump_state() + "\n";
  const bool out = path == "-";
  const std::string name = out ? std::string("standard output") : path;
  std::FILE* f = out ? stdout : std::fopen(path.c_str(), "w");
  if (f == nullptr) {
    report_output_failure(name, std::strerror(errno));
    return;
  }
  errno = 0;
  bool ok = std::fputs(json.c_str(), f) >= 0;
  ok = std::fflush(f) == 0 && ok;
  int error = errno;
  if (!out && std::fclose(f) != 0 && ok) {
    ok = false;
    error = errno;
  }
  if (!ok) report_output_failure(name, error != 0 ? std::strerror(error) : "write error");
}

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

int run_program(Platform& backend, const CommandLine& cmd) {
  // Every run goes through a layer that records its games (or, for a
  // replay, plays one back) over the backend.
  std::string error;
  clear_output_failures();
  std::unique_ptr<Platform> layer =
      cmd.replaying() ? make_replay_player(backend) : make_journal(backend, cmd, cmd.text, error);
  if (!layer) {
    std::fprintf(stderr, "murel: %s\n", error.c_str());
    return 2;
  }
  Platform& platform = *layer;
  g_platform = &platform;
  reset_program_state();
  platform.set_hooks({dump_state, [] { return static_cast<int>(GameState); },
                      [] { return frames_stepped; },
                      [exit_dump = cmd.exit_dump] {
                        // Only while the program runs over the backend; the
                        // run ends here as after its loop: the dump, then
                        // the save.
                        if (g_platform == nullptr) return;
                        if (exit_dump_due && !exit_dump.empty()) write_exit_dump(exit_dump);
                        save_settings();
                      },
                      nullptr});
  const StartResult started = start_program(cmd);
  if (started == StartResult::started) {
    if (cmd.replaying()) begin_replay(!cmd.headless);
    exit_dump_due = true;
    frame_loop();
    exit_dump_due = false;
    if (!cmd.exit_dump.empty()) write_exit_dump(cmd.exit_dump);
  }
  shut_down();
  int code = started == StartResult::replay_refused ? 2 : platform.exit_code(0);
  g_platform = nullptr;
  layer.reset();  // closes the session recording: its last write may fail
  // An output that could not be written whole outranks a replay that
  // differed (4) and a wait that ran out (3); a lost display (1) and a
  // replay that could not start (2) keep their own.
  if (output_failed() && code != 1 && code != 2) code = 5;
  return code;
}

}  // namespace murel
