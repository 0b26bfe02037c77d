// The command interpreter: the command character, the capital words, the
// history, the argument, and the listing commands.

#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "test_term_fixture.h"
#include "windoze/windoze.h"

namespace murel {
namespace {

using testing::slot_calls;
using testing::TermTest;

// Types whole command lines and checks the printed rows, the globals a command changes and the
// prompt it leaves behind. The first typed character normally selects the command, but certain
// capital words anywhere in the line take precedence. Completed commands go into history_line for
// the repeat command, while answers to an edit prompt bypass both the command choice and the
// history. The expected help text below is also what an unrecognised line prints.
const std::vector<std::string> HELP = {
    "\t\t!!\t\t\t\t\tdate\t\tgo\t\t\t\tquit\t\t\tstart",
    "\t\tcat\t\t\t\ted\t\t\t\tinfo\t\trank\t\t\ttime",
    "\t\tclear\t\texit\t\tls\t\t\t\treset\t\tvi",
    "\t\tblue screen of death",
};

TEST_F(TermTest, AnUnknownOrMissingCommandShowsTheHelp) {
  for (const char* typed : {"", "XYZZY", "HELP", "0", "%"}) {
    console_reset();
    enter(typed);
    EXPECT_EQ(above(4), HELP) << typed;
    EXPECT_EQ(input(), "%\t");
    EXPECT_EQ(prompt_length, 2);
  }
}

// The rest of the word is ignored: "GOAT" runs go, "SLOW" runs start and "DIR" prints the date.
// Only go sets RedrawFlag, which is why the flag is cleared between the two.
TEST_F(TermTest, OnlyTheFirstCharacterChoosesTheCommand) {
  saved_state = SHOW_HISTORY;
  enter("GOAT");
  EXPECT_EQ(GameState, SHOW_HISTORY);
  EXPECT_EQ(RedrawFlag, 1);
  EXPECT_EQ(input(), "%\t");  // waiting for the next visit

  GameState = SYS_STATE;
  RedrawFlag = 0;
  enter("SLOW");
  EXPECT_EQ(GameState, CALIBRATION_START);
  EXPECT_EQ(RedrawFlag, 0);
  EXPECT_EQ(input(), "%\t");

  fake.now_seconds = 86400;
  char date[32];
  format_date(fake.now_seconds, date);
  for (const char* typed : {"DIR", "TIME", "DATE"}) {
    enter(typed);
    // format_date ends its text with a newline, and the row is expected to hold it too.
    EXPECT_EQ(above(1)[0], date) << typed;
  }
  enter("INFO GAME");
  EXPECT_EQ(above(3)[0], "game:");
}

TEST_F(TermTest, TheDateIsEnglishWhateverTheLocale) {
  // 951782400 is midnight UTC on 29 February 2000, a leap day, and 4102444799 exceeds the signed
  // 32-bit range, so seconds must be handled as unsigned.
  for (std::uint32_t when : {0u, 951782400u, 1700000000u, 4102444799u}) {
    char ours[32];
    format_date(when, ours);
    const std::time_t t = when;
    char expected[64];
    std::strftime(expected, sizeof expected, "%a %b %d %H:%M:%S %Y\n", std::localtime(&t));
    EXPECT_STREQ(ours, expected) << when;
    EXPECT_EQ(std::strlen(ours), 25u);
  }
}

// The argument starts after the first blank. No blank gives nullptr, which cat reports as a
// missing argument; a blank followed only by signs gives an empty string, which as a prefix
// matches every file.
TEST_F(TermTest, ArgumentsKeepLettersAndDigitsLowerCased) {
  struct Case {
    const char* line;
    const char* argument;  // nullptr: none
  };
  const Case cases[] = {
      {"%\tCAT PLAYER 0", "player0"},
      {"%\tRANK MAX CHAIN", "maxchain"},
      {"%\tCATGAME", nullptr},
      {"%\tLS ...", ""},
      {"%\t", nullptr},
      {"%\tA B-C_9!", "bc9"},
  };
  for (const Case& c : cases) {
    const char* got = console_argument(c.line);
    if (c.argument == nullptr) {
      EXPECT_EQ(got, nullptr) << c.line;
    } else {
      ASSERT_NE(got, nullptr) << c.line;
      EXPECT_STREQ(got, c.argument) << c.line;
    }
  }
}

TEST_F(TermTest, RepeatEchoesTheLastCommandAndRunsItOnce) {
  enter("!!");  // before any command: the history is "???"
  EXPECT_EQ(above(6)[0], "%\t!!");
  EXPECT_EQ(above(5)[0], "?");
  EXPECT_EQ(above(4), HELP);

  enter("CAT GAME");
  const std::vector<std::string> shown = above(3);
  enter("!!");
  EXPECT_EQ(above(4)[0], "CAT GAME");
  EXPECT_EQ(above(3), shown);
  enter("11");  // "1" repeats too, and a repeat is never stored
  EXPECT_EQ(above(4)[0], "CAT GAME");
  EXPECT_EQ(above(3), shown);
  EXPECT_STREQ(history_line, "%\tCAT GAME");
}

// "CAT CLEAR" clears and "RANK RESET" resets; the command named by the first letter does not run.
// Reset empties the scores, restores OPT_DEFAULT and prepares the art again.
TEST_F(TermTest, CapitalWordsAnywhereChooseTheSecondCommand) {
  enter("CAT GAME");
  enter("CAT CLEAR");
  EXPECT_EQ(rows()[18], "murel 0.93 (12/31/00)");
  EXPECT_EQ(top_line, 3);
  EXPECT_EQ(input(), "%\t");
  EXPECT_STREQ(history_line, "%\tCAT CLEAR");  // clear keeps the history

  high_scores[4].score = 77;
  options = 5;
  enter("RANK RESET");
  EXPECT_EQ(high_scores[4].score, 0u);
  EXPECT_EQ(high_scores[4].crc, CRC_SEED);
  EXPECT_EQ(options, OPT_DEFAULT);
  EXPECT_EQ(slot_calls(), (std::vector<std::string>{"convert_art", "select_render_slots"}));
  EXPECT_EQ(above(1)[0], "%\tRANK RESET");  // nothing printed

  // Lower-case words do not count: this is a cat of "clear".
  console_set_input("%\tCAT clear");
  console_key(VK_RETURN);
  EXPECT_EQ(above(1)[0], "no match");
}

TEST_F(TermTest, QuitAndExitDestroyTheWindow) {
  struct Case {
    const char* typed;
    int destroys;
  };
  // E alone means ed, so exit needs its full capital word: "VI EXIT" leaves, "EDIT EXE" does not.
  const Case cases[] = {{"QUIT", 1}, {"Q", 1}, {"VI EXIT", 1}, {"EXIT", 1}, {"EDIT EXE", 0}};
  for (const Case& c : cases) {
    // Each case needs a window to destroy and a fresh count, since an earlier case may have closed
    // it.
    window_exists = true;
    fake.window_destroys = 0;
    enter(c.typed);
    EXPECT_EQ(fake.window_destroys, c.destroys) << c.typed;
    EXPECT_EQ(input(), "%\t") << c.typed;
  }
  window_exists = false;
}

// With several matches an object count follows, plus a line total if modules are among them: 883 +
// 357 + 70 = 1310. A single match gets neither.
TEST_F(TermTest, CatShowsEveryPrefixMatchAndCountsTheModuleLines) {
  enter("CAT G");
  EXPECT_EQ(above(11),
            (std::vector<std::string>{"game:", "\t\ttime = 00:24:55 May 12 2003", "\t\tlines = 883",
                                      "gfx:", "\t\ttime = 00:24:56 May 12 2003", "\t\tlines = 357",
                                      "global:", "\t\ttime = 00:24:57 May 12 2003",
                                      "\t\tlines = 70", "3 objects", "\t\tlines = 1310"}));

  enter("CAT ...");
  EXPECT_EQ(above(3),
            (std::vector<std::string>{"\t\tlines = 226", "42 objects", "\t\tlines = 8746"}));

  enter("CAT LABEL");  // images only: no line total
  EXPECT_EQ(above(2), (std::vector<std::string>{"\t\theight = 32", "4 objects"}));

  struct Case {
    const char* typed;
    const char* last;
  };
  const Case single[] = {
      {"CAT", "missing arg"},
      {"CAT ZEBRA", "no match"},
      {"CAT WINDOZE", "\t\tlines = 226"},
      {"CAT TITLE", "\t\theight = 180"},
      {"CAT FON", "\t\theight = 1320"},
  };
  for (const Case& c : single) {
    enter(c.typed);
    EXPECT_EQ(above(1)[0], c.last) << c.typed;
  }
}

// Rows are the entry count divided by four, rounded up: 42 entries need 11 rows, leaving 9 in the
// last column. Columns start at 0, 10, 20 and 30 and tabs pad each row to 42. Ten players likewise
// give three rows.
TEST_F(TermTest, LsFillsFourColumnsTopToBottom) {
  enter("LS");
  const std::vector<std::string> listing = above(11);
  EXPECT_EQ(above(12)[0], "%\tLS");
  const std::string first = "bg" + std::string(8, '\t') + "global" + std::string(4, '\t') +
                            "options" + std::string(3, '\t') + "sound" + std::string(7, '\t');
  EXPECT_EQ(listing[0], first);
  int last_column = 0;
  for (const std::string& row : listing) {
    EXPECT_EQ(row.size(), 42u);
    if (row[30] != '\t') ++last_column;
  }
  EXPECT_EQ(last_column, 9);
  EXPECT_EQ(listing[10].substr(0, 3), "gfx");
  EXPECT_EQ(listing[8].substr(30, 7), "windoze");

  enter("LS P");
  EXPECT_EQ(above(3), (std::vector<std::string>{
                          "player0\t\t\tplayer3\t\t\tplayer6\t\t\tplayer9" + std::string(5, '\t'),
                          "player1\t\t\tplayer4\t\t\tplayer7" + std::string(15, '\t'),
                          "player2\t\t\tplayer5\t\t\tplayer8" + std::string(15, '\t')}));
  enter("LS ...");
  EXPECT_EQ(above(12)[0], "%\tLS ...");
  enter("LS QQ");
  EXPECT_EQ(above(1)[0], "no match");
  enter("LS TERM");
  EXPECT_EQ(above(1)[0], "term" + std::string(38, '\t'));
}

// In edit mode "QUIT" is only a value without digits, so it stores 0, closes nothing and leaves
// the edit command as the last history entry.
TEST_F(TermTest, LinesTypedAtAFieldPromptAreAnswers) {
  enter("ED EXEC");
  enter("QUIT");
  EXPECT_EQ(fake.window_destroys, 0);
  EXPECT_EQ(exec_count, 0);  // "QUIT" reads as 0
  EXPECT_STREQ(history_line, "%\tED EXEC");
}

}  // namespace
}  // namespace murel
