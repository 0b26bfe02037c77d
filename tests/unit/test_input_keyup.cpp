// Key releases and the key-to-character translation.

#include <gtest/gtest.h>

#include <cstring>

#include "fake_platform.h"
#include "game/game.h"
#include "input/input.h"
#include "windoze/windoze.h"

namespace murel {
namespace {

// Passes key releases to handle_key_up in chosen game states and checks what each state lets
// through, then runs translate_key over a table of keys with and without shift. Most tests set
// GameState and the globals concerned by hand instead of pressing keys first. A quit shows as a
// window destroyed by the fake platform and a menu command as a posted message. The translation
// table runs without the fixture, so it has to put shift_down back itself.
constexpr std::uint32_t KEY_Q = 0x51;

// Q destroys the window, so the fixture marks one as existing, and the destructor takes the mark
// back because the flag is a global that later tests would see.
class KeyUpTest : public testing::CoreTest {
 protected:
  KeyUpTest() {
    GameState = INPUT_LOOP;
    window_exists = true;
  }
  ~KeyUpTest() override { window_exists = false; }
};

TEST_F(KeyUpTest, QQuitsOutsideMarkingNameEntryTerminalAndCalibration) {
  struct Case {
    std::int32_t state;
    bool quits;
  };
  const Case cases[] = {
      {WAIT_START, true},    {SHOW_HISTORY, true},   {GENERATE_BLOCK, true}, {INPUT_LOOP, true},
      {CLEAR_SPECIAL, true}, {REMOVE_CLUSTER, true}, {MARK_CLUSTER, false},  {GAME_OVER0, true},
      {GAME_OVER3, true},    {ENTER_NAME, false},    {SHOW_STATS, true},     {SYS_STATE, false},
      {-100, false},         {-96, false},
  };
  for (const Case& c : cases) {
    // The window mark and the count are set afresh for each row, so a quit in one row cannot
    // affect the next.
    window_exists = true;
    fake.window_destroys = 0;
    GameState = c.state;
    current_record.name[0] = '\0';
    handle_key_up(KEY_Q);
    EXPECT_EQ(fake.window_destroys, c.quits ? 1 : 0) << state_name(c.state);
    // In name entry Q is a letter of the name. The name was emptied above, so exactly "Q" must be
    // there.
    if (c.state == ENTER_NAME) {
      EXPECT_STREQ(current_record.name, "Q");
    }
  }
}

TEST_F(KeyUpTest, ReleasesUndoTheHeldKeysDuringPlay) {
  forced_column = 5;
  force_special = 1;
  hold_left = 7;
  hold_right = 8;
  // Column 5 is the one digit 3 forces, so this is the release that matches the value set above.
  handle_key_up(0x33);
  EXPECT_EQ(forced_column, -1);
  handle_key_up(0x30);
  EXPECT_EQ(force_special, 0);
  handle_key_up(VK_LEFT);
  EXPECT_EQ(hold_left, -1);
  handle_key_up(VK_RIGHT);
  EXPECT_EQ(hold_right, -1);

  // Ignored while marking: the forced column stays until the next release.
  GameState = MARK_CLUSTER;
  forced_column = 5;
  force_special = 1;
  handle_key_up(0x33);
  handle_key_up(0x30);
  EXPECT_EQ(forced_column, 5);
  EXPECT_EQ(force_special, 1);
}

TEST_F(KeyUpTest, CommandKeysPostTheirMenuCommands) {
  for (std::int32_t state : {GENERATE_BLOCK, REMOVE_CLUSTER}) {
    GameState = state;
    handle_key_up(0x44);  // D
    handle_key_up(0x46);  // F
    handle_key_up(0x52);  // R
  }
  const std::vector<std::uint32_t> once = {CMD_RECAPTURE, CMD_RECALIBRATE, CMD_RESET_GAME};
  // Each state must post the three commands in the order of the releases, so the expected list is
  // the same sequence two times over.
  std::vector<std::uint32_t> twice = once;
  twice.insert(twice.end(), once.begin(), once.end());
  EXPECT_EQ(fake.posted_commands(), twice);

  const std::int32_t idle_states[] = {WAIT_START, MARK_CLUSTER, GAME_OVER2, -99};
  for (std::int32_t state : idle_states) {
    GameState = state;
    handle_key_up(0x52);
  }
  // The count stays at the six posted above, so R added nothing in the idle states.
  EXPECT_EQ(fake.posted_commands().size(), 6u);
}

// The master bit alone decides the direction. When it is set, only that bit is cleared; when it is
// clear, all four sound bits are set, even if one such as OPT_BLIP was already on. Bits outside
// the sounds, such as 0x80000000, are kept.
TEST_F(KeyUpTest, SoundKeyClearsTheMasterBitOrSetsAllFour) {
  struct Case {
    std::uint32_t before, after;
  };
  const Case cases[] = {
      {OPT_DEFAULT, OPT_DEFAULT & ~OPT_SOUND},
      {OPT_SOUND | OPT_TRANSPARENCY, OPT_TRANSPARENCY},
      {OPT_BACKGROUND, OPT_BACKGROUND | OPT_ALL_SOUNDS},
      {OPT_BLIP | 0x80000000u, OPT_ALL_SOUNDS | 0x80000000u},
  };
  for (const Case& c : cases) {
    options = c.before;
    handle_key_up(0x53);
    EXPECT_EQ(options, c.after) << c.before;
  }
  GameState = WAIT_START;
  options = 0;
  handle_key_up(0x53);
  EXPECT_EQ(options, 0u) << "S acts only during play";
}

// Outside name entry and the terminal, the release of any key, here A, drops the shift. In those
// two states text is typed, so the shift must last over several letters.
TEST_F(KeyUpTest, ShiftSurvivesOnlyInNameEntryAndTheTerminal) {
  struct Case {
    std::int32_t state;
    std::int32_t shift_after;
  };
  const Case cases[] = {{INPUT_LOOP, 0}, {MARK_CLUSTER, 0}, {WAIT_START, 0}, {GAME_OVER1, 0},
                        {-98, 0},        {ENTER_NAME, 1},   {SYS_STATE, 1}};
  for (const Case& c : cases) {
    GameState = c.state;
    shift_down = 1;
    handle_key_up(0x41);
    EXPECT_EQ(shift_down, c.shift_after) << state_name(c.state);
  }
  // GameState was last set to SYS_STATE, so releasing Control drops the shift even where a letter
  // keeps it.
  shift_down = 1;
  handle_key_up(VK_CONTROL);
  EXPECT_EQ(shift_down, 0);

  // Enter in name entry leaves the state, yet the shift stays.
  GameState = ENTER_NAME;
  current_record.score = 5;
  shift_down = 1;
  handle_key_up(VK_RETURN);
  EXPECT_EQ(GameState, WAIT_START);
  // The state before the key decides: had it been the new WAIT_START, the shift would have been
  // cleared, as in the table above.
  EXPECT_EQ(shift_down, 1);
}

// The menu opens when these keys go down, so their release must neither edit the name nor drop the
// shift.
TEST_F(KeyUpTest, EscapeAndAppsReleasesDoNothing) {
  GameState = ENTER_NAME;
  std::strcpy(current_record.name, "AB");
  shift_down = 1;
  handle_key_up(VK_ESCAPE);
  handle_key_up(VK_APPS);
  EXPECT_STREQ(current_record.name, "AB");
  EXPECT_EQ(shift_down, 1);
}

// A calibration state is saved as -100 whichever step it was in, so -97 comes back as -100 and
// calibration does not resume midway. Other states come back as they were.
TEST_F(KeyUpTest, F12EntersTheTerminalAndLeavesItForTheSavedState) {
  struct Case {
    std::int32_t state, saved;
  };
  const Case cases[] = {{INPUT_LOOP, INPUT_LOOP},
                        {WAIT_START, WAIT_START},
                        {ENTER_NAME, ENTER_NAME},
                        {-97, -100},
                        {-100, -100}};
  for (const Case& c : cases) {
    GameState = c.state;
    RedrawFlag = 0;
    handle_key_up(VK_F12);
    EXPECT_EQ(GameState, SYS_STATE);
    EXPECT_EQ(saved_state, c.saved) << c.state;
    EXPECT_EQ(RedrawFlag, 1);
    handle_key_up(VK_F12);
    EXPECT_EQ(GameState, c.saved) << "left through the terminal";
  }
}

// Letters come out as capitals with or without shift. Shift also applies to characters from the
// numeric pad, so 0x61 gives '1' and then '!'. Keys without a character of their own, such as
// arrows and function keys, give the character with the same code: VK_LEFT is 0x25, which is '%',
// and VK_F1 is 0x70, which is 'p'.
TEST(TranslateKey, Table) {
  struct Case {
    std::uint32_t key;
    bool shift;
    char c;
  };
  const Case cases[] = {
      {0x41, false, 'A'},   {0x41, true, 'A'},        {0x5A, false, 'Z'},    {0x20, false, ' '},
      {VK_TAB, false, ' '}, {0x30, false, '0'},       {0x30, true, ')'},     {0x31, true, '!'},
      {0x32, true, '@'},    {0x33, true, '#'},        {0x34, true, '$'},     {0x35, true, '%'},
      {0x36, true, '^'},    {0x37, true, '&'},        {0x38, true, '*'},     {0x39, true, '('},
      {0xBA, false, ';'},   {0xBA, true, ':'},        {0xBB, false, '='},    {0xBB, true, '+'},
      {0xBC, false, ','},   {0xBC, true, '<'},        {0xBD, false, '-'},    {0xBD, true, '_'},
      {0xBE, false, '.'},   {0xBE, true, '>'},        {0xBF, false, '/'},    {0xBF, true, '?'},
      {0xC0, false, '`'},   {0xC0, true, '~'},        {0xDB, false, '['},    {0xDB, true, '['},
      {0xDC, false, '\\'},  {0xDC, true, '|'},        {0xDD, false, ']'},    {0xDE, false, '\''},
      {0xDE, true, '"'},    {0x60, false, '0'},       {0x69, false, '9'},    {0x61, true, '!'},
      {0x6A, false, '*'},   {0x6B, false, '+'},       {0x6C, false, '|'},    {0x6D, false, '-'},
      {0x6E, false, '.'},   {0x6F, false, '/'},       {0x6F, true, '?'},     {VK_LEFT, false, '%'},
      {VK_UP, false, '&'},  {VK_RIGHT, false, '\''},  {VK_RIGHT, true, '"'}, {VK_DOWN, false, '('},
      {VK_F1, false, 'p'},  {VK_F1 + 10, false, 'z'},
  };
  for (const Case& c : cases) {
    shift_down = c.shift ? 1 : 0;
    EXPECT_EQ(translate_key(c.key), c.c) << std::hex << c.key << (c.shift ? " shifted" : "");
  }
  // No fixture resets this global here, and the last rows of the table need not leave it at 0 if
  // the table changes.
  shift_down = 0;
}

}  // namespace
}  // namespace murel
