// A game played on a real (virtual) desktop with --record: the session
// script it writes, run headless, ends in the same state (every dump field
// but the clock and the frame rate history), and the replay the game left
// in the table plays back headless to its record.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "desktop_harness.h"

namespace murel_desktop {
namespace {

using nlohmann::json;

constexpr int WIDTH = 1024, HEIGHT = 768;

json without_clock(json d) {
  d.erase("clock_ms");
  d.erase("fps_history");
  return d;
}

TEST(DesktopReplay, ARecordedSessionPlaysHeadlessToTheSameState) {
  Sandbox box;
  XServer x(box, WIDTH, HEIGHT, 24);
  if (!x.ok()) GTEST_SKIP() << "Xvfb cannot run here: " << x.why();
  const Image root = x.set_root(test_picture(WIDTH, HEIGHT));
  ASSERT_FALSE(root.rgb.empty());
  x.x({"xprop", "-root", "-f", "_MOTIF_WM_HINTS", "32c", "-set", "_MOTIF_WM_HINTS", "0"});

  const fs::path config = box / "config", session = box / "session.txt";
  Env env = x.env();
  env["SDL_AUDIODRIVER"] = "dummy";
  Child murel({MUREL_BINARY, "--config-dir", config.string(), "--record", session.string(),
               "--exit-dump", (box / "desktop.json").string()},
              env, box / "murel.out", box / "murel.err");
  const std::string id = x.find_window("murel");
  ASSERT_FALSE(id.empty()) << read_file(box / "murel.err");

  // Once the frame rate is measured (the title then covers the faded top
  // of the calibration screen), a drag of the window on the title screen,
  // then a game: blocks dropped as fast as they come until one cannot
  // enter, a name, and Q.
  const Point at{(WIDTH - 640) / 2, (HEIGHT - 480) / 2};
  // The share of the title's place (window pixels 160..479 x 150..329)
  // that shows the faded desktop: most of it while the calibration runs
  // (the particles of the animated background cover a few pixels), none
  // once the title is drawn.
  const auto calibrating = [&] {
    const Image shot = x.screenshot();
    if (shot.rgb.empty()) return false;
    int faded_pixels = 0;
    for (int y = 150; y < 330; ++y) {
      for (int xx = 160; xx < 480; ++xx) {
        faded_pixels +=
            faded(3, root.at(at.x + xx, at.y + y)) == shown(3, shot.at(at.x + xx, at.y + y));
      }
    }
    return faded_pixels > 320 * 180 / 2;
  };
  ASSERT_TRUE(poll_until(HANG_MS, calibrating)) << read_file(box / "murel.err");
  ASSERT_TRUE(poll_until(HANG_MS, [&] { return !calibrating(); })) << "the calibration never ended";
  ASSERT_TRUE(x.ready(id));
  x.x({"xdotool", "mousemove", "400", "300", "mousedown", "1"});
  for (int i = 1; i <= 5; ++i) {
    x.x({"xdotool", "mousemove", std::to_string(400 + 9 * i), std::to_string(300 + 5 * i)});
  }
  x.x({"xdotool", "mouseup", "1"});
  x.x({"xdotool", "key", "space"});
  std::vector<std::string> drops = {"xdotool", "key", "--delay", "120"};
  for (int i = 0; i < 45; ++i) drops.push_back(i % 3 == 0 ? "Left" : "Down");
  x.x(drops);
  // A recapture (D) with keys right behind it, which the capture takes
  // from the queue before it photographs.
  x.x({"xdotool", "key", "--delay", "1", "d", "Left", "Left"});
  sleep_ms(2500);
  // Then every block into column 1 (key 1 held) until one cannot enter.
  std::vector<std::string> stack = {"xdotool", "keydown", "1"};
  for (int i = 0; i < 16; ++i) {
    for (const char* w : {"key", "Down", "sleep", "0.5"}) stack.push_back(w);
  }
  stack.push_back("keyup");
  stack.push_back("1");
  x.x(stack);
  sleep_ms(3500);  // the game-over picture
  x.x({"xdotool", "key", "--delay", "80", "Delete", "B", "O", "B", "Return"});
  sleep_ms(500);
  x.x({"xdotool", "key", "q"});
  ASSERT_EQ(murel.wait(HANG_MS), 0) << read_file(box / "murel.err");

  const std::string err = read_file(box / "murel.err");
  EXPECT_NE(err.find("with a photo of your screen"), std::string::npos) << err;
  const json desktop = json::parse(read_file(box / "desktop.json"));
  ASSERT_GE(desktop["current"]["blocks"].get<int>(), 5) << "the game did not get going";

  // The session, headless, from its own script and photo alone.
  const Result again = run(box,
                           {MUREL_BINARY, "--headless", "--script", session.string(), "--exit-dump",
                            (box / "headless.json").string()},
                           {}, 2 * HANG_MS);
  ASSERT_EQ(again.code, 0) << again.err;
  const json headless = json::parse(read_file(box / "headless.json"));
  EXPECT_EQ(without_clock(headless).dump(1), without_clock(desktop).dump(1));
  EXPECT_NE(desktop["window_pos"], json::array({(WIDTH - 640) / 2, (HEIGHT - 480) / 2}))
      << "the drag did not move the window";

  // A game that entered the table (on a slow machine the keys may not get
  // it that far) left its replay, which plays back to its record.
  if (desktop["high_scores"][0]["name"] == "BOB") {
    const Result replay =
        run(box, {MUREL_BINARY, "--headless", "--config-dir", config.string(), "--replay", "1"}, {},
            2 * HANG_MS);
    EXPECT_EQ(replay.code, 0) << replay.err;
    EXPECT_NE(replay.err.find("ended as it was recorded"), std::string::npos) << replay.err;
  }
}

// A table entry's replay, watched in the window: paced by its recorded
// rate (the frames it stepped against the program's own clock, never wall
// time: a loaded machine may be slower, never faster), ended with its
// result said, the store untouched; Esc ends it.
TEST(DesktopReplay, WatchingAReplayPlaysItAtItsRateAndSavesNothing) {
  Sandbox box;
  const fs::path config = box / "config";
  // A short game that enters the table, played headless.
  std::string script = "wait WAIT_START\nkey SPACE\nframes 1\n";
  for (int i = 0; i < 20; ++i) {
    const std::string digit = std::to_string(1 + (i * 4) % 9);
    script += "down " + digit + "\nframes 2\nkey DOWN\nup " + digit + "\nframes 10\n";
  }
  script += "down 1\n";
  for (int i = 0; i < 8; ++i) script += "frames 2\nkey DOWN\nframes 10\n";
  script += "up 1\nwait ENTER_NAME 3000\ntype ZED\nkey ENTER\nframes 2\n";
  write_file(box / "game.txt", script);
  bool entered = false;
  for (int seed = 1; seed < 30 && !entered; ++seed) {
    fs::remove_all(config);
    entered = run(box,
                  {MUREL_BINARY, "--headless", "--seed", std::to_string(seed), "--config-dir",
                   config.string(), "--script", (box / "game.txt").string()},
                  {})
                  .code == 0;
  }
  ASSERT_TRUE(entered);
  const std::string store = read_file(config / "murel.reg");

  XServer x(box, WIDTH, HEIGHT, 24);
  if (!x.ok()) GTEST_SKIP() << "Xvfb cannot run here: " << x.why();
  Env env = x.env();
  env["SDL_AUDIODRIVER"] = "dummy";
  const fs::path exit_dump = box / "exit.json";
  Child murel({MUREL_BINARY, "--config-dir", config.string(), "--replay", "1", "--exit-dump",
               exit_dump.string()},
              env, box / "murel.out", box / "murel.err");
  const std::string id = x.find_window("murel");
  ASSERT_FALSE(id.empty()) << read_file(box / "murel.err");
  const auto ended = [&] {
    return read_file(box / "murel.err").find("ended as it was recorded") != std::string::npos;
  };
  ASSERT_TRUE(poll_until(2 * HANG_MS, ended)) << read_file(box / "murel.err");

  // The result's box (once it shows: a top-level window of the same
  // title), then Esc in the window.
  std::string box_window;
  ASSERT_TRUE(poll_until(HANG_MS, [&] {
    std::istringstream in(x.x({"xwininfo", "-root", "-children"}).out);
    for (std::string line; std::getline(in, line);) {
      const std::size_t at = line.find("0x");
      if (at == std::string::npos || line.find("\"murel\"") == std::string::npos) continue;
      const std::string w = std::to_string(std::stoul(line.substr(at), nullptr, 16));
      if (w != id) box_window = w;
    }
    return !box_window.empty();
  })) << "no box said how the replay ended";
  ASSERT_TRUE(x.ready(box_window));
  x.x({"xdotool", "key", "Return"});
  ASSERT_TRUE(poll_until(HANG_MS, [&] { return !x.viewable(box_window); }))
      << "Enter left the box open";
  ASSERT_TRUE(x.focus(id));
  x.x({"xdotool", "key", "Escape"});
  EXPECT_EQ(murel.wait(HANG_MS), 0) << read_file(box / "murel.err");

  // The frames stepped since the replay's start (the file's frame count)
  // against the clock since the program's start: at most the recorded 60
  // a second.
  const json dump = json::parse(read_file(exit_dump), nullptr, false);
  ASSERT_TRUE(dump.is_object()) << "no exit dump";
  const std::string text = read_file(fs::directory_iterator(config / "replays")->path());
  const long long first = std::stoll(text.substr(text.find("\nframe_counter ") + 15));
  const long long frames = dump["frame_counter"].get<long long>() - first;
  const long long clock_ms = dump["clock_ms"].get<long long>();
  EXPECT_GT(frames, 400) << "the replay did not play to its end";
  EXPECT_LE(frames * 1000, (clock_ms + 20) * 60)
      << frames << " frames in " << clock_ms << " ms: faster than recorded";
  EXPECT_EQ(read_file(config / "murel.reg"), store);
}

}  // namespace
}  // namespace murel_desktop
