// The game screen as the frame composer draws it, over the headless
// backend's surface, per pixel format and per combination of transparency
// and translucency, always over the desktop picture with the fractal (the
// animation with the most particles) behind the board:
//
// - the floor: one copy of the window's rows out of the desktop picture,
//   the least any frame that shows the desktop behind the game costs;
// - a full repaint: background and particles, the top bar (labels, level,
//   score, time) and a tile in every one of the 228 board cells;
// - an incremental play frame: the falling block's two old cells repainted,
//   its two new ones drawn, and the time;
// - a typical frame: the drawing time of every frame of a scripted game
//   (game_run.h), from the title on, divided by their number, so that full
//   repaints, fractal steps, index rebuilds and play frames come in the
//   proportions the game has.
//
//   build-bench/bench/murel_bench_frame [--benchmark_filter=...]
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "game_run.h"
#include "ratios.h"
#include "scene.h"

namespace murel::bench {
namespace {

constexpr std::uint32_t kScene = OPT_BACKGROUND | OPT_ANIM_FRACTAL;
// Frames of each scripted game the typical frame is taken over.
constexpr int kGameFrames = 12000;

void label(benchmark::State& state, int format, int effects) {
  state.SetLabel(std::string(kFormats[format]) + " " + kEffects[effects]);
}

void BM_Floor(benchmark::State& state) {
  const int format = static_cast<int>(state.range(0));
  Scene scene(format, kScene);
  if (!scene.ok()) return state.SkipWithError("the display could not be set up");
  state.SetLabel(kFormats[format]);
  const Point corner = g_platform->client_to_screen({0, 0});
  if (corner.x < 0 || corner.y < 0 || corner.x + SCREEN_WIDTH > desktop_width ||
      corner.y + SCREEN_HEIGHT > desktop_height || !desktop_image.pixels) {
    return state.SkipWithError("the window is not inside the desktop picture");
  }
  const std::size_t bpp = static_cast<std::size_t>(bytes_per_pixel);
  const std::size_t row = SCREEN_WIDTH * bpp;
  const std::uint8_t* const picture =
      desktop_image.pixels.get() +
      (static_cast<std::size_t>(corner.y) * desktop_width + static_cast<std::size_t>(corner.x)) *
          bpp;
  const std::size_t picture_pitch = static_cast<std::size_t>(desktop_width) * bpp;
  for (auto _ : state) {
    for (int y = 0; y < SCREEN_HEIGHT; ++y) {
      std::memcpy(scene.pixels() + static_cast<std::size_t>(y) * surface_pitch,
                  picture + y * picture_pitch, row);
    }
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * row *
                                                    static_cast<std::size_t>(SCREEN_HEIGHT)));
}

// Full repaints over a field that stands still; `after_step`: each right
// after a step, as the first repaint after one pays, the particles' index
// and whatever is made from it made anew (the step's own work left out;
// the field stays where it is).
void full_repaints(benchmark::State& state, bool after_step) {
  const int format = static_cast<int>(state.range(0)), effects = static_cast<int>(state.range(1));
  Scene scene(format, kScene | effect_bits(effects));
  if (!scene.ok()) return state.SkipWithError("the display could not be set up");
  label(state, format, effects);
  Scene::fill_board();
  GameState = GENERATE_BLOCK;  // no falling block
  for (auto _ : state) {
    if (after_step) particles_moved();
    RedrawFlag = 1;  // a full repaint, as asked for after a step or a new state
    draw_game_screen(scene.pixels());
    benchmark::ClobberMemory();
  }
}
void BM_FullRepaint(benchmark::State& state) { full_repaints(state, false); }
void BM_FullRepaintAfterStep(benchmark::State& state) { full_repaints(state, true); }

void BM_PlayFrame(benchmark::State& state) {
  const int format = static_cast<int>(state.range(0)), effects = static_cast<int>(state.range(1));
  Scene scene(format, kScene | effect_bits(effects));
  if (!scene.ok()) return state.SkipWithError("the display could not be set up");
  label(state, format, effects);
  Scene::fill_board();
  GameState = INPUT_LOOP;
  block = {8, 10, 2, 6};
  RedrawFlag = 1;
  draw_game_screen(scene.pixels());  // the block is on screen before the first play frame
  int step = 0;
  for (auto _ : state) {
    // The block moves a column each frame: two cells erased, two drawn.
    block.column = 8 + (++step & 1);
    RedrawFlag = 0;
    draw_game_screen(scene.pixels());
    benchmark::ClobberMemory();
  }
}

// One repetition is one whole game; its time is the drawing's per frame.
void BM_TypicalFrame(benchmark::State& state) {
  const int format = static_cast<int>(state.range(0)), effects = static_cast<int>(state.range(1));
  label(state, format, effects);
  const std::string script =
      "/tmp/murel-bench-game-" + std::to_string(static_cast<long>(getpid())) + ".txt";
  GameRun run;
  for (auto _ : state) run = run_scripted_game(format, effects, kGameFrames, script);
  std::remove(script.c_str());
  if (!run.ok || run.frames == 0) return state.SkipWithError("the scripted game did not run");
  const double frames = static_cast<double>(run.frames);
  state.counters["ns"] = run.ns_per_frame();
  state.counters["whole"] = static_cast<double>(run.whole_window_states) / frames;
  state.counters["steps"] = static_cast<double>(run.animation_steps) / frames;
  state.counters["play"] = static_cast<double>(run.play_frames) / frames;
}

void all_cases(benchmark::internal::Benchmark* b) {
  b->ArgNames({"format", "effects"});
  b->ArgsProduct({{0, 1, 2, 3}, {0, 1, 2, 3}});
}

BENCHMARK(BM_Floor)->ArgName("format")->DenseRange(0, 3);
BENCHMARK(BM_FullRepaint)->Apply(all_cases);
BENCHMARK(BM_FullRepaintAfterStep)->Apply(all_cases);
BENCHMARK(BM_PlayFrame)->Apply(all_cases);
BENCHMARK(BM_TypicalFrame)->Apply(all_cases)->Iterations(1);

std::string name(const char* bm, int format, int effects) {
  return std::string(bm) + "/format:" + std::to_string(format) +
         "/effects:" + std::to_string(effects);
}
// A benchmark of a fixed number of iterations carries it in its name.
std::string game_name(int format, int effects) {
  return name("BM_TypicalFrame", format, effects) + "/iterations:1";
}
std::string floor_name(int format) { return "BM_Floor/format:" + std::to_string(format); }

std::string percent(double fraction) {
  char text[16];
  std::snprintf(text, sizeof text, "%.0f %%", 100 * fraction);
  return text;
}

}  // namespace
}  // namespace murel::bench

int main(int argc, char** argv) {
  using namespace murel::bench;
  Ratios ratios;
  for (int format = 0; format < 4; ++format) {
    for (int effects = 0; effects < 4; ++effects) {
      const std::string what = std::string(kFormats[format]) + " " + kEffects[effects];
      ratios.add({"full repaint", "full repaint / one copy of the window's rows, " + what,
                  name("BM_FullRepaint", format, effects), floor_name(format), true, 1.5});
    }
  }
  for (int format = 0; format < 4; ++format) {
    for (int effects = 0; effects < 4; ++effects) {
      const std::string what = std::string(kFormats[format]) + " " + kEffects[effects];
      ratios.add({"typical frame",
                  "frame of a scripted game / one copy of the window's rows, " + what,
                  game_name(format, effects), floor_name(format), true, 0.6});
    }
  }
  for (int format = 0; format < 4; ++format) {
    for (int effects = 0; effects < 4; ++effects) {
      const std::string what = std::string(kFormats[format]) + " " + kEffects[effects];
      ratios.add({"play frame", "play frame / full repaint, " + what,
                  name("BM_PlayFrame", format, effects), name("BM_FullRepaint", format, effects),
                  true, 0.05});
    }
  }
  ratios.rows_from([](const Collector& c) {
    std::vector<std::string> rows;
    for (int format = 0; format < 4; ++format) {
      const std::string game = game_name(format, 2);
      const double whole = c.counter(game, "whole");
      if (whole < 0) continue;
      rows.push_back(
          "| typical frame | frames of the scripted game, " + std::string(kFormats[format]) +
          " translucent: showing the whole board (between blocks, a game's end, a redraw) / "
          "animation steps / play frames | " +
          percent(whole) + " / " + percent(c.counter(game, "steps")) + " / " +
          percent(c.counter(game, "play")) + " | none | reported |");
    }
    return rows;
  });
  return ratios.run(argc, argv);
}
