// Whole scripted games: clusters are marked and kept, removed by a later
// cluster with rising multipliers; specials clear their colour; a game
// ends and a beating score is named and inserted, and kept by the store.
#include <gtest/gtest.h>

#include <algorithm>

#include "harness.h"

namespace murel_test {
namespace {

constexpr int CELL_MARKED = 0x20, CELL_EMPTY = 0x40;

int marked_cells(const json& d) {
  int n = 0;
  for (const json& column : d["board"]) {
    for (int row = 0; row < 12; ++row) {
      const int c = column[row];
      if (c != CELL_EMPTY && (c & CELL_MARKED)) ++n;
    }
  }
  return n;
}

// Starts a game and drops `blocks` blocks, each into a column chosen by a
// held digit key, dumping after each landing has settled.
std::string play_script(int blocks) {
  std::string s = "wait WAIT_START\nkey SPACE\nframes 1\n";
  for (int i = 0; i < blocks; ++i) {
    const int digit = 1 + (i * 4) % 9;
    s += "down " + std::to_string(digit) + "\nframes 2\nkey DOWN\nup " + std::to_string(digit) +
         "\nframes 60\ndump -\n";
  }
  return s;
}

TEST(Play, ClustersWaitForALaterClusterAndChainsRise) {
  Sandbox box;
  const Outcome run = run_murel(box, play_script(60), {"--seed", "7"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  ASSERT_EQ(run.dumps.size(), 60u);

  // The first cluster is marked and stays: a removal pass that removed
  // nothing still counted as a chain step.
  const auto first_marked = std::find_if(run.dumps.begin(), run.dumps.end(),
                                         [](const json& d) { return marked_cells(d) > 0; });
  ASSERT_NE(first_marked, run.dumps.end());
  EXPECT_EQ((*first_marked)["current"]["clusters"], 0);
  EXPECT_EQ((*first_marked)["current"]["cells"], 0);
  EXPECT_EQ((*first_marked)["current"]["max_chain"], 1);

  // A later cluster removed it, and the newest cluster waits in its turn.
  const auto first_removal = std::find_if(first_marked, run.dumps.end(), [](const json& d) {
    return d["current"]["cells"].get<int>() > 0;
  });
  ASSERT_NE(first_removal, run.dumps.end());
  EXPECT_GT(marked_cells(*first_removal), 0);
  EXPECT_EQ((*first_removal)["current"]["score"], 1);  // two cells, multiplier 1

  // Somewhere a chain ran past its first step.
  const json& last = run.dumps.back();
  EXPECT_GE(last["current"]["max_chain"].get<int>(), 2);
  EXPECT_GT(last["current"]["score"].get<int>(), last["current"]["clusters"].get<int>());
  EXPECT_EQ(last["current"]["blocks"].get<int>() >= 10, true);
  // Flags never sit on an empty cell.
  for (const json& d : run.dumps) {
    for (const json& column : d["board"]) {
      for (int c : column) EXPECT_TRUE(c == CELL_EMPTY || (c & CELL_EMPTY) == 0) << c;
    }
  }
}

TEST(Play, AGameEndsAndABeatingScoreIsNamedAndKept) {
  Sandbox box;
  // Keys released after the game ended type into the name; Delete clears it.
  std::string script = play_script(60);
  script += "wait ENTER_NAME 1000\nkey DELETE\ntype Zed-9\nkey BACK\nkey ENTER\nframes 1\ndump -\n";
  const Outcome run = run_murel(box, script, {"--seed", "7"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const json& d = run.dumps.back();
  EXPECT_EQ(d["state_name"], "WAIT_START");
  const json& best = d["high_scores"][0];
  EXPECT_EQ(best["name"], "ZED-");  // letters arrive as capitals; Backspace took the 9
  EXPECT_EQ(best["score"], d["current"]["score"]);
  EXPECT_GT(best["score"].get<int>(), 0);
  EXPECT_EQ(d["high_scores"][1]["score"], 0);

  // The next run loads the record: its checksum was made on insertion.
  const Outcome next = run_murel(box, "dump -\n");
  ASSERT_EQ(next.dumps.size(), 1u);
  EXPECT_EQ(next.dumps[0]["exec_count"], 2);
  EXPECT_EQ(next.dumps[0]["high_scores"], d["high_scores"]);
}

TEST(Play, AFloorSpecialClearsItsPartnersColour) {
  Sandbox box;
  // Holding 0 makes every block special; the first lands on the empty floor.
  const Outcome run = run_murel(
      box, "wait WAIT_START\nkey SPACE\ndown 0\nframes 1\ndump -\nkey DOWN\nframes 60\ndump -\n",
      {"--seed", "7"});
  ASSERT_EQ(run.dumps.size(), 2u);
  EXPECT_EQ(run.dumps[0]["block"]["lower"], 6);
  EXPECT_NE(std::find(run.events().begin(), run.events().end(), "sound special"),
            run.events().end());
  const json& after = run.dumps[1];
  EXPECT_EQ(after["current"]["cells"], 2);
  EXPECT_EQ(after["current"]["score"], 1);
  for (const json& column : after["board"]) {
    for (int row = 0; row < 12; ++row) EXPECT_EQ(column[row], CELL_EMPTY);
  }
}

// Q and S released in the same moment: the window goes with Q, and the S
// behind it never toggles the sound, so both saves store the same options.
TEST(Play, AKeyReleasedWithQNeverReachesTheGame) {
  Sandbox box;
  const Outcome run =
      run_murel(box, "wait WAIT_START\nkey SPACE\nwait INPUT_LOOP\ntype qs\n", {"--seed", "7"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_NE(read_file(box.store()).find("\"options\"=hex:ef,00,00,00"), std::string::npos)
      << read_file(box.store());
}

// Twenty D presses handled in one turn: the recapture they ask for runs,
// and the requests that came meanwhile make one more, not one each (every
// capture waits a second of the virtual clock).
TEST(Play, DPressesDuringARecaptureMakeOneMore) {
  Sandbox box;
  const Outcome run = run_murel(box,
                                "wait WAIT_START\nkey SPACE\nwait INPUT_LOOP\ndump -\n"
                                "type " +
                                    std::string(20, 'd') + "\nframes 1\ndump -\n",
                                {"--seed", "7"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  ASSERT_EQ(run.dumps.size(), 2u);
  const int waited = run.dumps[1]["clock_ms"].get<int>() - run.dumps[0]["clock_ms"].get<int>();
  EXPECT_GE(waited, 2000);
  EXPECT_LT(waited, 3000) << "captures: about " << waited / 1000;
}

}  // namespace
}  // namespace murel_test
