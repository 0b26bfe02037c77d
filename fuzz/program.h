// The whole program over the headless backend, driven one message or one
// frame at a time by a fuzz target, with the invariants that must hold
// after each of them. Every input starts the program afresh (the module
// variables back at their initial values, then the start sequence) and
// shuts it down at the end, so that an input that fails replays alone.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "bg/bg.h"
#include "dd/dd.h"
#include "game/game.h"
#include "gfx/gfx.h"
#include "input/input.h"
#include "log/log.h"
#include "main/main.h"
#include "platform/platform.h"
#include "sound/sound.h"
#include "sprite/sprite.h"
#include "term/term.h"
#include "windoze/windoze.h"

namespace murel::fuzz {

// An invariant that does not hold is a finding: say which and abort, so
// libFuzzer keeps the input.
[[noreturn]] inline void violated(const char* what, long long value) {
  std::fprintf(stderr, "invariant violated: %s (value %lld)\n", what, value);
  std::abort();
}

#define MUREL_FUZZ_CHECK(condition, value)                          \
  do {                                                              \
    if (!(condition)) ::murel::fuzz::violated(#condition, (value)); \
  } while (0)

// Reads the input from the front; past its end every read gives 0.
class Bytes {
 public:
  Bytes(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  bool empty() const { return at_ >= size_; }
  std::uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
  // Low byte first; the reads are sequenced, unlike the operands of |.
  std::uint16_t word() {
    const std::uint16_t low = byte();
    return static_cast<std::uint16_t>(low | byte() << 8);
  }
  std::uint32_t dword() {
    const std::uint32_t low = word();
    return low | static_cast<std::uint32_t>(word()) << 16;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

// A desktop picture a little larger than the window, so that the window
// sits inside it with a margin: capturing and converting it is most of what
// a start costs, and the built-in picture is four times its size.
// Written for each backend made, and removed once it has read it.
inline std::string write_desktop_file() {
  const char* dir = std::getenv("TMPDIR");
  std::string p = std::string(dir != nullptr ? dir : "/tmp") + "/murel-fuzz-desktop-" +
                  std::to_string(static_cast<long>(::getpid())) + ".ppm";
  constexpr int width = 704, height = 528;
  std::FILE* f = std::fopen(p.c_str(), "wb");
  if (f == nullptr) {
    std::fprintf(stderr, "cannot write %s\n", p.c_str());
    std::abort();
  }
  std::fprintf(f, "P6\n%d %d\n255\n", width, height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const unsigned char rgb[3] = {static_cast<unsigned char>(x), static_cast<unsigned char>(y),
                                    static_cast<unsigned char>((x ^ y) * 7)};
      std::fwrite(rgb, 1, 3, f);
    }
  }
  std::fclose(f);
  return p;
}

// One backend per pixel format and joystick count, made on first use. The
// store cannot be opened, so no input reads or writes a file.
inline Platform& backend(int format, int joysticks) {
  static std::unique_ptr<Platform> made[4][2];
  std::unique_ptr<Platform>& p = made[format][joysticks];
  if (!p) {
    BackendOptions cmd;
    cmd.pixel_format = format;
    cmd.joysticks = joysticks;
    cmd.desktop_file = write_desktop_file();
    cmd.faults = {"store_open"};
    std::string error;
    p = make_headless_platform(cmd, error);
    std::remove(cmd.desktop_file.c_str());
    if (!p) {
      std::fprintf(stderr, "cannot make the headless backend: %s\n", error.c_str());
      std::abort();
    }
  }
  return *p;
}

struct Run {
  bool started = false;
  bool quit = false;  // the program posted its quit: the run is over
  // As of the last check: whether the table was in order, and the state.
  bool table_sorted = true;
  std::int32_t state = CALIBRATION_START;
};

inline bool table_in_order() {
  for (int i = 1; i < HIGH_SCORES; ++i) {
    if (high_scores[i].score > high_scores[i - 1].score) return false;
  }
  return true;
}

// Hands every message waiting in the queue to the window procedure, as the
// frame loop does before a frame.
inline void pump(Run& run) {
  Message m;
  while (!run.quit && g_platform->take_waiting_message(m)) {
    if (m.id == WM_QUIT) {
      run.quit = true;
      return;
    }
    window_proc(m);
  }
}

// A fresh process's start over the backend: every module variable at its
// start value, the program's own start sequence, then the options the
// input chose, applied as the terminal's options file applies them.
inline Run start_run(int format, int joysticks, std::uint32_t seed, std::uint32_t opts,
                     bool in_terminal) {
  g_platform = &backend(format, joysticks);
  Message stale;
  while (g_platform->take_waiting_message(stale)) {
  }
  reset_program_state();
  CommandLine cmd;
  cmd.has_seed = true;
  cmd.seed = seed;
  if (in_terminal) cmd.text = "term";
  Run run;
  run.started = start_program(cmd) == StartResult::started;
  if (!run.started) return run;
  apply_options(opts);
  // The backend activates the window only the first time it is shown.
  window_proc({WM_ACTIVATE, 1, 0});
  pump(run);
  return run;
}

inline void stop_program(Run& run) {
  if (!run.quit) {
    destroy_window();
    pump(run);
  }
  shut_down();
  Message stale;
  while (g_platform->take_waiting_message(stale)) {
  }
}

inline bool name_ends_in_time(const char (&name)[NAME_SIZE]) {
  return std::memchr(name, 0, NAME_SIZE) != nullptr;
}

// What must hold between any two messages or frames.
inline void check_invariants(Run& run) {
  for (int c = 0; c < BOARD_COLUMNS; ++c) {
    for (int r = 0; r < COLUMN_CELLS; ++r) {
      const Cell cell = board[c][r];
      // No flag on an empty cell, and nothing above the flags.
      if (cell & CELL_EMPTY) MUREL_FUZZ_CHECK(cell == CELL_EMPTY, cell);
      MUREL_FUZZ_CHECK((cell & ~0x7Fu) == 0, cell);
    }
  }
  MUREL_FUZZ_CHECK(current_record.score <= SCORE_MAX, current_record.score);
  MUREL_FUZZ_CHECK(level >= 0 && level <= 9, level);
  MUREL_FUZZ_CHECK(name_ends_in_time(current_record.name), 0);
  // Nothing is loaded from a store here, so every name was typed.
  MUREL_FUZZ_CHECK(std::strlen(current_record.name) <= NAME_TYPED_MAX,
                   static_cast<long long>(std::strlen(current_record.name)));
  for (const PlayerRecord& r : high_scores) {
    MUREL_FUZZ_CHECK(name_ends_in_time(r.name), 0);
    MUREL_FUZZ_CHECK(std::strlen(r.name) <= NAME_TYPED_MAX,
                     static_cast<long long>(std::strlen(r.name)));
    MUREL_FUZZ_CHECK(r.score <= SCORE_MAX, r.score);
  }
  // The terminal may leave the table out of order; an insertion into an
  // ordered table must not.
  if (run.state == ENTER_NAME && GameState == WAIT_START && run.table_sorted) {
    MUREL_FUZZ_CHECK(table_in_order(), 0);
  }
  run.table_sorted = table_in_order();
  run.state = GameState;

  MUREL_FUZZ_CHECK((GameState >= CALIBRATION_START && GameState <= CALIBRATION_END) ||
                       (GameState >= WAIT_START && GameState <= SYS_STATE),
                   GameState);
  if (GameState == INPUT_LOOP) {
    MUREL_FUZZ_CHECK(block.column >= 0 && block.column < BOARD_COLUMNS, block.column);
    MUREL_FUZZ_CHECK(block.height >= 0 && block.height < BOARD_ROWS, block.height);
    MUREL_FUZZ_CHECK(block.lower >= 1 && block.lower <= 6, block.lower);
    MUREL_FUZZ_CHECK(block.upper >= 1 && block.upper <= 6, block.upper);
  }
  MUREL_FUZZ_CHECK(chain_multiplier >= 1 && chain_multiplier % 2 == 1, chain_multiplier);

  for (int i = 0; i < CONSOLE_LINES; ++i) {
    MUREL_FUZZ_CHECK(std::memchr(console_ring[i], 0, CONSOLE_LINE_SIZE) != nullptr, i);
  }
  const std::size_t input = std::strlen(console_input_line());
  MUREL_FUZZ_CHECK(input <= CONSOLE_INPUT_MAX, static_cast<long long>(input));
  if (console_mode != CONSOLE_BLUE_SCREEN) {
    MUREL_FUZZ_CHECK(prompt_length >= 0 && static_cast<std::size_t>(prompt_length) <= input,
                     prompt_length);
  }

  if (display_ready) {
    MUREL_FUZZ_CHECK(render_slots.draw_background && render_slots.step_animation &&
                         render_slots.blit_sprite && render_slots.draw_background_cell,
                     0);
  }
}

// One turn of the frame loop that steps: a game step and a drawn frame.
inline void frame(Run& run) {
  if (run.quit) return;
  if (window_active) {
    step_frame();
    check_invariants(run);
  }
  pump(run);
  check_invariants(run);
}

// One message through the window procedure, then whatever it posted.
inline void deliver(Run& run, const Message& m) {
  if (run.quit) return;
  window_proc(m);
  pump(run);
  check_invariants(run);
}

inline void key_down(Run& run, std::uint32_t vk) {
  deliver(run, {WM_KEYDOWN, vk, KEY_DOWN_LPARAM});
}
inline void key_up(Run& run, std::uint32_t vk) { deliver(run, {WM_KEYUP, vk, KEY_UP_LPARAM}); }

}  // namespace murel::fuzz
