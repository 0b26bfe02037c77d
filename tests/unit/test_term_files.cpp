// The virtual files: what each shows, the editor with its prompts and
// invalid-value loops, and the rank listing.

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "base/texts.h"
#include "bg/bg.h"
#include "dd/dd.h"
#include "test_term_fixture.h"
#include "windoze/windoze.h"

namespace murel {
namespace {

using testing::slot_calls;
using testing::TermTest;
using Lines = std::vector<std::string>;

// Types command lines into a freshly reset terminal and compares the rows above the prompt with
// what a virtual file should show, accept or refuse. Tests set the live globals or score records
// first, since the text is built from them when the command runs. An edit command switches
// console_mode to CONSOLE_EDIT, and the lines entered next are answers until the last field is
// done and the new values are printed. The listing below spells out 239 = 1+2+4+8+32+64+128, which
// leaves bits 16 and 512 off.
const Lines OPTIONS_239 = {
    "\t\toptions = 239",
    "\t\tsound enabled (1) =\t\t\t\t\t\t\t\t\t\tyes",
    "\t\tblip sound enabled (2) =\t\t\t\t\tyes",
    "\t\tclear sound enabled (4) =\t\t\t\tyes",
    "\t\tspecial sound enabled (8) =\t\tyes",
    "\t\ttransparency enabled (16) =\t\tno",
    "\t\ttranslucency enabled (32) =\t\tyes",
    "\t\tbackground enabled (64) =\t\t\t\tyes",
    "\t\tanimated bg (128, 256) =\t\t\t\t\tfractal",
    "\t\twhite particles (512) =\t\t\t\t\t\tno",
};

// Stats get consecutive values from base, in the order score, cells, blocks, clusters, max chain,
// max cluster, time, so a swapped field shows up as a wrong number. The name is zeroed first so no
// bytes of an older, longer name remain behind the terminator. It is copied without a length check
// and must fit the field with its terminator. The checksum comes last because it has to match the
// finished record.
void fill(PlayerRecord& r, const char* name, std::uint32_t base) {
  std::memset(r.name, 0, sizeof r.name);
  std::strcpy(r.name, name);
  for (int k = 0; k < 7; ++k) record_stat(r, k) = base + static_cast<std::uint32_t>(k);
  update_crc(r);
}

// Saves the display and frame-history globals that the tests overwrite and puts them back in the
// destructor, which also runs after a failed assertion. A further global changed by a test here
// needs the same treatment unless the base fixture already resets it.
class FilesTest : public TermTest {
 protected:
  FilesTest()
      : saved_width_(desktop_width),
        saved_height_(desktop_height),
        saved_format_(pixel_format),
        saved_index_(fps_history_index) {
    std::memcpy(saved_history_, fps_history, sizeof saved_history_);
  }
  ~FilesTest() override {
    desktop_width = saved_width_;
    desktop_height = saved_height_;
    pixel_format = saved_format_;
    fps_history_index = saved_index_;
    std::memcpy(fps_history, saved_history_, sizeof saved_history_);
  }
  // What `command` printed: the rows between its own line and the prompt.
  Lines shown(const std::string& command, int count) {
    // Only the last `count` rows come back, so a count smaller than the output drops the header
    // and first lines; asking for 1 gives just the final line.
    enter(command);
    return above(count);
  }

 private:
  std::int32_t saved_width_, saved_height_, saved_format_, saved_index_;
  std::int32_t saved_history_[4];
};

TEST_F(FilesTest, TextFilesShowTheLiveValues) {
  desktop_width = 1280;
  desktop_height = 1024;
  pixel_format = PF_565;
  fps = 62;
  max_frames = 372000;
  fps_history_index = 2;
  const std::int32_t history[4] = {10, 20, 30, 40};
  std::memcpy(fps_history, history, sizeof history);
  exec_count = 12;
  saved_state = INPUT_LOOP;

  EXPECT_EQ(shown("CAT DISPLAY", 3),
            (Lines{"display:", "\t\tsize = (1280, 1024)", "\t\tpixel format = 5:6:5 (16bit)"}));
  // A format without a known name leaves the text after the label empty instead of failing.
  pixel_format = 7;
  EXPECT_EQ(shown("CAT DISPLAY", 1), Lines{"\t\tpixel format = "});
  EXPECT_EQ(shown("CAT EXEC", 2), (Lines{"exec:", "\t\texecute count = 12"}));
  // The history is a ring printed from fps_history_index onwards: with index 2, {10, 20, 30, 40}
  // reads 30, 40, then wraps to 10, 20.
  EXPECT_EQ(shown("CAT FPS", 4),
            (Lines{"fps:", "\t\texpected fps = 62", "\t\tmaximum frames = 372000",
                   "\t\tactual fps = 30, 40, 10, 20"}));
  // This test never assigns options, so the expected rows rely on the value being 239 when the
  // test starts.
  EXPECT_EQ(shown("CAT OPTIONS", 10), OPTIONS_239);
  EXPECT_EQ(shown("CAT VERSION", 3),
            (Lines{"version:", "\t\tmurel 0.93 (12/31/00)", std::string("\t\t") + CREDIT_TEXT}));
}

// The yes/no text reports the effect, not just the bit. The first case has the blip bit set
// without the sound bit, and blip still reads "no". The two animation bits are read together:
// none, 128 fractal, 256 dust, and both (384) swarm.
TEST_F(FilesTest, OptionLinesSayWhatActuallyPlaysAndRuns) {
  struct Case {
    std::uint32_t options;
    const char* sound;
    const char* blip;
    const char* animation;
  };
  const Case cases[] = {
      {OPT_BLIP | OPT_CLEAR | OPT_SPECIAL, "no", "no", "none"},
      {OPT_SOUND | OPT_BLIP | 256, "yes", "yes", "dust"},
      {OPT_SOUND | 384 | 512, "yes", "no", "swarm"},
  };
  for (const Case& c : cases) {
    options = c.options;
    const Lines lines = shown("CAT OPTIONS", 10);
    EXPECT_EQ(lines[0], "\t\toptions = " + std::to_string(c.options));
    EXPECT_EQ(lines[1], std::string("\t\tsound enabled (1) =\t\t\t\t\t\t\t\t\t\t") + c.sound);
    EXPECT_EQ(lines[2], std::string("\t\tblip sound enabled (2) =\t\t\t\t\t") + c.blip);
    EXPECT_EQ(lines[8], std::string("\t\tanimated bg (128, 256) =\t\t\t\t\t") + c.animation);
    EXPECT_EQ(lines[9], std::string("\t\twhite particles (512) =\t\t\t\t\t\t") +
                            (c.options & 512 ? "yes" : "no"));
  }
}

// Each joystick case checks only the last printed row. The stored id counts from 0 and the text
// from 1, so id 1 reads "joystick 2".
TEST_F(FilesTest, JoystickAndStateFilesNameWhatTheyFind) {
  struct Joy {
    std::int32_t available, captured, id;
    const char* line;
  };
  const Joy joys[] = {{1, 1, 0, "\t\tjoystick 1 captured"},
                      {1, 1, 1, "\t\tjoystick 2 captured"},
                      {1, 0, 0, "\t\tjoystick not captured"},
                      {0, 0, 0, "\t\tjoystick not available"}};
  for (const Joy& j : joys) {
    joystick_available = j.available;
    joystick_captured = j.captured;
    joystick_id = j.id;
    EXPECT_EQ(shown("CAT JOYSTICK", 1)[0], j.line);
  }
  joystick_captured = 0;

  struct State {
    std::int32_t saved;
    const char* name;
  };
  // Values outside the known states, here -100 and 99, must fall back to the SYS_STATE name rather
  // than index past a name table.
  const State states[] = {{WAIT_START, "WAIT_START"}, {MARK_CLUSTER, "MARK_CLUSTER"},
                          {SHOW_STATS, "SHOW_STATS"}, {SYS_STATE, "SYS_STATE"},
                          {-100, "SYS_STATE"},        {99, "SYS_STATE"}};
  for (const State& s : states) {
    saved_state = s.saved;
    EXPECT_EQ(shown("CAT STATE", 1)[0], std::string("\t\tstate = ") + s.name);
  }
}

// Checks layout more than wording, so names and license text can change as long as indentation,
// row counts and the 44-character limit hold.
TEST_F(FilesTest, CreditsAndLicenseKeepTheirShape) {
  const Lines credits = shown("CAT CREDITS", 9);
  EXPECT_EQ(credits[0], "\t\tMany thanks to the people who tested");
  EXPECT_EQ(credits[1], "\t\tMurel, including:");
  for (int i = 2; i < 7; ++i) {
    EXPECT_EQ(credits[i].substr(0, 4), "\t\t\t\t") << i;
    EXPECT_GT(credits[i].size(), 4u);
  }
  EXPECT_EQ(credits[7], "");
  EXPECT_EQ(credits[8].substr(0, 2), "\t\t");
  // One row more than before reaches the header, which proves that the file prints exactly nine
  // rows below it.
  EXPECT_EQ(above(10)[0], "credits:");

  const Lines license = shown("CAT LICENSE", 6);
  EXPECT_EQ(license[0], "license:");
  for (int i = 1; i < 6; ++i) {
    EXPECT_EQ(license[i].substr(0, 2), "\t\t") << i;
    EXPECT_LE(license[i].size(), 44u) << i;  // fits the window
  }
  EXPECT_EQ(file_table[FILE_LICENSE].kind, TEXT_FILE);
  // The literal 18 pins the entry's place in the table, so inserting or reordering entries ahead
  // of it fails here.
  EXPECT_STREQ(file_table[18].name, "license");
}

TEST_F(FilesTest, PlayerFilesShowTheRecordWithItsChecksum) {
  fill(high_scores[0], "ACE", 5);
  record_stat(high_scores[0], 1) = 0xFFFFFFFFu;  // shown signed
  // The checksum is taken again because changing the cells stat after fill() made the stored one
  // stale.
  const std::uint32_t crc = update_crc(high_scores[0]);
  char crc_line[32];
  std::snprintf(crc_line, sizeof crc_line, "\t\tcrc = 0x%08x", crc);
  EXPECT_EQ(shown("CAT PLAYER0", 10),
            (Lines{"player0:", "\t\tname = ACE", "\t\tscore = 5", "\t\tcells = -1",
                   "\t\tblocks = 7", "\t\tclusters = 8", "\t\tmax chain = 9",
                   "\t\tmax cluster = 10", "\t\ttime = 11", crc_line}));

  // The running game's record gets its checksum when it is shown.
  fill(current_record, "anonymous", 1);
  // Clearing the checksum lets the later non-zero check prove that showing the file wrote a new
  // one into the record itself, not only into the printed text.
  current_record.crc = 0;
  const Lines current = shown("CAT CURRENT", 10);
  EXPECT_EQ(current[1], "\t\tname = anonymous");
  EXPECT_NE(current_record.crc, 0u);
  std::snprintf(crc_line, sizeof crc_line, "\t\tcrc = 0x%08x", current_record.crc);
  EXPECT_EQ(current[9], crc_line);

  enter("CAT PLAYER");  // all ten entries, no line total
  EXPECT_EQ(above(1)[0], "10 objects");
}

// Unlike cat, the editor takes no prefixes: "ED PLAY" finds nothing although ten names begin that
// way. Blanks inside the argument are dropped, so "ED PLAYER 3" opens player3. A read-only file is
// refused with the mode and the prompt left as they were.
TEST_F(FilesTest, EditOpensOnlyWritableFilesByTheirWholeName) {
  struct Case {
    const char* typed;
    const char* last;  // the last line printed
    std::int32_t mode;
    const char* prompt;
  };
  const Case cases[] = {
      {"ED", "missing arg", CONSOLE_NORMAL, "%\t"},
      {"ED PLAY", "no match", CONSOLE_NORMAL, "%\t"},
      {"VI GAME", "\t\tPermission denied", CONSOLE_NORMAL, "%\t"},
      {"ED FONT", "\t\tPermission denied", CONSOLE_NORMAL, "%\t"},
      {"ED CREDITS", "\t\tPermission denied", CONSOLE_NORMAL, "%\t"},
      {"ED DISPLAY", "\t\tPermission denied", CONSOLE_NORMAL, "%\t"},
      {"ED JOYSTICK", "\t\tPermission denied", CONSOLE_NORMAL, "%\t"},
      {"ED LICENSE", "\t\tPermission denied", CONSOLE_NORMAL, "%\t"},
      {"ED STATE", "\t\tPermission denied", CONSOLE_NORMAL, "%\t"},
      {"ED VERSION", "\t\tPermission denied", CONSOLE_NORMAL, "%\t"},
      {"ED PLAYER 3", "player3:", CONSOLE_EDIT, "\t\tname =\t"},
      {"VI CURRENT", "current:", CONSOLE_EDIT, "\t\tname =\t"},
      {"ED OPTIONS", "options:", CONSOLE_EDIT, "\t\toptions =\t"},
      {"ED FPS", "fps:", CONSOLE_EDIT, "\t\texpected fps =\t"},
      {"VI EXEC", "exec:", CONSOLE_EDIT, "\t\texec count =\t"},
  };
  for (const Case& c : cases) {
    console_reset();
    enter(c.typed);
    EXPECT_EQ(above(1)[0], c.last) << c.typed;
    EXPECT_EQ(console_mode, c.mode) << c.typed;
    EXPECT_EQ(input(), c.prompt) << c.typed;
    // prompt_length must follow the prompt on display, since it marks the part of the input row
    // that typing and Backspace may not touch.
    EXPECT_EQ(prompt_length, static_cast<std::int32_t>(std::strlen(c.prompt))) << c.typed;
    console_key(VK_BACK);
    EXPECT_EQ(input(), c.prompt) << "the prompt survives Backspace";
    // Abandons the open edit without answering it; otherwise the next command line could be taken
    // as a field value.
    console_mode = CONSOLE_NORMAL;
  }
}

// Answers are read as a leading number: " 12X" gives 12 and "ABC" gives 0. Values too large stop
// at INT_MAX, while negative ones select OPT_DEFAULT. An empty answer keeps the old 77 and skips
// the preparation; other answers run convert_art and then select_render_slots, in that order.
TEST_F(FilesTest, OptionsAnswersSetTheBitsAndPrepareTheArt) {
  struct Case {
    const char* answer;
    std::uint32_t options;
    bool prepared;
  };
  const Case cases[] = {
      {"600", 600, true},
      {"ABC", 0, true},
      {"-1", OPT_DEFAULT, true},
      {"", 77, false},
      {" 12X", 12, true},
      {"99999999999", INT_MAX, true},
      {"-99999999999", OPT_DEFAULT, true},
  };
  for (const Case& c : cases) {
    options = 77;
    // Without this the calls recorded for earlier cases would be counted again.
    slot_calls().clear();
    enter("ED OPTIONS");
    enter(c.answer);
    EXPECT_EQ(options, c.options) << c.answer;
    if (c.prepared) {
      EXPECT_EQ(slot_calls(), (Lines{"convert_art", "select_render_slots"})) << c.answer;
    } else {
      EXPECT_TRUE(slot_calls().empty()) << c.answer;
    }
    EXPECT_EQ(above(10)[0], "\t\toptions = " + std::to_string(static_cast<int>(c.options)));
    EXPECT_EQ(console_mode, CONSOLE_NORMAL);
    EXPECT_EQ(input(), "%\t");
    EXPECT_EQ(prompt_length, 2);
  }
  // Ties the default to the full listing: after "-1" all ten rows must equal those for 239.
  options = OPT_DEFAULT;
  enter("ED OPTIONS");
  enter("-1");
  EXPECT_EQ(above(10), OPTIONS_239);
}

// A rate below 2 is refused, the same prompt returns and fps stays untouched; "ABC" counts as 0
// and is refused too. An accepted answer sets max_frames to 6000 times the rate, for example 30 *
// 6000 = 180000.
TEST_F(FilesTest, FpsAnswersBelowTwoAskAgain) {
  fps = 60;
  // A bound that does not fit 60 fps, so the 360000 expected after the empty answer can only come
  // from a recalculation.
  max_frames = 12345;
  enter("ED FPS");
  for (const char* bad : {"1", "0", "-5", "ABC"}) {
    enter(bad);
    EXPECT_EQ(above(1)[0], "\t\tinvalid value") << bad;
    EXPECT_EQ(console_mode, CONSOLE_EDIT);
    EXPECT_EQ(input(), "\t\texpected fps =\t");
    EXPECT_EQ(fps, 60);
  }
  enter("");  // keeps the rate, still sets the frame bound
  EXPECT_EQ(fps, 60);
  EXPECT_EQ(max_frames, 360000);
  EXPECT_EQ(above(3)[0], "\t\texpected fps = 60");
  EXPECT_EQ(above(3)[1], "\t\tmaximum frames = 360000");
  EXPECT_EQ(console_mode, CONSOLE_NORMAL);

  struct Case {
    const char* answer;
    std::int32_t fps;
    std::int32_t max_frames;
  };
  const Case cases[] = {
      {"2", 2, 12000},
      {"30", 30, 180000},
      // Past the 32-bit range: the rate stops at the top, the bound wraps.
      {"99999999999999999999", INT_MAX, static_cast<std::int32_t>(0x7FFFFFFFu * 6000u)},
  };
  for (const Case& c : cases) {
    enter("ED FPS");
    enter(c.answer);
    EXPECT_EQ(fps, c.fps) << c.answer;
    EXPECT_EQ(max_frames, c.max_frames) << c.answer;
  }
}

// Zero is the lowest accepted count, so only negative answers loop. An empty answer after a
// refusal ends the edit with the old 9.
TEST_F(FilesTest, ExecAnswersBelowZeroAskAgain) {
  exec_count = 9;
  enter("ED EXEC");
  enter("-1");
  EXPECT_EQ(above(1)[0], "\t\tinvalid value");
  EXPECT_EQ(input(), "\t\texec count =\t");
  enter("");
  EXPECT_EQ(exec_count, 9);
  EXPECT_EQ(above(1)[0], "\t\texecute count = 9");
  enter("ED EXEC");
  enter("0");
  EXPECT_EQ(exec_count, 0);
  EXPECT_EQ(console_mode, CONSOLE_NORMAL);
}

// The name is asked first, then the seven stats in record order. After answer i the prompt for
// stat i is waiting and edit_step equals i, so step 0 means the score.
TEST_F(FilesTest, APlayerEditWalksTheFieldsAndRecomputesTheChecksum) {
  fill(high_scores[2], "OLD", 100);
  enter("ED PLAYER2");
  const char* const prompts[] = {"\t\tscore =\t",    "\t\tcells =\t",     "\t\tblocks =\t",
                                 "\t\tclusters =\t", "\t\tmax chain =\t", "\t\tmax cluster =\t",
                                 "\t\ttime =\t"};
  const char* const answers[] = {
      "NEW PLAYER WITH A VERY LONG NAME", "5000000", "5000000", "-1", "4", "", "007"};
  for (int i = 0; i < 7; ++i) {
    enter(answers[i]);
    EXPECT_EQ(input(), prompts[i]) << i;
    EXPECT_EQ(edit_step, i);
  }
  // The time answer stands outside the loop because no prompt follows it; it ends the edit and
  // prints the record.
  enter("99");
  const PlayerRecord& r = high_scores[2];
  EXPECT_STREQ(r.name, "NEW PLAYER WITH A VERY LON");  // 26 characters
  EXPECT_EQ(r.score, SCORE_MAX);
  EXPECT_EQ(r.cells, 5000000u);  // only the score is bounded
  EXPECT_EQ(r.blocks, 0xFFFFFFFFu);
  EXPECT_EQ(r.clusters, 4u);
  EXPECT_EQ(r.max_chain, 104u);  // empty answer: kept
  EXPECT_EQ(r.max_cluster, 7u);
  EXPECT_EQ(r.time, 99u);
  // update_crc writes into its argument, so it runs on a copy and the stored checksum can still be
  // compared with an independent result.
  PlayerRecord copy = r;
  const std::uint32_t crc = update_crc(copy);
  EXPECT_EQ(r.crc, crc);
  char crc_line[32];
  std::snprintf(crc_line, sizeof crc_line, "\t\tcrc = 0x%08x", crc);
  EXPECT_EQ(above(1)[0], crc_line);
  EXPECT_EQ(console_mode, CONSOLE_NORMAL);
  EXPECT_EQ(input(), "%\t");
  EXPECT_EQ(prompt_length, 2);
}

// Bounding happens even when the score is not retyped: 2000000 is above the limit and drops to
// SCORE_MAX, and the checksum follows.
TEST_F(FilesTest, EmptyAnswersKeepTheRecordButBoundTheScore) {
  fill(high_scores[0], "KEEP", 2000000);
  PlayerRecord before = high_scores[0];
  before.score = SCORE_MAX;
  enter("ED PLAYER0");
  // Eight empty lines, one for the name and seven for the stats; fewer would leave the edit open
  // and the checksum not yet final.
  for (int i = 0; i < 8; ++i) enter("");
  update_crc(before);
  // A bytewise comparison also covers the name bytes behind the terminator, so an edit that
  // touched them would fail.
  EXPECT_EQ(std::memcmp(&high_scores[0], &before, sizeof before), 0);

  // A negative score is a huge unsigned one, and is bounded the same way.
  enter("ED CURRENT");
  // Passes the name prompt, so that -3 reaches the score.
  enter("");
  enter("-3");
  EXPECT_EQ(current_record.score, SCORE_MAX);
}

// F12 hands GameState back to saved_state but leaves the edit pending. The name and score are
// found in the record with six prompts unanswered, so an answer is stored when given, not at the
// end.
TEST_F(FilesTest, F12AtAFieldPromptLeavesAndTheSamePromptWaitsOnReturn) {
  saved_state = WAIT_START;
  enter("ED PLAYER1");
  enter("BOB");
  console_key(VK_F12);
  EXPECT_EQ(GameState, WAIT_START);
  // Stands for the player coming back to the terminal.
  GameState = SYS_STATE;
  EXPECT_EQ(console_mode, CONSOLE_EDIT);
  EXPECT_EQ(input(), "\t\tscore =\t");
  enter("12");
  EXPECT_EQ(high_scores[1].score, 12u);
  EXPECT_STREQ(high_scores[1].name, "BOB");
}

// The words are searched inside the joined argument, and some win over others: chain over max
// cluster, block over cell, crc over time. "MAX" alone or an unknown word falls back to score.
TEST_F(FilesTest, RankChoosesItsColumnFromTheArgument) {
  struct Case {
    const char* typed;
    const char* word;
  };
  const Case cases[] = {
      {"RANK", "score"},
      {"RANK MAX CLUSTER CHAIN", "max chain"},
      {"RANK MAX CLUSTER", "max cluster"},
      {"RANK MAX", "score"},
      {"RANK CELLBLOCK", "blocks"},
      {"RANK CHAIN", "max chain"},
      {"RANK CLUSTERS", "cluster"},
      {"RANK CELLS", "cells"},
      {"RANK TIME CRC", "crc"},
      {"RANK TIME", "time"},
      {"RANK NOTHING", "score"},
  };
  // Six tabs, "name" and 22 tabs add up to 32, the column where the values start in the rows
  // below.
  const std::string header = "\t\t\t\t\t\tname" + std::string(22, '\t');
  for (const Case& c : cases) {
    enter(c.typed);
    EXPECT_EQ(above(11)[0], header + c.word) << c.typed;
  }
}

// A row is 42 characters: 6 for the rank, 26 for the name and 10 for the value. Rows keep the
// table order and are not sorted, so the 7 in the last entry stays below zeros.
TEST_F(FilesTest, RankRowsLineUpNamesAndValues) {
  fill(high_scores[0], "ACE", 999999);
  fill(high_scores[9], "ABCDEFGHIJKLMNOPQRSTUVWXYZ01234", 7);  // 31 characters
  enter("RANK");
  const Lines rows = above(10);
  EXPECT_EQ(rows[0], "\t\t 1.\tACE" + std::string(23, '\t') + "999999" + std::string(4, '\t'));
  EXPECT_EQ(rows[1], "\t\t 2.\t" + std::string(26, '\t') + "0" + std::string(9, '\t'));
  // The value is written over a long name from character 32 on.
  EXPECT_EQ(rows[9], "\t\t10.\tABCDEFGHIJKLMNOPQRSTUVWXYZ71234" + std::string(5, '\t'));
  for (const std::string& row : rows) EXPECT_EQ(row.size(), 42u);

  // The stored checksum is printed as it stands, not recomputed, and in capital hex digits unlike
  // the lower-case form of cat.
  high_scores[0].crc = 0xABCDEF12u;
  enter("RANK CRC");
  EXPECT_EQ(above(10)[0], "\t\t 1.\tACE" + std::string(23, '\t') + "0xABCDEF12");
  // Ranks print stats unsigned, where cat would show this value as -1; ten digits just fill the
  // value field.
  high_scores[0].max_cluster = 0xFFFFFFFFu;
  enter("RANK MAX CLUSTER");
  EXPECT_EQ(above(10)[0], "\t\t 1.\tACE" + std::string(23, '\t') + "4294967295");
}

}  // namespace
}  // namespace murel
