// Every way out of a desktop run saves: SIGTERM, SIGINT and SIGHUP end it
// through the normal shutdown (exit 0, not the kill at the deadline), also
// while the menu or a box is open, and a display that goes away has the settings saved
// before the exit with 1. The store's run count tells that the save ran;
// the exit dump is written on every way out.
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <vector>

#include "desktop_harness.h"

namespace murel_desktop {
namespace {

constexpr std::uint32_t STORED_RUNS = 4;

// The value of "exec_count" in the store, -1 when it is not there.
long long stored_runs(const fs::path& folder) {
  const std::string text = read_file(folder / "murel.reg");
  const std::string key = "\"exec_count\"=hex:";
  const auto at = text.find(key);
  unsigned b[4];
  if (at == std::string::npos ||
      std::sscanf(text.c_str() + at + key.size(), "%x,%x,%x,%x", &b[0], &b[1], &b[2], &b[3]) != 4) {
    return -1;
  }
  return b[0] | b[1] << 8 | b[2] << 16 | static_cast<long long>(b[3]) << 24;
}

struct Geometry {
  int x = 0, y = 0, width = 0, height = 0;
};

// The visible top-level windows other than the screen and the game's own
// window `game`: the boxes.
std::vector<Geometry> boxes(const XServer& x, const std::string& game) {
  const Result r = x.x({"xdotool", "search", "--onlyvisible", "--maxdepth", "1", ".*"});
  std::vector<Geometry> found;
  std::istringstream in(r.out);
  for (std::string id; std::getline(in, id);) {
    if (id == game) continue;
    const Result info = x.x({"xdotool", "getwindowgeometry", id});
    Geometry g;
    const auto at = info.out.find("Position: ");
    const auto size = info.out.find("Geometry: ");
    if (at == std::string::npos || size == std::string::npos ||
        std::sscanf(info.out.c_str() + at, "Position: %d,%d", &g.x, &g.y) != 2 ||
        std::sscanf(info.out.c_str() + size, "Geometry: %dx%d", &g.width, &g.height) != 2) {
      continue;
    }
    if (g.x == 0 && g.y == 0 && g.width == x.width() && g.height == x.height()) continue;
    found.push_back(g);
  }
  return found;
}

enum class Open { nothing, menu, box };
enum class Way { sigterm, sigint, sighup, display_lost };

struct Case {
  const char* what;
  Open open;
  Way way;
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.what; }

class Ending : public ::testing::TestWithParam<Case> {};

TEST_P(Ending, SavesAndEndsAtOnce) {
  const Case c = GetParam();
  Sandbox box;
  XServer x(box, 1024, 768, 24);
  if (!x.ok()) GTEST_SKIP() << "Xvfb cannot run here: " << x.why();
  const fs::path config = box / "config";
  fs::create_directories(config);
  write_file(config / "murel.reg",
             "Windows Registry Editor Version 5.00\r\n\r\n"
             "[HKEY_CURRENT_USER\\Software\\Vantoril\\murel]\r\n"
             "\"exec_count\"=hex:04,00,00,00\r\n\"options\"=hex:6f,00,00,00\r\n");
  Env env = x.env();
  env["SDL_AUDIODRIVER"] = "dummy";
  const fs::path dump = box / "exit.json";
  Child murel(
      {MUREL_BINARY, "--config-dir", config.string(), "--seed", "7", "--exit-dump", dump.string()},
      env, box / "out", box / "err");
  auto err = [&] { return read_file(box / "err"); };
  const std::string game = x.find_window("murel");
  ASSERT_FALSE(game.empty()) << err();
  // In the frame loop: the window shows what it drew, and has the keys.
  ASSERT_TRUE(x.ready(game)) << err();
  if (c.open != Open::nothing) {
    x.x({"xdotool", "key", "Escape"});
    ASSERT_FALSE(x.shown_menu().empty()) << err();
  }
  if (c.open == Open::box) {
    // The menu's first item, About, shows a box named like the window.
    x.x({"xdotool", "key", "--delay", "60", "Down", "Return"});
    ASSERT_TRUE(poll_until(HANG_MS, [&] { return !boxes(x, game).empty(); })) << err();
  }
  ASSERT_TRUE(murel.running()) << err();

  switch (c.way) {
    case Way::sigterm: murel.signal(SIGTERM); break;
    case Way::sigint: murel.signal(SIGINT); break;
    case Way::sighup: murel.signal(SIGHUP); break;
    case Way::display_lost: x.kill(); break;
  }
  // A run that did not end by itself is killed at the deadline (-2).
  const int code = murel.wait(HANG_MS);
  EXPECT_EQ(code, c.way == Way::display_lost ? 1 : 0) << err();
  EXPECT_EQ(stored_runs(config), STORED_RUNS + 1) << err();
  // The exit dump is written however the run ends.
  EXPECT_NE(read_file(dump).find("\"exec_count\":5"), std::string::npos) << err();
  if (c.way == Way::display_lost) {
    EXPECT_NE(err().find("the connection to the display was lost"), std::string::npos) << err();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Ways, Ending,
    ::testing::Values(Case{"sigterm_in_play", Open::nothing, Way::sigterm},
                      Case{"sigint_in_play", Open::nothing, Way::sigint},
                      Case{"sighup_in_play", Open::nothing, Way::sighup},
                      Case{"sigterm_menu_open", Open::menu, Way::sigterm},
                      Case{"sighup_menu_open", Open::menu, Way::sighup},
                      Case{"sigterm_box_open", Open::box, Way::sigterm},
                      Case{"display_lost_in_play", Open::nothing, Way::display_lost},
                      Case{"display_lost_menu_open", Open::menu, Way::display_lost}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.what); });

}  // namespace
}  // namespace murel_desktop
