// The game screen as the frame composer draws it, over the headless
// backend's surface, per pixel format and per combination of transparency
// and translucency, always over the desktop picture with the fractal (the
// animation with the most particles) behind the board:
//
// - a full repaint: background and particles, the top bar (labels, level,
//   score, time) and a tile in every one of the 228 board cells;
// - a memcpy of as many bytes as that repaint writes, into the same
//   surface, as the yardstick of what the memory allows;
// - an incremental play frame: the falling block's two old cells repainted,
//   its two new ones drawn, and the time.
//
//   build-bench/bench/murel_bench_frame [--benchmark_filter=...]
#include <cstring>
#include <string>
#include <vector>

#include "ratios.h"
#include "scene.h"

namespace murel::bench {
namespace {

constexpr std::uint32_t kScene = OPT_BACKGROUND | OPT_ANIM_FRACTAL;

// Pixels a full repaint of the scene covers: the whole window, the labels
// (68, 84 and 84 x 32), twelve digits of 20 x 32 (level, score, time), the
// time's background when art is not opaque, the 228 tiles, and one pixel
// for every particle inside the window.
std::size_t repaint_pixels(int effects) {
  std::size_t n = std::size_t{SCREEN_WIDTH} * SCREEN_HEIGHT;
  n += (68 + 84 + 84) * 32 + 12 * 20 * 32;
  if (effects != 0) n += 100 * 32;
  n += std::size_t{BOARD_COLUMNS} * BOARD_ROWS * 32 * 32;
  return n + static_cast<std::size_t>(particles_in_window());
}

void label(benchmark::State& state, int format, int effects) {
  state.SetLabel(std::string(kFormats[format]) + " " + kEffects[effects]);
}

void BM_FullRepaint(benchmark::State& state) {
  const int format = static_cast<int>(state.range(0)), effects = static_cast<int>(state.range(1));
  Scene scene(format, kScene | effect_bits(effects));
  if (!scene.ok()) return state.SkipWithError("the display could not be set up");
  label(state, format, effects);
  Scene::fill_board();
  GameState = GENERATE_BLOCK;  // a full repaint on every frame, no falling block
  for (auto _ : state) {
    draw_game_screen(scene.pixels());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * repaint_pixels(effects) *
                                                    static_cast<std::size_t>(bytes_per_pixel)));
}

void BM_Memcpy(benchmark::State& state) {
  const int format = static_cast<int>(state.range(0)), effects = static_cast<int>(state.range(1));
  Scene scene(format, kScene | effect_bits(effects));
  if (!scene.ok()) return state.SkipWithError("the display could not be set up");
  label(state, format, effects);
  const std::size_t bytes = repaint_pixels(effects) * static_cast<std::size_t>(bytes_per_pixel);
  // As many bytes as the repaint writes, into the same surface: the whole
  // surface first, then again from its start for the rest.
  const std::size_t chunk = scene.surface_bytes();
  std::vector<std::uint8_t> source(chunk, 0x5A);
  for (auto _ : state) {
    for (std::size_t done = 0; done < bytes; done += chunk) {
      std::memcpy(scene.pixels(), source.data(), std::min(chunk, bytes - done));
    }
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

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

void all_cases(benchmark::internal::Benchmark* b) {
  b->ArgNames({"format", "effects"});
  b->ArgsProduct({{0, 1, 2, 3}, {0, 1, 2, 3}});
}

BENCHMARK(BM_FullRepaint)->Apply(all_cases);
BENCHMARK(BM_Memcpy)->Apply(all_cases);
BENCHMARK(BM_PlayFrame)->Apply(all_cases);

std::string name(const char* bm, int format, int effects) {
  return std::string(bm) + "/format:" + std::to_string(format) +
         "/effects:" + std::to_string(effects);
}

}  // namespace
}  // namespace murel::bench

int main(int argc, char** argv) {
  using namespace murel::bench;
  Ratios ratios;
  for (int format = 0; format < 4; ++format) {
    for (int effects = 0; effects < 4; ++effects) {
      const std::string what = std::string(kFormats[format]) + " " + kEffects[effects];
      ratios.add({"full repaint", "full repaint / memcpy of its bytes, " + what,
                  name("BM_FullRepaint", format, effects), name("BM_Memcpy", format, effects), true,
                  2});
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
  return ratios.run(argc, argv);
}
