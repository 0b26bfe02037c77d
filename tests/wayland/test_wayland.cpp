// murel in a real Wayland session (sway with XWayland and the desktop
// portal, brought up by run.sh): the desktop photo comes through the
// portal, the background follows the window wherever the compositor puts
// it, a recapture photographs the desktop without the game, and a portal
// that is missing, refuses, never answers or names a file that is no
// picture leaves the plain background, one line on standard error, no
// hang, and that file as it was.
#include <gtest/gtest.h>

#include <functional>
#include <nlohmann/json.hpp>

#include "../desktop/desktop_harness.h"

namespace murel_desktop {
namespace {

using nlohmann::json;

// Animation off, so nothing moves over the background; translucency and
// the desktop background on.
constexpr std::uint32_t OPTIONS = 0x6F;
constexpr int WINDOW_W = 640, WINDOW_H = 480;

struct Rect {
  int x = 0, y = 0, w = 0, h = 0;
};

std::string hex_value(std::uint32_t v) {
  char text[32];
  std::snprintf(text, sizeof text, "hex:%02x,%02x,%02x,%02x", v & 0xFF, (v >> 8) & 0xFF,
                (v >> 16) & 0xFF, v >> 24);
  return text;
}

void write_store(const fs::path& folder, std::uint32_t exec_count) {
  fs::create_directories(folder);
  write_file(folder / "murel.reg",
             "Windows Registry Editor Version 5.00\r\n\r\n"
             "[HKEY_CURRENT_USER\\Software\\Vantoril\\murel]\r\n\"exec_count\"=" +
                 hex_value(exec_count) + "\r\n\"options\"=" + hex_value(OPTIONS) + "\r\n");
}

std::string stored_exec_count(const fs::path& folder) {
  const std::string store = read_file(folder / "murel.reg");
  const auto at = store.find("\"exec_count\"=");
  return at == std::string::npos ? "" : store.substr(at + 13, 15);
}

// The session's environment, as run.sh set it for us.
Env session_env() {
  Env env;
  for (const char* name : {"XDG_RUNTIME_DIR", "DBUS_SESSION_BUS_ADDRESS", "WAYLAND_DISPLAY",
                           "DISPLAY", "SWAYSOCK", "XDG_CURRENT_DESKTOP", "XDG_SESSION_TYPE"}) {
    const char* value = std::getenv(name);
    env[name] = value != nullptr ? std::optional<std::string>(value) : std::nullopt;
  }
  env["SDL_AUDIODRIVER"] = "dummy";
  return env;
}

// Why the last screenshot failed, for the failure messages.
std::string grim_error;

// The whole output, as the compositor shows it.
Image screenshot(const Sandbox& box) {
  const fs::path file = box / "shot.ppm";
  fs::remove(file);
  const Result r = run(box, {"grim", "-t", "ppm", file.string()}, session_env());
  grim_error = "grim exit " + std::to_string(r.code) + ": " + r.err;
  const std::string data = read_file(file);
  Image image;
  int maxval = 0;
  std::size_t header = 0;
  if (std::sscanf(data.c_str(), "P6 %d %d %d%zn", &image.width, &image.height, &maxval, &header) <
          3 ||
      maxval != 255) {
    return {};
  }
  ++header;  // the one blank after the header
  const std::size_t size = static_cast<std::size_t>(image.width) * image.height * 3;
  if (data.size() < header + size) return {};
  image.rgb.assign(data.begin() + static_cast<std::ptrdiff_t>(header),
                   data.begin() + static_cast<std::ptrdiff_t>(header + size));
  return image;
}

// Where the compositor shows murel's window; nothing while it shows none.
std::optional<Rect> window_rect(const Sandbox& box) {
  const Result r = run(box, {"swaymsg", "-t", "get_tree", "-r"}, session_env());
  if (r.code != 0) return std::nullopt;
  std::optional<Rect> found;
  std::function<void(const json&)> walk = [&](const json& node) {
    if (node.contains("window_properties") &&
        node["window_properties"].value("class", "") == "murel" && node.value("visible", false)) {
      const json& rect = node["rect"];
      found = Rect{rect["x"], rect["y"], rect["width"], rect["height"]};
    }
    for (const char* key : {"nodes", "floating_nodes"}) {
      if (node.contains(key)) {
        for (const json& child : node[key]) walk(child);
      }
    }
  };
  try {
    walk(json::parse(r.out));
  } catch (const json::exception&) {
    return std::nullopt;
  }
  return found;
}

// The faded background pixel over a desktop pixel, for the 8:8:8:8 screen
// an XWayland session gives.
bool faded_matches(const std::uint8_t* desktop, const std::uint8_t* shown) {
  return shown[0] == 104 + desktop[0] / 2 && shown[1] == 104 + desktop[1] / 2 &&
         shown[2] == 128 + desktop[2] / 2;
}

// The share of the window's pixels that show the faded desktop from under
// the window's place (`plain`: the solid background colour). The screens'
// text and art cover the rest; a picture from anywhere else matches
// almost nowhere, the wallpaper being noise at the pixel level.
double background_share(const Image& shot, const Image& desktop, Rect at, bool plain) {
  if (shot.rgb.empty() || desktop.rgb.empty()) return 0;
  int good = 0;
  for (int y = 0; y < WINDOW_H; ++y) {
    for (int x = 0; x < WINDOW_W; ++x) {
      const int sx = at.x + x, sy = at.y + y;
      if (sx < 0 || sy < 0 || sx >= shot.width || sy >= shot.height) continue;
      const std::uint8_t* s = shot.at(sx, sy);
      good +=
          plain ? s[0] == 231 && s[1] == 231 && s[2] == 255 : faded_matches(desktop.at(sx, sy), s);
    }
  }
  return static_cast<double>(good) / (WINDOW_W * WINDOW_H);
}

class Wayland : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::getenv("WAYLAND_DISPLAY") == nullptr || std::getenv("SWAYSOCK") == nullptr) {
      FAIL() << "no Wayland session: run these tests through tests/wayland/run.sh";
    }
    desktop_ = screenshot(box_);
    ASSERT_FALSE(desktop_.rgb.empty()) << "no screenshot: " << grim_error;
  }

  std::unique_ptr<Child> start_murel(const fs::path& config, Env env) {
    return std::make_unique<Child>(
        std::vector<std::string>{MUREL_BINARY, "--config-dir", config.string(), "--seed", "7"}, env,
        box_ / "murel.out", box_ / "murel.err");
  }
  std::string err() const { return read_file(box_ / "murel.err"); }

  // Polls until the window shows the faded desktop from under the place
  // the compositor gives it; the place is returned.
  std::optional<Rect> settled_over_desktop(int timeout_ms, bool plain, double& share) {
    std::optional<Rect> at;
    share = 0;
    const bool ok = poll_until(timeout_ms, [&] {
      at = window_rect(box_);
      if (!at || at->w != WINDOW_W || at->h != WINDOW_H) return false;
      share = background_share(screenshot(box_), desktop_, *at, plain);
      return share > 0.6;
    });
    return ok ? at : std::nullopt;
  }

  Sandbox box_;
  Image desktop_;
};

TEST_F(Wayland, FloatsOverTheFadedWallpaperWhereverTheWindowIs) {
  const fs::path config = box_ / "config";
  write_store(config, 4);
  auto murel = start_murel(config, session_env());
  double share = 0;

  // Centred by the compositor, over the portal's photo of the wallpaper.
  std::optional<Rect> at = settled_over_desktop(HANG_MS, false, share);
  ASSERT_TRUE(at) << "no faded wallpaper under the window (best share " << share << ")\n" << err();
  EXPECT_EQ(at->x, (1920 - WINDOW_W) / 2);
  EXPECT_EQ(at->y, (1080 - WINDOW_H) / 2);
  EXPECT_FALSE(fs::exists("/tmp/out.png")) << "the portal's photo file was left behind";

  // Moved by the compositor: the background comes from the new place.
  run(box_, {"swaymsg", "[class=\"murel\"] move absolute position 100 100"}, session_env());
  EXPECT_TRUE(poll_until(HANG_MS, [&] {
    at = window_rect(box_);
    return at && at->x == 100 && at->y == 100 &&
           background_share(screenshot(box_), desktop_, *at, false) > 0.6;
  })) << "the background did not follow the window to (100, 100)";

  // D photographs the desktop again with the window hidden: what shows
  // under the window is the wallpaper, not a faded copy of the game. Keys
  // count once the frame rate is measured, D during a game: Space starts
  // one. A D that is taken is given time to hide the window before another
  // is typed: a second recapture over the first would read the portal's
  // file while the first removes it.
  EXPECT_TRUE(poll_until(2 * HANG_MS, [&] {
    run(box_, {"xdotool", "key", "space"}, session_env());
    sleep_ms(300);
    run(box_, {"xdotool", "key", "d"}, session_env());
    return poll_until(5000, [&] { return !window_rect(box_); });
  })) << "D did not hide the window";
  at = settled_over_desktop(HANG_MS, false, share);
  EXPECT_TRUE(at) << "after D the window shows no faded wallpaper (share " << share << ")";
  EXPECT_FALSE(fs::exists("/tmp/out.png"));

  // Q ends the program normally, and the run is counted.
  run(box_, {"xdotool", "key", "q"}, session_env());
  EXPECT_EQ(murel->wait(HANG_MS), 0) << err();
  EXPECT_EQ(stored_exec_count(config), "hex:05,00,00,00");
  EXPECT_EQ(err(), "");
}

// The portal cases on a private bus of their own, with no services to
// start on demand.
struct PortalCase {
  const char* mode;         // fake_portal.py's mode; "" none at all
  const char* why;          // nullptr: a file that is no picture, named by the answer
  std::uintmax_t size = 0;  // that file's size beyond the picture cap, 0 a short text
};

void PrintTo(const PortalCase& c, std::ostream* out) { *out << (*c.mode ? c.mode : "missing"); }

class WaylandPortal : public Wayland, public ::testing::WithParamInterface<PortalCase> {};

TEST_P(WaylandPortal, AFailingPortalLeavesThePlainBackgroundAndSaysWhy) {
  const PortalCase c = GetParam();
  const fs::path bus_config = box_ / "bus.conf", socket = box_ / "bus";
  write_file(bus_config,
             "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN\"\n"
             " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
             "<busconfig><type>session</type><listen>unix:path=" +
                 socket.string() +
                 "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
                 "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
                 "<allow own=\"*\"/></policy></busconfig>\n");
  Child bus({"dbus-daemon", "--config-file", bus_config.string(), "--nofork", "--nopidfile"}, {},
            box_ / "bus.out", box_ / "bus.err");
  ASSERT_TRUE(poll_until(HANG_MS, [&] { return fs::exists(socket); }))
      << read_file(box_ / "bus.err");
  Env env = session_env();
  env["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=" + socket.string();
  std::unique_ptr<Child> portal;
  // A reply may name any file: one that is no picture is neither used nor
  // removed.
  const fs::path note = box_ / "note.txt";
  write_file(note, "not a picture\n");
  if (c.size != 0) fs::resize_file(note, c.size);  // sparse: never read whole
  if (*c.mode != 0) {
    std::vector<std::string> argv{"/usr/bin/python3", std::getenv("MUREL_FAKE_PORTAL"), c.mode};
    if (c.why == nullptr) argv.push_back("file://" + note.string());
    portal = std::make_unique<Child>(argv, env, box_ / "portal.out", box_ / "portal.err");
    ASSERT_TRUE(poll_until(HANG_MS, [&] { return read_file(box_ / "portal.out") == "ready\n"; }))
        << read_file(box_ / "portal.err");
  }

  const fs::path config = box_ / "config";
  write_store(config, 1);
  const auto started = Clock::now();
  auto murel = start_murel(config, env);
  double share = 0;
  const std::optional<Rect> at = settled_over_desktop(HANG_MS, true, share);
  EXPECT_TRUE(at) << "no plain background (share " << share << ")\n" << err();
  // No hang: a silent portal is given up on after its 5 seconds (the
  // bound leaves room for a loaded machine).
  EXPECT_LT(Clock::now() - started, std::chrono::milliseconds(HANG_MS));
  const std::string said = std::string(
      "murel: cannot photograph the desktop: the X server is XWayland, which cannot see the "
      "Wayland desktop, and ");
  if (c.why != nullptr) {
    EXPECT_EQ(err(), said + c.why + "; the background is plain\n");
  } else {
    EXPECT_EQ(
        err().rfind(said + "the desktop portal's screenshot " + note.string() + " cannot be read: ",
                    0),
        0u)
        << err();
  }
  if (c.size != 0) {
    EXPECT_NE(err().find("cannot be read: file too large"), std::string::npos) << err();
    EXPECT_EQ(fs::file_size(note), c.size);
  } else {
    EXPECT_EQ(read_file(note), "not a picture\n");
  }
  murel->signal(SIGTERM);
  EXPECT_EQ(murel->wait(HANG_MS), 0) << err();
}

INSTANTIATE_TEST_SUITE_P(
    Portals, WaylandPortal,
    ::testing::Values(PortalCase{"", "no desktop portal offers a screenshot on the session bus"},
                      PortalCase{"refuse", "the desktop portal refused the screenshot"},
                      PortalCase{"silent", "the desktop portal did not answer within 5 seconds"},
                      PortalCase{"answer", nullptr},
                      PortalCase{"answer", nullptr, (std::uintmax_t{256} << 20) + 1}),
    [](const ::testing::TestParamInfo<PortalCase>& info) {
      return std::string(*info.param.mode ? info.param.mode : "missing") +
             (info.param.size != 0 ? "_too_large" : "");
    });

}  // namespace
}  // namespace murel_desktop
