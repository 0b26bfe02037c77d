// The real window on a real (virtual) desktop: murel is started over a
// known root picture under Xvfb and driven with xdotool; screenshots of
// the whole screen are checked against the desktop fade (halved channels, written out
// here), against the frames
// a headless run draws for the same desktop, and against each other.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <nlohmann/json.hpp>
#include <set>

#include "desktop_harness.h"

namespace murel_desktop {
namespace {

constexpr int WIDTH = 1024, HEIGHT = 768;
constexpr int WINDOW_W = 640, WINDOW_H = 480;
// Animation off, so nothing moves over the background: sounds on,
// translucency and the desktop background on (239 without the fractal).
constexpr std::uint32_t OPTIONS = 0x6F;
constexpr std::uint32_t OPT_BACKGROUND = 0x40;

std::string hex_value(std::uint32_t v) {
  char text[32];
  std::snprintf(text, sizeof text, "hex:%02x,%02x,%02x,%02x", v & 0xFF, (v >> 8) & 0xFF,
                (v >> 16) & 0xFF, v >> 24);
  return text;
}

// A store with the run count and the options only: the table is reset,
// the options are kept.
void write_store(const fs::path& folder, std::uint32_t exec_count, std::uint32_t options) {
  fs::create_directories(folder);
  write_file(folder / "murel.reg",
             "Windows Registry Editor Version 5.00\r\n\r\n"
             "[HKEY_CURRENT_USER\\Software\\Vantoril\\murel]\r\n"
             "\"exec_count\"=" +
                 hex_value(exec_count) + "\r\n\"options\"=" + hex_value(options) + "\r\n");
}

// The value of a stored setting, -1 when absent.
long long stored(const fs::path& folder, const std::string& name) {
  std::istringstream in(read_file(folder / "murel.reg"));
  const std::string key = "\"" + name + "\"=hex:";
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(key, 0) != 0) continue;
    unsigned b[4];
    if (std::sscanf(line.c_str() + key.size(), "%x,%x,%x,%x", &b[0], &b[1], &b[2], &b[3]) == 4) {
      return b[0] | b[1] << 8 | b[2] << 16 | static_cast<long long>(b[3]) << 24;
    }
  }
  return -1;
}

// "" when everything outside the window at `at` is the desktop untouched.
std::string outside_mismatch(const Image& shot, const Image& desktop, Point at) {
  for (int y = 0; y < shot.height; ++y) {
    for (int x = 0; x < shot.width; ++x) {
      if (x >= at.x && x < at.x + WINDOW_W && y >= at.y && y < at.y + WINDOW_H) continue;
      if (std::memcmp(shot.at(x, y), desktop.at(x, y), 3) != 0) {
        return "screen pixel (" + std::to_string(x) + ", " + std::to_string(y) +
               ") is not the desktop's";
      }
    }
  }
  return "";
}

// The frame of a headless rawshot in format 3 (B, G, R, 0; rows top-down).
bool window_shows(const Image& shot, Point at, const std::string& raw) {
  if (raw.size() != static_cast<std::size_t>(WINDOW_W) * WINDOW_H * 4 ||
      shot.width < at.x + WINDOW_W || shot.height < at.y + WINDOW_H) {
    return false;
  }
  for (int y = 0; y < WINDOW_H; ++y) {
    for (int x = 0; x < WINDOW_W; ++x) {
      const auto* p = reinterpret_cast<const std::uint8_t*>(raw.data()) +
                      (static_cast<std::size_t>(y) * WINDOW_W + x) * 4;
      const std::uint8_t* s = shot.at(at.x + x, at.y + y);
      if (s[0] != p[2] || s[1] != p[1] || s[2] != p[0]) return false;
    }
  }
  return true;
}

// Where the window is: the bounding box of what differs from the desktop.
std::optional<Point> window_origin(const Image& shot, const Image& desktop) {
  int x0 = shot.width, y0 = shot.height;
  for (int y = 0; y < shot.height; ++y) {
    for (int x = 0; x < shot.width; ++x) {
      if (std::memcmp(shot.at(x, y), desktop.at(x, y), 3) == 0) continue;
      x0 = std::min(x0, x);
      y0 = std::min(y0, y);
    }
  }
  if (x0 == shot.width) return std::nullopt;
  return Point{x0, y0};
}

// Board cell (column, row) as window pixels.
Point cell_origin(int column, int row) { return {16 + 32 * column, 432 - 32 * row}; }

// Columns with a cell that is not background (the falling block on an
// empty board); `solid` when the background option is off.
std::set<int> occupied_columns(const Image& shot, const Image& desktop, Point at, bool solid) {
  std::set<int> columns;
  for (int column = 0; column < 19; ++column) {
    for (int row = 0; row < 13; ++row) {
      const Point c = cell_origin(column, row);
      int differ = 0;
      for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 32; ++x) {
          const std::uint8_t* s = shot.at(at.x + c.x + x, at.y + c.y + y);
          const bool background =
              solid ? s[0] == 231 && s[1] == 231 && s[2] == 255
                    : faded(3, desktop.at(at.x + c.x + x, at.y + c.y + y)) == shown(3, s);
          differ += !background;
        }
      }
      if (differ > 300) columns.insert(column);
    }
  }
  return columns;
}

// The PCM samples of a WAVE file.
std::string wave_samples(const fs::path& file) {
  return murel_support::wave_samples(read_file(file));
}

class Desktop : public ::testing::Test {
 protected:
  // An Xvfb server of the depth; the test is skipped, and `x` stays null,
  // only when Xvfb cannot run here at all.
  void start_x(int depth, std::unique_ptr<XServer>& x) {
    auto server = std::make_unique<XServer>(box_, WIDTH, HEIGHT, depth);
    if (!server->ok()) GTEST_SKIP() << "Xvfb cannot run here: " << server->why();
    x = std::move(server);
  }

  // murel over the server, with a store of its own in `config`.
  std::unique_ptr<Child> start_murel(const XServer& x, const fs::path& config,
                                     std::vector<std::string> args = {}) {
    std::vector<std::string> argv = {MUREL_BINARY, "--config-dir", config.string(), "--seed", "7"};
    argv.insert(argv.end(), args.begin(), args.end());
    Env env = x.env();
    env["SDL_AUDIODRIVER"] = "disk";
    env["SDL_DISKAUDIOFILE"] = (box_ / "audio.raw").string();
    return std::make_unique<Child>(argv, env, box_ / "murel.out", box_ / "murel.err");
  }

  // The frames a headless run draws over the same desktop, one per
  // `rawshot` of the script, read back in order.
  std::vector<std::string> headless_frames(const Image& desktop, const std::string& script,
                                           std::uint32_t exec_count, std::uint32_t options,
                                           int shots, int refresh = 60) {
    const fs::path config = box_ / "headless-config";
    write_store(config, exec_count, options);
    write_ppm(box_ / "desktop.ppm", desktop);
    write_file(box_ / "script.txt", script);
    const Result r = run(box_,
                         {MUREL_BINARY, "--headless", "--seed", "7", "--config-dir",
                          config.string(), "--desktop", (box_ / "desktop.ppm").string(), "--script",
                          (box_ / "script.txt").string(), "--refresh", std::to_string(refresh)},
                         {});
    EXPECT_EQ(r.code, 0) << r.err;
    std::vector<std::string> frames;
    for (int i = 0; i < shots; ++i)
      frames.push_back(read_file(box_ / ("frame" + std::to_string(i))));
    return frames;
  }

  fs::path file(const std::string& name) const { return box_ / name; }
  std::string err() const { return read_file(box_ / "murel.err"); }
  // Standard error without the notice SDL's recording audio driver gives.
  std::string err_without_disk_audio() const {
    std::istringstream in(err());
    std::string kept;
    for (std::string line; std::getline(in, line);) {
      if (line.rfind("CRITICAL: ", 0) != 0) kept += line + "\n";
    }
    return kept;
  }

  Sandbox box_;
};

TEST_F(Desktop, PlaysOverTheFadedDesktop) {
  std::unique_ptr<XServer> x;
  start_x(24, x);
  if (!x) return;
  const Image desktop = x->set_root(test_picture(WIDTH, HEIGHT));
  ASSERT_FALSE(desktop.rgb.empty());
  // The frames a headless run draws over the same desktop at each rate the
  // measurement can find: a loaded machine may present fewer than 60
  // frames a second while the program counts them, and the window then
  // shows the rate it measured. Text over the translucent background is
  // drawn again every frame and settles after a few; the frames are taken
  // after it has.
  std::map<int, std::vector<std::string>> expected;
  for (int rate = 10; rate <= 60; rate += 2) {
    const std::string frame0 = file("frame0").string() + "-" + std::to_string(rate);
    const std::string frame1 = file("frame1").string() + "-" + std::to_string(rate);
    headless_frames(
        desktop,
        "wait -95\nframes 30\nrawshot " + frame0 + "\nwait WAIT_START\nrawshot " + frame1 + "\n", 4,
        OPTIONS, 0, rate);
    expected[rate] = {read_file(frame0), read_file(frame1)};
  }

  const fs::path config = file("config");
  write_store(config, 4, OPTIONS);
  // Without a window manager nobody has made the atom that tells one to
  // leave a window undecorated, and SDL sets the hint only where it exists.
  x->x({"xprop", "-root", "-f", "_MOTIF_WM_HINTS", "32c", "-set", "_MOTIF_WM_HINTS", "0"});
  auto murel = start_murel(*x, config, {"--exit-dump", file("exit.json").string()});
  const std::string id = x->find_window("murel");
  ASSERT_FALSE(id.empty()) << err();
  const auto shown = Clock::now();

  // Centred, borderless, over the faded picture: once the frame rate is
  // measured the window shows exactly the frame a headless run draws over
  // the same desktop at the rate measured. A screenshot keeps the server,
  // and with it the program's presents, busy for a while: none is taken in
  // the four seconds the program counts its frames (on a loaded machine a
  // few may be, and the rate found is then lower; it is checked against
  // the program's own at the end).
  std::this_thread::sleep_until(shown + std::chrono::milliseconds(4300));
  Point at{(WIDTH - WINDOW_W) / 2, (HEIGHT - WINDOW_H) / 2};
  const Point origin{0, 0};
  int rate = 0;
  Image shot;
  EXPECT_TRUE(poll_until(HANG_MS, [&] {
    shot = x->window_shot(id);
    for (const auto& [r, frames] : expected) {
      if (window_shows(shot, origin, frames[0])) rate = r;
    }
    return rate != 0;
  })) << "the calibration's result never showed";
  if (rate != 0) {
    // The window's picture in its place on the screen.
    Image screen = desktop;
    for (int y = 0; y < WINDOW_H; ++y) {
      std::memcpy(screen.rgb.data() + (static_cast<std::size_t>(at.y + y) * WIDTH + at.x) * 3,
                  shot.at(0, y), WINDOW_W * 3);
    }
    EXPECT_EQ(background_mismatch(screen, desktop, at, 3, 0, 0, WINDOW_W, 300), "");
  }
  const std::vector<std::string>& frames = expected[rate != 0 ? rate : 60];
  EXPECT_TRUE(poll_until(HANG_MS, [&] {
    shot = x->screenshot();
    return window_shows(shot, at, frames[1]);
  })) << "the title never showed";
  EXPECT_EQ(outside_mismatch(shot, desktop, at), "");

  const Result props = x->x({"xprop", "-id", id, "_NET_WM_ICON", "_MOTIF_WM_HINTS"});
  EXPECT_NE(props.out.find("_NET_WM_ICON(CARDINAL) = \tIcon (64 x 64)"), std::string::npos)
      << props.out;
  EXPECT_NE(props.out.find("_MOTIF_WM_HINTS(_MOTIF_WM_HINTS) = 0x2, 0x0, 0x0, 0x0, 0x0"),
            std::string::npos)
      << props.out;

  // Any key starts a game; the arrows move the block, a held key repeats.
  ASSERT_TRUE(x->ready(id)) << "the window never took the focus" << err();
  x->x({"xdotool", "key", "space"});
  std::set<int> columns;
  ASSERT_TRUE(poll_until(HANG_MS, [&] {
    columns = occupied_columns(x->screenshot(), desktop, at, false);
    return columns.size() == 1;
  })) << "no falling block";
  const int start = *columns.begin();
  const int step = start >= 3 ? -1 : 1;
  const char* const arrow = step < 0 ? "Left" : "Right";
  x->x({"xdotool", "key", "--delay", "60", arrow, arrow, arrow});
  EXPECT_TRUE(poll_until(HANG_MS,
                         [&] {
                           columns = occupied_columns(x->screenshot(), desktop, at, false);
                           return columns == std::set<int>{start + 3 * step};
                         }))
      << "the block left column " << start << " for " << (columns.empty() ? -1 : *columns.begin());
  // Held until the block is at the edge, however long the program takes
  // for the repeats.
  x->x({"xdotool", "keydown", "Right"});
  EXPECT_TRUE(poll_until(HANG_MS, [&] {
    return occupied_columns(x->screenshot(), desktop, at, false) == std::set<int>{18};
  })) << "holding Right did not take the block to the right edge";
  x->x({"xdotool", "keyup", "Right"});
  // Every move blipped: the blip's samples are in what the audio device
  // played.
  const std::string blip = wave_samples(fs::path(MUREL_SOURCE_DIR) / "assets" / "blip.wav");
  ASSERT_GT(blip.size(), 2000u);
  EXPECT_TRUE(poll_until(HANG_MS, [&] {
    return read_file(file("audio.raw")).find(blip.substr(0, 2000)) != std::string::npos;
  })) << "no blip was played";

  // Dragging moves the window, and the background follows it.
  const Point grip{at.x + 300, at.y + 240};
  x->x({"xdotool", "mousemove", std::to_string(grip.x), std::to_string(grip.y), "mousedown", "1"});
  for (int i = 1; i <= 5; ++i) {
    x->x(
        {"xdotool", "mousemove", std::to_string(grip.x + 20 * i), std::to_string(grip.y + 12 * i)});
  }
  x->x({"xdotool", "mouseup", "1"});
  const Point moved{at.x + 100, at.y + 60};
  EXPECT_TRUE(poll_until(
      HANG_MS,
      [&] {
        shot = x->screenshot();
        return outside_mismatch(shot, desktop, moved).empty() &&
               background_mismatch(shot, desktop, moved, 3, 16, 48, 32 * 15, 32 * 13).empty();
      }))
      << "the window is not at (" << moved.x << ", " << moved.y << ") but at "
      << (window_origin(shot, desktop) ? std::to_string(window_origin(shot, desktop)->x) + ", " +
                                             std::to_string(window_origin(shot, desktop)->y)
                                       : "none");
  // The board's empty columns 0 to 14 show the desktop under the new place.
  EXPECT_EQ(background_mismatch(shot, desktop, moved, 3, 16, 48, 32 * 15, 32 * 13), "");
  at = moved;

  // The right button opens the menu at the pointer; its mnemonic chooses.
  const Point menu_at{at.x + 100, at.y + 100};
  x->x(
      {"xdotool", "mousemove", std::to_string(menu_at.x), std::to_string(menu_at.y), "click", "3"});
  const std::string menu = x->shown_menu();
  ASSERT_FALSE(menu.empty());
  const Result geometry = x->x({"xdotool", "getwindowgeometry", menu});
  EXPECT_NE(
      geometry.out.find("Position: " + std::to_string(menu_at.x) + "," + std::to_string(menu_at.y)),
      std::string::npos)
      << geometry.out;
  x->x({"xdotool", "key", "b"});
  EXPECT_TRUE(poll_until(HANG_MS, [&] {
    const Image s = x->screenshot();
    const std::uint8_t* p = s.at(at.x + 16 + 32 * 2, at.y + 100);
    return x->gone("murel menu", 0) && p[0] == 231 && p[1] == 231 && p[2] == 255;
  })) << "Background did not turn the desktop picture off";

  // A click outside the menu dismisses it; nothing is chosen.
  x->x(
      {"xdotool", "mousemove", std::to_string(menu_at.x), std::to_string(menu_at.y), "click", "3"});
  ASSERT_FALSE(x->shown_menu().empty());
  x->x({"xdotool", "mousemove", "5", "5", "click", "1"});
  EXPECT_TRUE(x->gone("murel menu")) << "a click outside left the menu open";

  // A click on an item chooses it: Pause, the third entry after the
  // About item and a separator, stops the game: the picture settles and
  // stays as it is.
  x->x(
      {"xdotool", "mousemove", std::to_string(menu_at.x), std::to_string(menu_at.y), "click", "3"});
  ASSERT_FALSE(x->shown_menu().empty());
  x->x({"xdotool", "mousemove", std::to_string(menu_at.x + 40), std::to_string(menu_at.y + 46),
        "click", "1"});
  ASSERT_TRUE(x->gone("murel menu"));
  Image paused = x->screenshot();
  ASSERT_TRUE(poll_until(HANG_MS, [&] {
    sleep_ms(1500);
    const Image again = x->screenshot();
    const bool still = again.rgb == paused.rgb;
    paused = again;
    return still;
  })) << "the game went on after Pause";
  sleep_ms(1500);
  const Image later = x->screenshot();
  EXPECT_TRUE(paused.rgb == later.rgb) << "the game went on after Pause";

  // Esc opens the menu too, and a second Esc closes it; from the keyboard
  // Down twice passes the separator to Pause, and Enter chooses it.
  ASSERT_TRUE(x->focus(id)) << (murel->running() ? "" : "the program ended: ") << err();
  x->x({"xdotool", "key", "Escape"});
  ASSERT_FALSE(x->shown_menu().empty()) << "Esc opened no menu";
  x->x({"xdotool", "key", "Escape"});
  EXPECT_TRUE(x->gone("murel menu")) << "Esc left the menu open";
  ASSERT_TRUE(x->focus(id)) << (murel->running() ? "" : "the program ended: ") << err();
  x->x({"xdotool", "key", "Escape"});
  ASSERT_FALSE(x->shown_menu().empty());
  x->x({"xdotool", "key", "--delay", "60", "Down", "Down", "Return"});
  ASSERT_TRUE(x->gone("murel menu"));
  EXPECT_TRUE(poll_until(HANG_MS, [&] { return x->screenshot().rgb != later.rgb; }))
      << "Pause chosen from the keyboard did not resume the game";

  // Q quits with exit code 0, and the choices are stored; the rate the
  // window showed is the one the program measured.
  ASSERT_TRUE(x->focus(id)) << (murel->running() ? "" : "the program ended: ") << err();
  x->x({"xdotool", "key", "q"});
  EXPECT_EQ(murel->wait(HANG_MS), 0) << err();
  EXPECT_EQ(stored(config, "exec_count"), 5);
  EXPECT_EQ(stored(config, "options"), OPTIONS & ~OPT_BACKGROUND);
  EXPECT_EQ(err_without_disk_audio(), "");
  const auto dump = nlohmann::json::parse(read_file(file("exit.json")), nullptr, false);
  EXPECT_EQ(dump.is_object() ? dump.value("fps", -1) : -1, rate)
      << "the window showed another rate than the program measured";
}

// Without an X server (a Wayland session without XWayland, here SDL's
// off-screen driver) and without a session bus for the desktop portal the
// desktop cannot be photographed: the program says so once and plays over
// its plain background.
TEST_F(Desktop, WithoutAnX11DisplayPlaysOverThePlainBackground) {
  const fs::path config = file("config");
  write_store(config, 1, OPTIONS);
  Child murel({MUREL_BINARY, "--config-dir", config.string()},
              {{"DISPLAY", std::nullopt},
               {"WAYLAND_DISPLAY", std::nullopt},
               {"DBUS_SESSION_BUS_ADDRESS", std::nullopt},
               {"XDG_RUNTIME_DIR", std::nullopt},
               {"SDL_VIDEODRIVER", "offscreen"},
               {"SDL_AUDIODRIVER", "dummy"}},
              file("murel.out"), file("murel.err"));
  const std::string notice =
      "murel: cannot photograph the desktop: no X11 display (DISPLAY is not set), and there is no "
      "D-Bus session bus to reach a desktop portal on; the background is plain\n";
  EXPECT_TRUE(poll_until(HANG_MS, [&] { return err().find(notice) != std::string::npos; }))
      << err();
  // Past the photograph's wait, into the frame loop (the off-screen driver
  // shows nothing to wait for): the program must still be running.
  sleep_ms(2000);
  EXPECT_TRUE(murel.running()) << err();
  murel.signal(SIGTERM);
  EXPECT_EQ(murel.wait(HANG_MS), 0) << err();
  EXPECT_EQ(err(), notice);
  EXPECT_EQ(stored(config, "exec_count"), 2);
}

// With no display at all, and no driver asked for by name, there is no
// window to play in: the program says so, in its one line on standard
// error, and ends before anything starts; whether or not a runtime folder
// exists where a Wayland socket could be. So with a display named where
// none answers.
TEST_F(Desktop, WithoutAnyDisplaySaysSoAndEnds) {
  const fs::path config = file("config");
  const fs::path runtime = file("runtime");
  fs::create_directories(runtime);
  fs::permissions(runtime, fs::perms::owner_all);
  for (const std::optional<std::string>& folder :
       {std::optional<std::string>(), std::optional<std::string>(runtime.string())}) {
    Child murel({MUREL_BINARY, "--config-dir", config.string()},
                {{"DISPLAY", std::nullopt},
                 {"WAYLAND_DISPLAY", std::nullopt},
                 {"XDG_RUNTIME_DIR", folder},
                 {"SDL_VIDEODRIVER", std::nullopt},
                 {"SDL_AUDIODRIVER", "dummy"}},
                file("murel.out"), file("murel.err"));
    EXPECT_EQ(murel.wait(HANG_MS), 2) << err();
    const std::string e = err();
    EXPECT_EQ(e.rfind("murel: cannot open a window: there is no display to show it on", 0), 0u)
        << e;
    EXPECT_EQ(std::count(e.begin(), e.end(), '\n'), 1) << e;
    EXPECT_FALSE(fs::exists(config / "murel.reg"));
  }
  // A display named where none answers is named back, not left to SDL's
  // "x11 not available".
  ASSERT_FALSE(fs::exists("/tmp/.X11-unix/X987"));
  Child wrong({MUREL_BINARY, "--config-dir", config.string()},
              {{"DISPLAY", ":987"},
               {"WAYLAND_DISPLAY", std::nullopt},
               {"XDG_RUNTIME_DIR", std::nullopt},
               {"SDL_VIDEODRIVER", std::nullopt},
               {"SDL_AUDIODRIVER", "dummy"}},
              file("murel.out"), file("murel.err"));
  EXPECT_EQ(wrong.wait(HANG_MS), 2) << err();
  const std::string e = err();
  EXPECT_EQ(
      e.rfind("murel: cannot open a window: the X display DISPLAY=:987 could not be opened", 0), 0u)
      << e;
  EXPECT_EQ(std::count(e.begin(), e.end(), '\n'), 1) << e;
  EXPECT_FALSE(fs::exists(config / "murel.reg"));
}

// Window geometry as xdotool reports it: {x, y, width, height}, or none.
std::optional<std::array<int, 4>> geometry(const XServer& x, const std::string& id) {
  const Result r = x.x({"xdotool", "getwindowgeometry", id});
  std::array<int, 4> g{};
  const auto at = r.out.find("Position: "), size = r.out.find("Geometry: ");
  if (at == std::string::npos || size == std::string::npos ||
      std::sscanf(r.out.c_str() + at, "Position: %d,%d", &g[0], &g[1]) != 2 ||
      std::sscanf(r.out.c_str() + size, "Geometry: %dx%d", &g[2], &g[3]) != 2) {
    return std::nullopt;
  }
  return g;
}

// The ids of the windows named exactly `name`.
std::vector<std::string> windows_named(const XServer& x, const std::string& name) {
  std::vector<std::string> ids;
  std::istringstream in(x.x({"xdotool", "search", "--name", "^" + name + "$"}).out);
  for (std::string id; std::getline(in, id);) ids.push_back(id);
  return ids;
}

// A picture of 2 x 2 blocks: reduced by 2 it is `half` exactly.
Image doubled(const Image& half) {
  Image image{half.width * 2, half.height * 2,
              std::vector<std::uint8_t>(static_cast<std::size_t>(half.width) * half.height * 12)};
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      std::memcpy(image.rgb.data() + (static_cast<std::size_t>(y) * image.width + x) * 3,
                  half.at(x / 2, y / 2), 3);
    }
  }
  return image;
}

// On a 3840 x 2160 screen the window is twice the size, centred, each game
// pixel a whole 2 x 2 block over the photo reduced by 2; the popup menu
// opens at the pointer. --scale 1 keeps the 640 x 480 window.
TEST_F(Desktop, AHiDpiScreenGetsAWindowTwiceTheSize) {
  auto x = std::make_unique<XServer>(box_, 3840, 2160, 24);
  if (!x->ok()) GTEST_SKIP() << "Xvfb cannot run here: " << x->why();
  const Image desktop = x->set_root(doubled(test_picture(1920, 1080)));
  ASSERT_EQ(desktop.width, 3840);
  ASSERT_FALSE(desktop.rgb.empty());
  const fs::path config = file("config");
  write_store(config, 1, OPTIONS);
  auto murel = start_murel(*x, config);
  const std::string id = x->find_window("murel");
  ASSERT_FALSE(id.empty()) << err();
  EXPECT_EQ(geometry(*x, id), (std::array<int, 4>{1280, 600, 1280, 960}));

  // The calibration screen writes only its bottom lines: above them every
  // 2 x 2 block is one faded desktop pixel.
  std::string mismatch;
  const auto calibration_mismatch = [&](const Image& shot) -> std::string {
    if (shot.rgb.empty()) return "no screenshot";
    for (int y = 0; y < 600; y += 2) {
      for (int xx = 0; xx < 1280; xx += 2) {
        const std::uint8_t* block[4] = {shot.at(1280 + xx, 600 + y), shot.at(1281 + xx, 600 + y),
                                        shot.at(1280 + xx, 601 + y), shot.at(1281 + xx, 601 + y)};
        const bool whole = std::memcmp(block[0], block[1], 3) == 0 &&
                           std::memcmp(block[0], block[2], 3) == 0 &&
                           std::memcmp(block[0], block[3], 3) == 0;
        if (!whole || faded(3, desktop.at(1280 + xx, 600 + y)) != shown(3, block[0])) {
          return "window pixel (" + std::to_string(xx) + ", " + std::to_string(y) + ")" +
                 (whole ? " is not the faded desktop" : " is not a whole 2 x 2 block");
        }
      }
    }
    return "";
  };
  EXPECT_TRUE(poll_until(HANG_MS, [&] {
    mismatch = calibration_mismatch(x->screenshot());
    return mismatch.empty();
  })) << mismatch;

  // A right click opens the menu at the pointer, once the frame rate is
  // measured (the title then covers the calibration screen's faded top);
  // the menu is twice the size too.
  EXPECT_TRUE(poll_until(HANG_MS, [&] { return !calibration_mismatch(x->screenshot()).empty(); }))
      << "the calibration never ended";
  x->x({"xdotool", "mousemove", "1700", "900", "click", "3"});
  const std::string menu = x->shown_menu();
  EXPECT_FALSE(menu.empty()) << "no menu";
  if (!menu.empty()) {
    const auto g = geometry(*x, menu);
    ASSERT_TRUE(g);
    EXPECT_EQ((*g)[0], 1700);
    EXPECT_EQ((*g)[1], 900);
    EXPECT_EQ((*g)[3] % 2, 0);
    EXPECT_GT((*g)[3], 700) << "the menu is not drawn at the window's scale";
    x->x({"xdotool", "key", "Escape"});
    EXPECT_TRUE(x->gone("murel menu"));
  }
  ASSERT_TRUE(x->focus(id)) << (murel->running() ? "" : "the program ended: ") << err();
  x->x({"xdotool", "key", "q"});
  EXPECT_EQ(murel->wait(HANG_MS), 0) << err();

  auto small = start_murel(*x, config, {"--scale", "1"});
  const std::string small_id = x->find_window("murel");
  ASSERT_FALSE(small_id.empty()) << err();
  EXPECT_EQ(geometry(*x, small_id), (std::array<int, 4>{1600, 840, 640, 480}));
  EXPECT_TRUE(poll_until(HANG_MS, [&] {
    mismatch = background_mismatch(x->screenshot(), desktop, {1600, 840}, 3, 0, 0, 640, 300);
    return mismatch.empty();
  })) << mismatch;
  small->signal(SIGTERM);
  EXPECT_EQ(small->wait(HANG_MS), 0) << err();
}

// The About box is a window of the program's own, centred over the game
// window; Enter closes it, and a termination signal while it is up ends
// the program promptly and normally.
TEST_F(Desktop, TheAboutBoxIsCentredAndEndsWithTheProgram) {
  std::unique_ptr<XServer> x;
  start_x(24, x);
  if (!x) return;
  const fs::path config = file("config");
  write_store(config, 1, OPTIONS);
  auto murel = start_murel(*x, config);
  const std::string id = x->find_window("murel");
  ASSERT_FALSE(id.empty()) << err();
  const auto game = geometry(*x, id);
  ASSERT_TRUE(game);
  // The menu's first item is About; Esc opens the menu at any time.
  auto open_about = [&] {
    if (!x->ready(id)) return std::string();
    x->x({"xdotool", "key", "Escape"});
    if (x->shown_menu().empty()) return std::string();
    x->x({"xdotool", "key", "--delay", "60", "Down", "Return"});
    std::string box;
    poll_until(HANG_MS, [&] {
      for (const std::string& w : windows_named(*x, "murel")) {
        if (w != id) box = w;
      }
      return !box.empty();
    });
    return box;
  };
  std::string box = open_about();
  ASSERT_FALSE(box.empty()) << "no About box";
  const auto g = geometry(*x, box);
  ASSERT_TRUE(g);
  EXPECT_NEAR((*g)[0] + (*g)[2] / 2, (*game)[0] + (*game)[2] / 2, 1);
  EXPECT_NEAR((*g)[1] + (*g)[3] / 2, (*game)[1] + (*game)[3] / 2, 1);
  ASSERT_TRUE(x->ready(box));
  x->x({"xdotool", "key", "Return"});
  EXPECT_TRUE(poll_until(HANG_MS, [&] { return windows_named(*x, "murel").size() == 1; }))
      << "Enter left the box open";
  EXPECT_TRUE(murel->running());

  box = open_about();
  ASSERT_FALSE(box.empty()) << "no About box the second time";
  // Ended normally, not killed at the deadline: the box does not hold the
  // signal back.
  murel->signal(SIGTERM);
  EXPECT_EQ(murel->wait(HANG_MS), 0) << err();
  EXPECT_EQ(stored(config, "exec_count"), 2);
}

// The photograph in each layout the screen or the program may use.
struct DepthCase {
  int depth;
  int pixel_format;  // -1: the screen's own
  int format;        // the format the window then runs in
};

void PrintTo(const DepthCase& c, std::ostream* out) {
  *out << "depth " << c.depth << ", format " << c.format;
}

class DesktopDepth : public Desktop, public ::testing::WithParamInterface<DepthCase> {};

TEST_P(DesktopDepth, ShowsTheFadedDesktopExactly) {
  const DepthCase c = GetParam();
  std::unique_ptr<XServer> x;
  start_x(c.depth, x);
  if (!x) return;
  const Image desktop = x->set_root(test_picture(WIDTH, HEIGHT));
  ASSERT_FALSE(desktop.rgb.empty());
  const fs::path config = file("config");
  write_store(config, 1, OPTIONS);
  std::vector<std::string> args;
  if (c.pixel_format >= 0) args = {"--pixel-format", std::to_string(c.pixel_format)};
  auto murel = start_murel(*x, config, args);
  ASSERT_FALSE(x->find_window("murel").empty()) << err();

  // The calibration screen writes only its bottom lines; above them is
  // the faded desktop alone.
  const Point at{(WIDTH - WINDOW_W) / 2, (HEIGHT - WINDOW_H) / 2};
  Image shot;
  std::string mismatch;
  EXPECT_TRUE(poll_until(HANG_MS, [&] {
    shot = x->screenshot();
    mismatch = background_mismatch(shot, desktop, at, c.format, 0, 0, WINDOW_W, 300);
    return mismatch.empty();
  })) << mismatch;
  EXPECT_EQ(outside_mismatch(shot, desktop, at), "");

  // SDL turns the termination signal into a close request: a normal end.
  murel->signal(SIGTERM);
  EXPECT_EQ(murel->wait(HANG_MS), 0) << err();
  EXPECT_EQ(stored(config, "exec_count"), 2);
}

INSTANTIATE_TEST_SUITE_P(Layouts, DesktopDepth,
                         ::testing::Values(DepthCase{16, -1, 1}, DepthCase{15, -1, 0},
                                           DepthCase{24, 0, 0}, DepthCase{24, 2, 2}),
                         [](const ::testing::TestParamInfo<DepthCase>& info) {
                           const DepthCase& c = info.param;
                           return "depth" + std::to_string(c.depth) + "_format" +
                                  std::to_string(c.format);
                         });

}  // namespace
}  // namespace murel_desktop
