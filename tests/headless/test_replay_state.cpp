// The state a replay starts from: whatever a session did before a game (a
// game played, the terminal used and its history, a pause, each animated
// background, options flipped), the game recorded from its new_game plays
// back to exactly the state it was recorded in, the terminal's rows, the
// board and the random generator included.
#include <gtest/gtest.h>

#include "harness.h"

namespace murel_test {
namespace {

// Blocks dropped into columns chosen by held digit keys, `middle`, then
// every block left to fall into column 1 until one cannot enter. Ends at
// the first frame of ENTER_NAME.
std::string game(int drops, const std::string& middle = "") {
  std::string s = "wait WAIT_START\nkey SPACE\nframes 1\n";
  for (int i = 0; i < drops; ++i) {
    const int digit = 1 + (i * 4) % 9;
    s += "down " + std::to_string(digit) + "\nframes 2\nkey DOWN\nup " + std::to_string(digit) +
         "\nframes 40\n";
  }
  return s + middle + "down 1\nwait ENTER_NAME 20000\n";
}

std::string named(const std::string& name) {
  return "up 1\nkey DELETE\ntype " + name + "\nkey ENTER\nframes 2\n";
}

// The hex of a name as a replay's record line holds it.
std::string hex_name(const std::string& name) {
  static const char digits[] = "0123456789abcdef";
  std::string out = "record ";
  for (unsigned char c : name) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out + "00";
}

// What a replay cannot be held to: the clock and what was measured by it.
json comparable(json dump) {
  dump.erase("clock_ms");
  dump.erase("fps_history");
  return dump;
}

TEST(ReplayState, AGameRecordedAfterAnySessionPlaysBackToTheStateItWasRecordedIn) {
  // In the middle of the recorded game: the joystick where there is one,
  // the terminal opened and its history run again (!!), a pause, keys held
  // across it and the mouse (a move of the window would move the desktop
  // behind it, which the viewer's window keeps where it is).
  const std::string middle =
      "joy 0 32768\nframes 2\njoy 32768 32768\nkey F12\ntype !!\nkey ENTER\nkey F12\nkey P\n"
      "frames 7\nkey P\ndown SHIFT\nkey D\nup SHIFT\nkey LEFT\nmouse 100 120 0\nframes 3\n";
  const std::string terminal = "key F12\ntype ls\nkey ENTER\ntype help\nkey ENTER\nkey F12\n";
  const struct {
    const char* name;
    std::string before;  // from the start, ending back in WAIT_START
  } sessions[] = {
      {"a game played", game(12) + named("FIRST")},
      {"a key held into the next game, with a joystick",
       "joysticks 1\n" + game(12, "down LEFT\nframes 5\n") + named("HELD")},
      {"the terminal used, with history", "wait WAIT_START\n" + terminal},
      {"a paused game", game(4, "key P\nframes 30\nkey P\n") + named("PAUSED")},
      {"no background", "wait WAIT_START\nmenu 212\n"},
      {"the fractal", "wait WAIT_START\n"},
      {"the dust", "wait WAIT_START\nmenu 213\n"},
      {"the swarm", "wait WAIT_START\nmenu 214\n"},
      {"options flipped", "wait WAIT_START\nmenu 208\nmenu 209\nmenu 210\nmenu 211\nmenu 215\n"},
  };
  for (const auto& session : sessions) {
    SCOPED_TRACE(session.name);
    bool played = false;
    for (int seed = 1; seed < 20 && !played; ++seed) {
      Sandbox box;
      // The state and the picture (the animated background's own state
      // shows only there) at the end.
      const fs::path recorded = box.dir() / "recorded.raw", replayed = box.dir() / "replayed.raw";
      const Outcome run = run_murel(box,
                                    session.before + game(20, middle) + "dump -\nrawshot " +
                                        recorded.string() + "\n" + named("RECORDED") + "dump -\n",
                                    {"--seed", std::to_string(seed)});
      if (run.exit_code != 0 || run.dumps.size() != 2) continue;
      const json& table = run.dumps[1]["high_scores"];
      bool in_table = false;
      for (const json& entry : table) in_table = in_table || entry["name"] == "RECORDED";
      if (!in_table) continue;  // no points on this seed
      played = true;

      std::string file;
      for (const auto& e : fs::directory_iterator(box.config() / "replays")) {
        if (read_file(e.path()).find(hex_name("RECORDED")) != std::string::npos) {
          file = e.path().string();
        }
      }
      ASSERT_FALSE(file.empty()) << "no replay of the recorded game";
      const Outcome watched = run_murel(
          box, "wait ENTER_NAME\ndump -\nrawshot " + replayed.string() + "\n", {"--replay", file});
      EXPECT_EQ(watched.exit_code, 0) << watched.err;
      EXPECT_NE(watched.err.find("ended as it was recorded"), std::string::npos) << watched.err;
      ASSERT_EQ(watched.dumps.size(), 1u) << watched.err;
      const json want = comparable(run.dumps[0]);
      const json got = comparable(watched.dumps[0]);
      for (auto it = want.begin(); it != want.end(); ++it) {
        EXPECT_EQ(got.value(it.key(), json()), it.value()) << it.key();
      }
      EXPECT_TRUE(read_file(replayed) == read_file(recorded)) << "the pictures differ";
    }
    EXPECT_TRUE(played) << "no seed put the recorded game in the table";
  }
}

// tests/replays/terminal_history.replay was written by this script on seed
// 1 before the snapshot was described in one list: the same game written
// now is the same file, byte for byte.
TEST(ReplayState, AGameIsWrittenToTheSameFileAsBefore) {
  std::string script =
      "wait WAIT_START\nkey F12\ntype ls\nkey ENTER\ntype help\nkey ENTER\n"
      "key F12\nwait WAIT_START\nkey SPACE\nframes 1\n";
  for (int i = 0; i < 20; ++i) {
    const std::string digit = std::to_string(1 + (i * 4) % 9);
    script += "down " + digit + "\nframes 2\nkey DOWN\nup " + digit + "\nframes 40\n";
  }
  script +=
      "key F12\nkey UP\nkey ENTER\nkey F12\nkey P\nframes 7\nkey P\nkey D\nkey LEFT\n"
      "move 30 40\nframes 3\ndown 1\n";
  for (int i = 0; i < 8; ++i) script += "frames 2\nkey DOWN\nframes 40\n";
  script += "up 1\nwait ENTER_NAME 2000\nkey DELETE\ntype TERM\nkey ENTER\nframes 2\n";
  Sandbox box;
  const Outcome run = run_murel(box, script, {"--seed", "1"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  std::vector<fs::path> files;
  for (const auto& e : fs::directory_iterator(box.config() / "replays")) files.push_back(e.path());
  ASSERT_EQ(files.size(), 1u);
  EXPECT_TRUE(read_file(files[0]) ==
              read_file(fs::path(MUREL_SOURCE_DIR) / "tests/replays/terminal_history.replay"));
}

}  // namespace
}  // namespace murel_test
