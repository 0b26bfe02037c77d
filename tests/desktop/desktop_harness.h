// Runs the real murel binary on a desktop of its own: an Xvfb server on a
// free display number, a known picture on its root window, xdotool for the
// user and ImageMagick's import for screenshots. Every child process gets
// a bounded life and SIGKILL after it (SDL turns SIGTERM into a close
// request, which a stuck run would never answer), and dies with the test.
//
// The tests must hold on a loaded machine: a deadline here only catches a
// hang (tens of seconds), and a test waits for the state it needs (a window
// mapped, drawn and focused; a picture on the screen) by polling, never by
// sleeping and hoping. Keys go through XTest to the focused window, as a
// person's do: `xdotool key --window` sends synthetic events stamped with
// time 0, which SDL's key-repeat filter can merge with the next press of
// the same key.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "../support/files.h"

extern char** environ;

namespace murel_desktop {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

using murel_support::read_file;
using murel_support::write_file;

inline void sleep_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Variables to set (a value) or remove (nullopt) in a child's environment.
using Env = std::map<std::string, std::optional<std::string>>;

// A scratch folder removed with the test.
class Sandbox : public murel_support::ScratchDir {
 public:
  Sandbox() : ScratchDir("murel-desktop") {}
  fs::path operator/(const std::string& name) const { return dir() / name; }
};

// A child process; killed with SIGKILL if it outlives its owner.
class Child {
 public:
  Child(const std::vector<std::string>& argv, const Env& env, const fs::path& out,
        const fs::path& err, int keep_fd = -1) {
    std::vector<std::string> envs;
    for (char** e = environ; *e != nullptr; ++e) {
      const std::string entry = *e;
      const std::string name = entry.substr(0, entry.find('='));
      if (!env.contains(name)) envs.push_back(entry);
    }
    for (const auto& [name, value] : env) {
      if (value) envs.push_back(name + "=" + *value);
    }
    std::vector<char*> args, envp;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    for (const std::string& e : envs) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    const pid_t parent = getpid();
    pid_ = fork();
    if (pid_ == 0) {
      // Dies with the test, whatever ends it.
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (getppid() != parent) _exit(127);
      setpgid(0, 0);
      const int in = open("/dev/null", O_RDONLY);
      const int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(in, 0);
      dup2(o, 1);
      dup2(e, 2);
      for (int fd = 3; fd < 1024; ++fd) {
        if (fd != keep_fd) close(fd);
      }
      execvpe(args[0], args.data(), envp.data());
      _exit(127);
    }
  }
  ~Child() { kill_now(); }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  pid_t pid() const { return pid_; }
  bool running() {
    if (done_) return false;
    int status = 0;
    const pid_t r = waitpid(pid_, &status, WNOHANG);
    if (r == pid_) finish(status);
    return !done_;
  }
  void signal(int sig) {
    if (running()) ::kill(pid_, sig);
  }
  // The exit code, once it ends within `timeout_ms`; -1 when it ends by a
  // signal, -2 when it is still running (it is then killed).
  int wait(int timeout_ms) {
    const auto end = Clock::now() + std::chrono::milliseconds(timeout_ms);
    while (running() && Clock::now() < end) sleep_ms(10);
    if (running()) {
      kill_now();
      return -2;
    }
    return code_;
  }
  void kill_now() {
    if (pid_ <= 0 || done_) return;
    ::kill(-pid_, SIGKILL);
    ::kill(pid_, SIGKILL);
    int status = 0;
    waitpid(pid_, &status, 0);
    finish(status);
  }

 private:
  void finish(int status) {
    done_ = true;
    code_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  pid_t pid_ = -1;
  bool done_ = false;
  int code_ = -1;
};

struct Result {
  int code = -1;
  std::string out;
  std::string err;
};

// A deadline that only catches a hang.
constexpr int HANG_MS = 30000;

// Polls `ready` until it holds, at most `timeout_ms`.
template <class Ready>
bool poll_until(int timeout_ms, Ready ready) {
  const auto end = Clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    if (ready()) return true;
    if (Clock::now() > end) return false;
    sleep_ms(100);
  }
}

// Runs a command to its end, at most `timeout_ms`.
inline Result run(const Sandbox& box, const std::vector<std::string>& argv, const Env& env,
                  int timeout_ms = HANG_MS) {
  static std::atomic<int> counter{0};
  const std::string n = std::to_string(counter++);
  const fs::path out = box / ("run" + n + ".out"), err = box / ("run" + n + ".err");
  Result r;
  {
    Child child(argv, env, out, err);
    r.code = child.wait(timeout_ms);
  }
  r.out = read_file(out);
  r.err = read_file(err);
  fs::remove(out);
  fs::remove(err);
  return r;
}

// 8-bit RGB, rows top-down.
struct Image {
  int width = 0, height = 0;
  std::vector<std::uint8_t> rgb;
  const std::uint8_t* at(int x, int y) const {
    return rgb.data() + (static_cast<std::size_t>(y) * width + x) * 3;
  }
};

// A binary PPM (P6, maxval 255) as written by ImageMagick; empty when not
// one.
inline Image read_ppm(const fs::path& p) {
  const std::string data = read_file(p);
  std::istringstream in(data);
  std::string magic;
  int width = 0, height = 0, maxval = 0;
  in >> magic >> width >> height >> maxval;
  if (magic != "P6" || width <= 0 || height <= 0 || maxval != 255) return {};
  const std::size_t start = static_cast<std::size_t>(in.tellg()) + 1;
  const std::size_t size = static_cast<std::size_t>(width) * height * 3;
  if (data.size() < start + size) return {};
  return {width, height,
          std::vector<std::uint8_t>(data.begin() + start, data.begin() + start + size)};
}

inline bool write_ppm(const fs::path& p, const Image& image) {
  std::ofstream out(p, std::ios::binary);
  out << "P6\n" << image.width << " " << image.height << "\n255\n";
  out.write(reinterpret_cast<const char*>(image.rgb.data()),
            static_cast<std::streamsize>(image.rgb.size()));
  return static_cast<bool>(out);
}

// A picture in which no two places look alike: smooth colour waves with
// a little hashed noise, so a background copied from the wrong place, or
// upside down, shows.
inline Image test_picture(int width, int height) {
  Image image{width, height,
              std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height * 3)};
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      std::uint32_t h =
          static_cast<std::uint32_t>(x) * 73856093u ^ static_cast<std::uint32_t>(y) * 19349663u;
      h ^= h >> 13;
      h *= 0x5bd1e995u;
      h ^= h >> 15;
      std::uint8_t* p = image.rgb.data() + (static_cast<std::size_t>(y) * width + x) * 3;
      const double u = x / 61.0, v = y / 47.0;
      p[0] = static_cast<std::uint8_t>(120 + 90 * std::sin(u + 0.5 * v) + (h & 31));
      p[1] = static_cast<std::uint8_t>(120 + 90 * std::sin(0.7 * u - v + 1) + ((h >> 5) & 31));
      p[2] = static_cast<std::uint8_t>(120 + 90 * std::cos(0.4 * u + 0.9 * v) + ((h >> 10) & 31));
    }
  }
  return image;
}

struct Point {
  int x, y;
};

// ---- The desktop fade, as the colours come back through the screen -----

struct Fields {
  int r, g, b;
  bool operator==(const Fields&) const = default;
};

// The channel widths the screen shows of a pixel format.
inline Fields widths(int format) {
  switch (format) {
    case 0: return {5, 5, 5};
    case 1: return {5, 6, 5};
    default: return {8, 8, 8};
  }
}

inline Fields shown(int format, const std::uint8_t* rgb) {
  const Fields w = widths(format);
  return {rgb[0] >> (8 - w.r), rgb[1] >> (8 - w.g), rgb[2] >> (8 - w.b)};
}

// The faded background pixel over desktop pixel `rgb` (as the server
// holds it), in the format's own fields. Written from the fade's
// definition, not from the program: 16-bit captures are 1:5:5:5, whatever the screen.
inline Fields faded(int format, const std::uint8_t* rgb) {
  const int r5 = rgb[0] >> 3, g5 = rgb[1] >> 3, b5 = rgb[2] >> 3;
  switch (format) {
    case 0: return {13 + r5 / 2, 13 + g5 / 2, 16 + b5 / 2};
    case 1: return {13 + r5 / 2, 26 + g5, 16 + b5 / 2};
    case 2: return {97 + rgb[0] / 2, 97 + rgb[1] / 2, 128 + rgb[2] / 2};
    default: return {104 + rgb[0] / 2, 104 + rgb[1] / 2, 128 + rgb[2] / 2};
  }
}

// "" when the rectangle (window pixels) of the window at `at` shows the
// faded desktop exactly; else where it first does not.
inline std::string background_mismatch(const Image& shot, const Image& desktop, Point at,
                                       int format, int x0, int y0, int w, int h) {
  int bad = 0;
  std::string first;
  for (int y = y0; y < y0 + h; ++y) {
    for (int x = x0; x < x0 + w; ++x) {
      const int sx = at.x + x, sy = at.y + y;
      const Fields want = faded(format, desktop.at(sx, sy));
      const Fields got = shown(format, shot.at(sx, sy));
      if (want == got) continue;
      if (bad++ == 0) {
        first = "window pixel (" + std::to_string(x) + ", " + std::to_string(y) + ") shows " +
                std::to_string(got.r) + "," + std::to_string(got.g) + "," + std::to_string(got.b) +
                ", the fade gives " + std::to_string(want.r) + "," + std::to_string(want.g) + "," +
                std::to_string(want.b);
      }
    }
  }
  return bad == 0 ? "" : std::to_string(bad) + " pixels differ; " + first;
}

// An Xvfb server of its own, on a display number it picks itself.
class XServer {
 public:
  XServer(const Sandbox& box, int width, int height, int depth)
      : box_(box), width_(width), height_(height) {
    int fds[2];
    if (pipe(fds) != 0) {
      why_ = "no pipe";
      return;
    }
    const std::string geometry =
        std::to_string(width) + "x" + std::to_string(height) + "x" + std::to_string(depth);
    server_ = std::make_unique<Child>(
        std::vector<std::string>{"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0",
                                 geometry, "-noreset", "-nolisten", "tcp", "-ac"},
        Env{}, box / "xvfb.out", box / "xvfb.err", fds[1]);
    close(fds[1]);
    std::string number;
    pollfd p{fds[0], POLLIN, 0};
    const auto end = Clock::now() + std::chrono::seconds(10);
    while (Clock::now() < end && number.find('\n') == std::string::npos) {
      if (poll(&p, 1, 100) > 0) {
        char buffer[32];
        const ssize_t n = read(fds[0], buffer, sizeof buffer);
        if (n <= 0) break;
        number.append(buffer, static_cast<std::size_t>(n));
      }
      if (!server_->running()) break;
    }
    close(fds[0]);
    if (number.find('\n') == std::string::npos) {
      why_ = "Xvfb did not start: " + read_file(box / "xvfb.err");
      server_.reset();
      return;
    }
    display_ = ":" + number.substr(0, number.find('\n'));
  }

  bool ok() const { return !display_.empty(); }
  // Ends the server at once, as a crash of the display would.
  void kill() {
    if (server_) server_->kill_now();
  }
  const std::string& why() const { return why_; }
  const std::string& display() const { return display_; }
  int width() const { return width_; }
  int height() const { return height_; }
  Env env() const { return {{"DISPLAY", display_}}; }

  Result x(const std::vector<std::string>& argv, int timeout_ms = HANG_MS) const {
    return run(box_, argv, env(), timeout_ms);
  }
  // Puts `picture` on the root window and gives it back as the server
  // holds it, in the screen's own depth.
  Image set_root(const Image& picture) const {
    const fs::path file = box_ / "root.ppm";
    write_ppm(file, picture);
    x({"display", "-window", "root", file.string()});
    return screenshot();
  }
  Image screenshot() const {
    const fs::path file = box_ / "shot.rgb";
    fs::remove(file);
    x({"import", "-window", "root", "-depth", "8", "rgb:" + file.string()});
    Image image{width_, height_, {}};
    const std::string data = read_file(file);
    if (data.size() == static_cast<std::size_t>(width_) * height_ * 3) {
      image.rgb.assign(data.begin(), data.end());
    }
    return image;
  }
  // The id of the first window whose name is exactly `name`; "" when none
  // shows within the time.
  std::string find_window(const std::string& name, int timeout_ms = HANG_MS) const {
    const auto end = Clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
      const Result r = x({"xdotool", "search", "--name", "^" + name + "$"});
      if (r.code == 0 && !r.out.empty()) return r.out.substr(0, r.out.find('\n'));
      if (Clock::now() > end) return "";
      sleep_ms(100);
    }
  }
  // Whether no window is named exactly `name` (a menu closed), polled for
  // at most `timeout_ms`.
  bool gone(const std::string& name, int timeout_ms = HANG_MS) const {
    return poll_until(timeout_ms, [&] {
      const Result r = x({"xdotool", "search", "--name", "^" + name + "$"});
      return r.code != 0 && r.out.empty();
    });
  }
  // Whether window `id` is viewable (mapped, and its parents too).
  bool viewable(const std::string& id) const {
    return x({"xwininfo", "-id", id}).out.find("Map State: IsViewable") != std::string::npos;
  }
  // Whether window `id` is viewable and has drawn something (not one
  // colour all over).
  bool drawn(const std::string& id) const {
    if (id.empty() || !viewable(id)) return false;
    const Image shot = window_shot(id);
    for (std::size_t i = 3; i < shot.rgb.size(); ++i) {
      if (shot.rgb[i] != shot.rgb[i % 3]) return true;
    }
    return false;
  }
  // Waits until window `id` is mapped and drawn, then gives it the
  // keyboard focus and waits until the server reports it has it: keys
  // typed after this reach it.
  bool ready(const std::string& id, int timeout_ms = HANG_MS) const {
    const auto end = Clock::now() + std::chrono::milliseconds(timeout_ms);
    if (!poll_until(timeout_ms, [&] { return drawn(id); })) return false;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
    return focus(id, static_cast<int>(std::max<long long>(0, left.count())));
  }
  // The popup menu's window, once it is drawn: the menu takes the pointer
  // and the keyboard before it draws itself, over the same connection, so
  // keys typed after this reach it. "" when none is drawn within the time.
  std::string shown_menu(int timeout_ms = HANG_MS) const {
    std::string menu;
    poll_until(timeout_ms, [&] {
      menu = find_window("murel menu", 0);
      return drawn(menu);
    });
    return drawn(menu) ? menu : "";
  }
  // Gives window `id` the keyboard focus; true once the server says so.
  bool focus(const std::string& id, int timeout_ms = HANG_MS) const {
    return poll_until(timeout_ms, [&] {
      x({"xdotool", "windowfocus", "--sync", id}, 5000);
      const Result r = x({"xdotool", "getwindowfocus"});
      return r.code == 0 && r.out.substr(0, r.out.find('\n')) == id;
    });
  }
  // What window `id` shows, as its own width x height picture.
  Image window_shot(const std::string& id) const {
    const fs::path file = box_ / "window.ppm";
    fs::remove(file);
    x({"import", "-window", id, "-depth", "8", "ppm:" + file.string()});
    return read_ppm(file);
  }

 private:
  const Sandbox& box_;
  int width_, height_;
  std::unique_ptr<Child> server_;
  std::string display_;
  std::string why_;
};

}  // namespace murel_desktop
