// The program's own start over a headless backend of one pixel format,
// then the option set applied as the terminal applies it: window, display,
// converted art, the desktop picture and (when the options ask for one)
// the animated background, with the surface locked. Released again when
// the scene ends.
#pragma once

#include <cstdio>
#include <memory>
#include <string>

#include "bg/bg.h"
#include "bgfx/bgfx.h"
#include "dd/dd.h"
#include "game/game.h"
#include "gfx/gfx.h"
#include "main/main.h"
#include "platform/platform.h"
#include "sprite/sprite.h"
#include "windoze/windoze.h"

namespace murel::bench {

inline const char* const kFormats[4] = {"1:5:5:5", "5:6:5", "8:8:8", "8:8:8:8"};
// Bit 0 transparency, bit 1 translucency.
inline const char* const kEffects[4] = {"opaque", "transparent", "translucent", "both"};
inline std::uint32_t effect_bits(int effects) {
  return (effects & 1 ? OPT_TRANSPARENCY : 0) | (effects & 2 ? OPT_TRANSLUCENCY : 0);
}

class Scene {
 public:
  Scene(int format, std::uint32_t option_bits) {
    CommandLine cmd;
    cmd.headless = true;
    cmd.pixel_format = format;
    cmd.has_seed = true;
    cmd.seed = 7;
    cmd.faults = {"store_open"};  // the defaults, and no store read or written
    std::string error;
    platform_ = make_headless_platform(cmd, error);
    if (!platform_) {
      std::fprintf(stderr, "no headless backend: %s\n", error.c_str());
      return;
    }
    g_platform = platform_.get();
    reset_program_state();
    ok_ = start_program(cmd) == StartResult::started;
    if (ok_) apply_options(option_bits);
    ok_ = ok_ && lock_surface(surface_);
    fps = 60;
    level = 4;
    paused = 0;
    current_record.score = 4321;
    current_record.time = 60 * 125;
    frame_counter = 1;  // not a multiple of 8: frames draw, the animation stands still
  }
  ~Scene() {
    if (ok_ && !unlock_surface()) std::fprintf(stderr, "the scene's surface did not unlock\n");
    shut_down();
    g_platform = nullptr;
  }
  Scene(const Scene&) = delete;
  Scene& operator=(const Scene&) = delete;

  bool ok() const { return ok_; }
  std::uint8_t* pixels() const { return surface_.pixels; }
  std::size_t surface_bytes() const {
    return static_cast<std::size_t>(surface_pitch) * SCREEN_HEIGHT;
  }

  // Every one of the 228 board cells holds a tile: the six colours on all
  // three sheets, so every tile image is drawn.
  static void fill_board() {
    for (int column = 0; column < BOARD_COLUMNS; ++column) {
      for (int row = 0; row < COLUMN_CELLS; ++row) {
        const Cell colour = 1 + static_cast<Cell>((column * 7 + row * 3) % 6);
        const Cell flags = (column + row) % 5 == 0   ? CELL_MARKED
                           : (column * row) % 7 == 3 ? CELL_REMOVE
                                                     : 0;
        board[column][row] = row < BOARD_ROWS ? colour | flags : CELL_EMPTY;
      }
    }
  }

 private:
  std::unique_ptr<Platform> platform_;
  FrameSurface surface_;
  bool ok_ = false;
};

// Particles of the field that lie inside the window: the pixels the
// particle pass of a full repaint writes.
inline int particles_in_window() {
  int n = 0;
  for (int i = 0; i < PARTICLES; ++i) {
    const std::int32_t x = particles.x[i], y = particles.y[i];
    if (x >= 0 && x < SCREEN_WIDTH && y >= 0 && y < SCREEN_HEIGHT) ++n;
  }
  return n;
}

}  // namespace murel::bench
