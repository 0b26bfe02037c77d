// What recording costs: one whole scripted game (a few thousand frames of
// play with key messages, name entry; the start is not timed) run by the
// program's own
// frame loop over the headless backend, once straight over the backend and
// once through the journal that records every game and keeps the one that
// enters the table. The goal: no measurable difference.
//
//   build-bench/bench/murel_bench_replay
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>

#include "game/game.h"
#include "main/main.h"
#include "ratios.h"
#include "replay/replay.h"
#include "windoze/windoze.h"

namespace murel::bench {
namespace {

std::string script_file() {
  static const std::string path = [] {
    const char* dir = std::getenv("TMPDIR");
    const std::string p = std::string(dir != nullptr ? dir : "/tmp") + "/murel-bench-replay-" +
                          std::to_string(static_cast<long>(::getpid())) + ".txt";
    std::string s = "wait WAIT_START\nkey SPACE\nframes 1\n";
    for (int i = 0; i < 20; ++i) {
      const int digit = 1 + (i * 4) % 9;
      s += "down " + std::to_string(digit) + "\nframes 2\nkey DOWN\nup " + std::to_string(digit) +
           "\nframes 40\nkey LEFT\nframes 3\n";
    }
    s += "down 1\n";
    for (int i = 0; i < 8; ++i) s += "frames 2\nkey DOWN\nframes 40\n";
    s += "up 1\nwait ENTER_NAME 3000\ntype BENCH\nkey ENTER\nframes 2\n";
    std::FILE* f = std::fopen(p.c_str(), "w");
    if (f != nullptr) {
      std::fputs(s.c_str(), f);
      std::fclose(f);
    }
    std::atexit([] { std::remove(script_file().c_str()); });
    return p;
  }();
  return path;
}

// The game once, timed from its first frame to its last; the frames
// stepped.
std::uint32_t play(benchmark::State& state, bool journal) {
  state.PauseTiming();
  CommandLine cmd;
  cmd.headless = true;
  cmd.has_seed = true;
  cmd.seed = 7;
  cmd.pixel_format = 3;
  cmd.faults = {"store_open"};  // nothing read or written
  cmd.script = script_file();
  std::string error;
  std::unique_ptr<Platform> backend = make_headless_platform(cmd, error);
  if (!backend) return 0;
  std::unique_ptr<Platform> layer;
  if (journal) layer = make_journal(*backend, cmd, cmd.text, error);
  g_platform = journal ? layer.get() : backend.get();
  reset_program_state();
  g_platform->set_hooks({dump_state, [] { return static_cast<int>(GameState); },
                         [] { return frames_stepped; }, nullptr, nullptr});
  if (start_program(cmd) == StartResult::started) {
    state.ResumeTiming();
    for (;;) {
      Message m;
      if (g_platform->peek_message(m)) {
        if (m.id == WM_QUIT) break;
        window_proc(m);
      } else if (window_active) {
        step_frame();
      }
    }
    state.PauseTiming();
  }
  shut_down();
  const std::uint32_t frames = frames_stepped;
  g_platform = nullptr;
  state.ResumeTiming();
  return frames;
}

void BM_Game(benchmark::State& state, bool journal) {
  std::uint32_t frames = 0;
  for (auto _ : state) frames = play(state, journal);
  if (frames < 1000) return state.SkipWithError("the game did not run");
  state.counters["frames"] = frames;
  state.counters["frame_us"] = benchmark::Counter(
      static_cast<double>(frames),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

BENCHMARK_CAPTURE(BM_Game, plain, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Game, recorded, true)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace murel::bench

int main(int argc, char** argv) {
  using namespace murel::bench;
  Ratios ratios;
  ratios.add({"recording", "a scripted game recorded / the same game not recorded",
              "BM_Game/recorded", "BM_Game/plain", true, 1.02});
  return ratios.run(argc, argv);
}
