// Times the game screen as the frame composer draws it, over the headless
// backend's surface: a full repaint (background, top bar, a half-full
// board) and an incremental play frame (the block's cells and the time),
// per pixel format and per combination of transparency and translucency,
// over the desktop copy and over the solid colour.
//
//   build/bench/murel_bench_frame [--benchmark_filter=...]
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>

#include "bg/bg.h"
#include "dd/dd.h"
#include "game/game.h"
#include "gfx/gfx.h"
#include "platform/platform.h"
#include "sprite/sprite.h"
#include "windoze/windoze.h"

namespace murel {
namespace {

// The program's start as far as drawing needs it, over a headless backend
// of the given format; released again when the benchmark ends.
class Scene {
 public:
  Scene(int format, std::uint32_t option_bits) {
    CommandLine cmd;
    cmd.headless = true;
    cmd.pixel_format = format;
    std::string error;
    platform_ = make_headless_platform(cmd, error);
    if (!platform_) {
      std::fprintf(stderr, "no headless backend: %s\n", error.c_str());
      return;
    }
    g_platform = platform_.get();
    seed_random(7);
    options = option_bits;
    ok_ = create_window() && init_display() && render_slots.convert_art() && lock_surface(surface_);
    // A board filled to half its height: plain cells with a few marked and
    // due ones among them, as a game in progress looks.
    for (int column = 0; column < BOARD_COLUMNS; ++column) {
      for (int row = 0; row < COLUMN_CELLS; ++row) {
        const Cell colour = 1 + static_cast<Cell>((column * 7 + row * 3) % 5);
        const Cell flags = (column + row) % 11 == 0   ? CELL_MARKED
                           : (column * row) % 13 == 5 ? CELL_REMOVE
                                                      : 0;
        board[column][row] = row < 6 ? colour | flags : CELL_EMPTY;
      }
    }
    block = {9, 10, 2, 6};
    GameState = INPUT_LOOP;
    paused = 0;
    level = 4;
    fps = 60;
    current_record.score = 4321;
    current_record.time = 60 * 125;
    frame_counter = 1;  // not a multiple of 8: no animation step inside the loop
  }
  ~Scene() {
    if (ok_) unlock_surface();
    free_art();
    release_display();
    free_desktop();
    g_platform = nullptr;
  }
  bool ok() const { return ok_; }
  std::uint8_t* pixels() const { return surface_.pixels; }

 private:
  std::unique_ptr<Platform> platform_;
  FrameSurface surface_;
  bool ok_ = false;
};

const char* const kEffects[4] = {"opaque", "transparent", "translucent", "both"};
const char* const kFormats[4] = {"1:5:5:5", "5:6:5", "8:8:8", "8:8:8:8"};

// Arguments: pixel format, effects (bit 0 transparency, bit 1
// translucency), desktop background (1) or solid colour (0).
void run(benchmark::State& state, bool full) {
  const int format = static_cast<int>(state.range(0));
  const std::uint32_t effects = static_cast<std::uint32_t>(state.range(1));
  const bool desktop = state.range(2) != 0;
  Scene scene(format, effects * OPT_TRANSPARENCY | (desktop ? OPT_BACKGROUND : 0));
  if (!scene.ok()) {
    state.SkipWithError("the display could not be set up");
    return;
  }
  state.SetLabel(std::string(kFormats[format]) + " " + kEffects[effects] +
                 (desktop ? " desktop" : " solid"));
  RedrawFlag = 1;
  draw_game_screen(scene.pixels());  // the block is on screen before the first incremental frame
  for (auto _ : state) {
    RedrawFlag = full ? 1 : 0;
    draw_game_screen(scene.pixels());
    benchmark::ClobberMemory();
  }
}

void BM_FullRepaint(benchmark::State& state) { run(state, true); }
void BM_PlayFrame(benchmark::State& state) { run(state, false); }

void all_cases(benchmark::internal::Benchmark* b) {
  b->ArgNames({"format", "effects", "desktop"});
  b->ArgsProduct({{0, 1, 2, 3}, {0, 1, 2, 3}, {1, 0}});
}

BENCHMARK(BM_FullRepaint)->Apply(all_cases);
BENCHMARK(BM_PlayFrame)->Apply(all_cases);

}  // namespace
}  // namespace murel

BENCHMARK_MAIN();
