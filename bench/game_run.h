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
class TimedPlatform final : public Platform {
 public:
  TimedPlatform(std::unique_ptr<Platform> inner, GameRun& run)
      : inner_(std::move(inner)), run_(run) {}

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

  void set_hooks(ProgramHooks hooks) override { inner_->set_hooks(std::move(hooks)); }
  int exit_code(int code) override { return inner_->exit_code(code); }
  std::uint32_t clock_ms() override { return inner_->clock_ms(); }
  void sleep_ms(std::uint32_t ms) override { inner_->sleep_ms(ms); }
  std::uint32_t time_seconds() override { return inner_->time_seconds(); }
  bool register_class() override { return inner_->register_class(); }
  bool create_window(int x, int y, int w, int h) override {
    return inner_->create_window(x, y, w, h);
  }
  void show_window(bool show) override { inner_->show_window(show); }
  void destroy_window() override { inner_->destroy_window(); }
  void move_window(int x, int y) override { inner_->move_window(x, y); }
  Point client_to_screen(Point p) override { return inner_->client_to_screen(p); }
  void invalidate_desktop() override { inner_->invalidate_desktop(); }
  void post_message(const Message& m) override { inner_->post_message(m); }
  bool peek_message(Message& m) override { return inner_->peek_message(m); }
  bool take_waiting_message(Message& m) override { return inner_->take_waiting_message(m); }
  void idle() override { inner_->idle(); }
  void message_box(const std::string& title, const std::string& text, bool error_icon) override {
    inner_->message_box(title, text, error_icon);
  }
  void show_cursor() override { inner_->show_cursor(); }
  void set_cursor(Cursor c) override { inner_->set_cursor(c); }
  std::uint32_t track_popup_menu(const std::vector<MenuItem>& items, Point at) override {
    return inner_->track_popup_menu(items, at);
  }
  bool capture_open(int& w, int& h, int& bits) override { return inner_->capture_open(w, h, bits); }
  void capture_read(std::uint8_t* pixels) override { inner_->capture_read(pixels); }
  void capture_close() override { inner_->capture_close(); }
  std::unique_ptr<std::uint8_t[]> allocate(std::size_t size, Allocation what) override {
    return inner_->allocate(size, what);
  }
  std::uint32_t display_create() override { return inner_->display_create(); }
  std::uint32_t set_cooperative_level() override { return inner_->set_cooperative_level(); }
  std::uint32_t create_primary_surface() override { return inner_->create_primary_surface(); }
  std::uint32_t create_offscreen_surface(int w, int h) override {
    return inner_->create_offscreen_surface(w, h);
  }
  std::uint32_t get_surface_desc(SurfaceDesc& desc) override {
    return inner_->get_surface_desc(desc);
  }
  std::uint32_t restore_primary() override { return inner_->restore_primary(); }
  std::uint32_t restore_offscreen() override { return inner_->restore_offscreen(); }
  void release_primary() override { inner_->release_primary(); }
  void release_offscreen() override { inner_->release_offscreen(); }
  void release_display() override { inner_->release_display(); }
  void wait_vertical_blank() override { inner_->wait_vertical_blank(); }
  std::uint32_t blit_to_screen(int x, int y) override { return inner_->blit_to_screen(x, y); }
  void frame_drawn(const DrawnArea& area) override { inner_->frame_drawn(area); }
  bool store_open_read() override { return inner_->store_open_read(); }
  bool store_read(const std::string& name, std::uint32_t& value) override {
    return inner_->store_read(name, value);
  }
  bool store_create() override { return inner_->store_create(); }
  bool store_write(const std::string& name, std::uint32_t value) override {
    return inner_->store_write(name, value);
  }
  void store_keep_aside() override { inner_->store_keep_aside(); }
  bool store_close() override { return inner_->store_close(); }
  void play_sound(const std::uint8_t* wave, std::size_t size) override {
    inner_->play_sound(wave, size);
  }
  void stop_sound() override { inner_->stop_sound(); }
  bool joystick_capture(int id) override { return inner_->joystick_capture(id); }
  void joystick_release(int id) override { inner_->joystick_release(id); }
  bool joystick_attached() override { return inner_->joystick_attached(); }
  const Resource* find_resource(int id) override { return inner_->find_resource(id); }
  const std::uint8_t* load_resource(const Resource* r) override { return inner_->load_resource(r); }

 private:
  std::unique_ptr<Platform> inner_;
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
