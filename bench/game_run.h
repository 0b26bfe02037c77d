// A whole scripted game run in this process over the headless backend,
// with the CPU time of each frame's drawing (from the surface's lock to its
// unlock, where the frame composer does all its work) added up, and the
// frames counted by what they hold. The game is that of scripts/bench.sh:
// started from the title, blocks moved and dropped, names entered when a
// game ends, the options of a case set from the menu first.
#pragma once

#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "bgfx/bgfx.h"
#include "dd/dd.h"
#include "game/game.h"
#include "main/main.h"
#include "platform/forwarding_platform.h"
#include "platform/platform.h"
#include "windoze/windoze.h"

namespace murel::bench {

inline std::int64_t thread_cpu_ns() {
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return std::int64_t{t.tv_sec} * 1000000000 + t.tv_nsec;
}

// What a run drew: frames from the title on, their drawing time, and how
// many of them stepped the animation, came in a state that shows the
// whole board (the redraw flag set, or a game state other than play), or
// were incremental.
struct GameRun {
  bool ok = false;
  std::int64_t frames = 0;
  std::int64_t drawing_ns = 0;
  std::int64_t animation_steps = 0;
  std::int64_t whole_window_states = 0;
  std::int64_t play_frames = 0;
  double ns_per_frame() const { return frames > 0 ? double(drawing_ns) / double(frames) : -1; }
};

// The script: to the title, the options of `effects` (bit 0 transparency,
// bit 1 translucency; the defaults have translucency only), then cycles of
// a key and twelve frames until `frames` are spent.
inline std::string game_script(int effects, int frames) {
  std::ostringstream s;
  s << "wait WAIT_START\n";
  if (effects & 1) s << "menu " << CMD_TRANSPARENCY << "\n";
  if (!(effects & 2)) s << "menu " << CMD_TRANSLUCENCY << "\n";
  static const char* const keys[4] = {"LEFT", "UP", "RIGHT", "DOWN"};
  for (int cycle = 0, left = frames; left > 0; ++cycle) {
    s << "key " << keys[cycle % 4] << "\n";
    if (cycle % 16 == 15) s << "key ENTER\nkey SPACE\n";
    const int n = left < 12 ? left : 12;
    s << "frames " << n << "\n";
    left -= n;
  }
  return s.str();
}

// Every call goes to the headless backend; lock and unlock also time and
// count the frame between them.
class TimedPlatform final : public ForwardingPlatform {
 public:
  TimedPlatform(std::unique_ptr<Platform> inner, GameRun& run)
      : ForwardingPlatform(*inner), owned_(std::move(inner)), run_(run) {}

  std::uint32_t lock_surface(std::uint8_t*& pixels) override {
    const std::uint32_t r = inner_->lock_surface(pixels);
    counting_ = counting_ || GameState == WAIT_START;
    if (r == RESULT_OK && counting_) {
      ++run_.frames;
      const bool step = (options & OPT_ANIM_MASK) && frame_counter % 8 == 0;
      const bool game_screen = GameState >= GENERATE_BLOCK && GameState <= GAME_OVER3;
      if (step) ++run_.animation_steps;
      if (step || RedrawFlag || (game_screen && GameState != INPUT_LOOP)) {
        ++run_.whole_window_states;
      } else if (GameState == INPUT_LOOP) {
        ++run_.play_frames;
      }
      started_ = thread_cpu_ns();
    }
    return r;
  }
  std::uint32_t unlock_surface() override {
    if (started_ >= 0) run_.drawing_ns += thread_cpu_ns() - started_;
    started_ = -1;
    return inner_->unlock_surface();
  }

 private:
  std::unique_ptr<Platform> owned_;
  GameRun& run_;
  bool counting_ = false;
  std::int64_t started_ = -1;
};

// The game of `frames` frames in `format` with `effects`, from a script
// file `script_path` written here, in this process.
inline GameRun run_game_here(int format, int effects, int frames, const std::string& script_path) {
  GameRun run;
  {
    std::FILE* f = std::fopen(script_path.c_str(), "w");
    if (f == nullptr) return run;
    const std::string text = game_script(effects, frames);
    const bool written = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    if (std::fclose(f) != 0 || !written) return run;
  }
  CommandLine cmd;
  cmd.headless = true;
  cmd.pixel_format = format;
  cmd.has_seed = true;
  cmd.seed = 1;
  cmd.script = script_path;
  std::string error;
  std::unique_ptr<Platform> inner = make_headless_platform(cmd, error);
  if (!inner) {
    std::fprintf(stderr, "no headless backend: %s\n", error.c_str());
    return run;
  }
  TimedPlatform platform(std::move(inner), run);
  const int code = run_program(platform, cmd);
  run.ok = code == 0;
  if (!run.ok) std::fprintf(stderr, "the scripted game ended with %d\n", code);
  return run;
}

}  // namespace murel::bench

namespace murel::bench {

// The same in a child process of its own, so that every game starts from
// the program's state at start, whatever an earlier one left behind.
inline GameRun run_scripted_game(int format, int effects, int frames,
                                 const std::string& script_path) {
  GameRun run;
  int pipe_ends[2];
  if (pipe(pipe_ends) != 0) return run;
  const pid_t child = fork();
  if (child < 0) {
    close(pipe_ends[0]);
    close(pipe_ends[1]);
    return run;
  }
  if (child == 0) {
    close(pipe_ends[0]);
    const GameRun result = run_game_here(format, effects, frames, script_path);
    const bool sent = write(pipe_ends[1], &result, sizeof result) == sizeof result;
    _exit(sent ? 0 : 1);
  }
  close(pipe_ends[1]);
  GameRun received;
  const bool got = read(pipe_ends[0], &received, sizeof received) == sizeof received;
  close(pipe_ends[0]);
  int status = 0;
  waitpid(child, &status, 0);
  if (got && WIFEXITED(status) && WEXITSTATUS(status) == 0) run = received;
  return run;
}

}  // namespace murel::bench
