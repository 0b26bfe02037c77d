// The terminal driven by typed commands in whole runs: what the rows show,
// the editor's loops, the commands that leave or quit, and edits that
// outlive the run through the settings store.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "harness.h"

namespace murel_test {
namespace {

using Rows = std::vector<std::string>;

// A script line per command: its text typed, then Enter, then a dump.
std::string commands(const std::vector<std::string>& typed) {
  // One dump per entry, so dumps[i] shows the screen after typed[i]; the tests below index by
  // that. An empty entry presses Enter on an empty line.
  std::string script;
  for (const std::string& t : typed) {
    if (!t.empty()) script += "type " + t + "\n";
    script += "key ENTER\nframes 1\ndump -\n";
  }
  return script;
}

Rows rows_of(const json& dump) { return dump["console"]["rows"].get<Rows>(); }

// The n rows above the input row.
Rows above(const json& dump, int n) {
  // Held in a local because rows_of returns a new vector each time, and both iterators must come
  // from the same one.
  const Rows all = rows_of(dump);
  // Stops one short of the end to leave out the input row. With 22 rows and n = 2 this gives rows
  // 19 and 20, so n can be at most 21.
  return {all.end() - 1 - n, all.end() - 1};
}

// The word "term" makes the run start in the terminal, so scripts can type at once without waiting
// for calibration.
Outcome run_in_terminal(const Sandbox& box, const std::string& script) {
  return run_murel(box, script, {"term"});
}

TEST(Terminal, StartsOnTheBannerAndDrawsItsRows) {
  Sandbox box;
  const Outcome run = run_in_terminal(box, "frames 2\ndump -\n");
  ASSERT_EQ(run.exit_code, 0) << run.err;
  ASSERT_EQ(run.dumps.size(), 1u);
  const json& d = run.dumps[0];
  EXPECT_EQ(d["GameState"], 13);
  const Rows rows = rows_of(d);
  // Asserted first because the checks below index up to row 21, the input row. Its "%\t" prompt is
  // two characters long, as prompt_length says.
  ASSERT_EQ(rows.size(), 22u);
  EXPECT_EQ(rows[18], "murel 0.93 (12/31/00)");
  EXPECT_EQ(rows[19], "Lumi-lumi mode");
  EXPECT_EQ(rows[21], "%\t");
  EXPECT_EQ(d["console"]["top_line"], 3);
  EXPECT_EQ(d["console"]["prompt_length"], 2);
  EXPECT_EQ(d["RedrawFlag"], 0);  // the full repaint happened
}

TEST(Terminal, ListingsAndSearches) {
  Sandbox box;
  const Outcome run =
      run_in_terminal(box, commands({"CAT G", "CAT ...", "LS", "LS P", "RANK MAX CLUSTER CHAIN",
                                     "ED PLAY", "CAT", "!!"}));
  ASSERT_EQ(run.exit_code, 0) << run.err;
  ASSERT_EQ(run.dumps.size(), 8u);

  // "G" selects by prefix and finds three objects. The last row is the sum of their lines: 883 +
  // 357 + 70 = 1310.
  EXPECT_EQ(above(run.dumps[0], 12),
            (Rows{"%\tCAT G", "game:", "\t\ttime = 00:24:55 May 12 2003", "\t\tlines = 883",
                  "gfx:", "\t\ttime = 00:24:56 May 12 2003", "\t\tlines = 357",
                  "global:", "\t\ttime = 00:24:57 May 12 2003", "\t\tlines = 70", "3 objects",
                  "\t\tlines = 1310"}));
  EXPECT_EQ(above(run.dumps[1], 4), (Rows{"\t\ttime = 00:25:05 May 12 2003", "\t\tlines = 226",
                                          "42 objects", "\t\tlines = 8746"}));

  const Rows ls = above(run.dumps[2], 12);
  EXPECT_EQ(ls[0], "%\tLS");
  int last_column = 0;
  // Starts at 1 to skip the echoed command. Names stand in four columns, the last starting at
  // offset 30, over 11 rows. 42 objects fill the first three columns with 33, which leaves 9 rows
  // with a name in the last.
  for (size_t r = 1; r < ls.size(); ++r) {
    ASSERT_EQ(ls[r].size(), 42u) << r;
    if (ls[r][30] != '\t') ++last_column;
  }
  EXPECT_EQ(last_column, 9);

  const Rows p = above(run.dumps[3], 4);
  EXPECT_EQ(p[0], "%\tLS P");
  // Columns are filled downwards: ten players in four columns need three rows, so the first row
  // reads 0, 3, 6, 9 and the third begins with player2.
  EXPECT_EQ(p[1], "player0\t\t\tplayer3\t\t\tplayer6\t\t\tplayer9\t\t\t\t\t");
  EXPECT_EQ(p[3].substr(0, 7), "player2");

  const Rows rank = above(run.dumps[4], 11);
  EXPECT_EQ(rank[0], "\t\t\t\t\t\tname" + std::string(22, '\t') + "max chain");
  // The 0 stands below the start of "max chain": 6 + 4 + 22 characters precede the heading, 6 + 26
  // precede the value, 32 in both.
  EXPECT_EQ(rank[1], "\t\t 1.\t" + std::string(26, '\t') + "0" + std::string(9, '\t'));

  // A part of a name is not enough for ED, though it is for CAT and LS. Mode 0 shows that no field
  // prompt was opened.
  EXPECT_EQ(above(run.dumps[5], 2), (Rows{"%\tED PLAY", "no match"}));
  EXPECT_EQ(run.dumps[5]["console"]["mode"], 0);
  EXPECT_EQ(above(run.dumps[6], 1)[0], "missing arg");
  // "!!" repeats the previous line: the recalled command is shown below it, followed by that
  // command's own result.
  EXPECT_EQ(above(run.dumps[7], 3), (Rows{"%\t!!", "CAT", "missing arg"}));
}

TEST(Terminal, EditorLoopsAndOptionValues) {
  Sandbox box;
  const Outcome run =
      run_in_terminal(box, commands({"ED FPS", "1", "30", "ED OPTIONS", "ABC", "ED OPTIONS", "-1",
                                     "ED EXEC", "QUIT", "DATE"}));
  ASSERT_EQ(run.exit_code, 0) << run.err;
  ASSERT_EQ(run.dumps.size(), 10u);

  const json& asked = run.dumps[1];
  // A refused answer keeps the editor on the same field. The prompt returns with mode still 1, and
  // its 17 characters are two tabs, the 14 of "expected fps =" and one tab.
  EXPECT_EQ(above(asked, 2), (Rows{"\t\texpected fps =\t1", "\t\tinvalid value"}));
  EXPECT_EQ(rows_of(asked)[21], "\t\texpected fps =\t");
  EXPECT_EQ(asked["console"]["mode"], 1);
  EXPECT_EQ(asked["console"]["prompt_length"], 17);

  EXPECT_EQ(run.dumps[2]["fps"], 30);
  // Editing the rate also updates the limit derived from it: 30 * 6000 = 180000.
  EXPECT_EQ(run.dumps[2]["max_frames"], 180000);
  EXPECT_EQ(above(run.dumps[2], 3)[0], "\t\texpected fps = 30");
  EXPECT_EQ(rows_of(run.dumps[2])[21], "%\t");

  // Text that is not a number is taken as 0 here and not refused, unlike the 1 given for fps.
  EXPECT_EQ(run.dumps[4]["options"], 0);
  EXPECT_EQ(above(run.dumps[4], 10)[0], "\t\toptions = 0");
  // The options stood at 0 after the previous edit, so 239 is what the answer -1 yields and not a
  // default left over.
  EXPECT_EQ(run.dumps[6]["options"], 239);
  EXPECT_EQ(above(run.dumps[6], 9)[7], "\t\tanimated bg (128, 256) =\t\t\t\t\tfractal");

  // At a field prompt QUIT is an answer, read as 0.
  EXPECT_EQ(run.dumps[8]["exec_count"], 0);
  EXPECT_EQ(above(run.dumps[8], 1)[0], "\t\texecute count = 0");
  const std::string date = above(run.dumps[9], 1)[0];
  // The layout is that of ctime, "Www Mmm dd hh:mm:ss yyyy" and a newline: 24 + 1 characters, with
  // the first colon at 13. The row keeps the newline.
  ASSERT_EQ(date.size(), 25u) << date;
  EXPECT_EQ(date[3], ' ');
  EXPECT_EQ(date[13], ':');
  EXPECT_EQ(date.back(), '\n');
}

TEST(Terminal, CapitalWordsCountAnywhereInTheLine) {
  Sandbox box;
  // The six empty answers go through the fields after name and score, so dump 8 is the first with
  // the whole record entered.
  const Outcome run =
      run_in_terminal(box, commands({"ED PLAYER0", "ACE", "500", "", "", "", "", "", "",
                                     "RANK RESET", "CAT GAME", "CAT CLEAR", "VI EXIT"}) +
                               "dump -\n");
  ASSERT_EQ(run.exit_code, 0) << run.err;
  // Thirteen commands are typed, but EXIT takes effect in "VI EXIT" and ends the run before that
  // command's own dump and the extra one.
  ASSERT_EQ(run.dumps.size(), 12u);  // nothing runs after the window is gone

  const json& edited = run.dumps[8];
  EXPECT_EQ(edited["high_scores"][0]["name"], "ACE");
  EXPECT_EQ(edited["high_scores"][0]["score"], 500);

  const json& reset = run.dumps[9];
  EXPECT_EQ(reset["high_scores"][0]["name"], "");
  EXPECT_EQ(reset["high_scores"][0]["score"], 0);
  // Row 1 was never edited, so an equal checksum shows that row 0 went back to a blank record and
  // not merely to an empty name.
  EXPECT_EQ(reset["high_scores"][0]["crc"], reset["high_scores"][1]["crc"]);
  EXPECT_EQ(reset["options"], 239);

  // In "CAT CLEAR" the CLEAR wins over CAT: the screen is back at the banner, with top_line as it
  // is at the start.
  const Rows cleared = rows_of(run.dumps[11]);
  EXPECT_EQ(cleared[18], "murel 0.93 (12/31/00)");
  EXPECT_EQ(cleared[21], "%\t");
  EXPECT_EQ(run.dumps[11]["console"]["top_line"], 3);

  const std::vector<std::string> events = run.events();
  EXPECT_NE(std::find(events.begin(), events.end(), "destroy"), events.end());
  // Leaving through EXIT still saves the settings.
  EXPECT_TRUE(fs::exists(box.store()));
}

TEST(Terminal, GoAndStartLeaveAndTheStateFileNamesWhereGoReturns) {
  Sandbox box;
  // F12 opens the terminal from WAIT_START, and CAT STATE names that state because GO will return
  // to it. The second F12 opens the terminal again for START, which goes to calibration instead.
  const Outcome run = run_murel(box, "wait WAIT_START\nkey F12\n" + commands({"CAT STATE", "GO"}) +
                                         "key F12\n" + commands({"START"}));
  ASSERT_EQ(run.exit_code, 0) << run.err;
  ASSERT_EQ(run.dumps.size(), 3u);
  EXPECT_EQ(above(run.dumps[0], 1)[0], "\t\tstate = WAIT_START");
  EXPECT_EQ(run.dumps[1]["GameState"], 0);
  EXPECT_EQ(run.dumps[1]["console"]["rows"][21], "%\t");
  EXPECT_EQ(run.dumps[2]["state_name"], "CALIBRATION");
}

TEST(Terminal, EditsPersistIntoTheNextRun) {
  Sandbox box;
  const Outcome first =
      run_in_terminal(box, commands({"ED PLAYER0", "CHAMPION", "123456", "10", "20", "30", "4", "5",
                                     "600", "ED OPTIONS", "111", "ED EXEC", "41", "QUIT"}));
  ASSERT_EQ(first.exit_code, 0) << first.err;
  // Dump 8 follows the last of the eight answers, when the record's checksum is printed. The line
  // is kept to compare with the next run, where a checksum that did not fit the edited record
  // would have cost the whole table.
  const std::string crc_line = above(first.dumps[8], 1)[0];
  ASSERT_EQ(crc_line.substr(0, 10), "\t\tcrc = 0x");

  const Outcome second = run_in_terminal(box, commands({"CAT PLAYER0", "CAT EXEC"}));
  ASSERT_EQ(second.exit_code, 0) << second.err;
  ASSERT_EQ(second.dumps.size(), 2u);
  EXPECT_EQ(above(second.dumps[0], 10),
            (Rows{"player0:", "\t\tname = CHAMPION", "\t\tscore = 123456", "\t\tcells = 10",
                  "\t\tblocks = 20", "\t\tclusters = 30", "\t\tmax chain = 4",
                  "\t\tmax cluster = 5", "\t\ttime = 600", crc_line}));
  EXPECT_EQ(second.dumps[0]["options"], 111);
  // The edited count of 41 is saved, and the second run adds itself: 42. QUIT ended the first run
  // because it was typed at the command prompt and not at a field.
  EXPECT_EQ(above(second.dumps[1], 1)[0], "\t\texecute count = 42");
}

}  // namespace
}  // namespace murel_test
