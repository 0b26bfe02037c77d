// Key presses, block moves and the joystick.

#include <gtest/gtest.h>

#include "fake_platform.h"
#include "game/game.h"
#include "input/input.h"
#include "sound/sound.h"

namespace murel {
namespace {

// Feeds key codes, joystick positions and capture calls straight to the input functions and checks
// the game globals they change. Each test starts in INPUT_LOOP with a block at column 9, height 5,
// lower cell 1 and upper cell 2, and expectations such as column 8 after a move left or lower cell
// 2 after a swap count from there. Sounds, menus and joystick captures are read back from lists
// the fake platform keeps, and these grow over a test unless it clears them.
class ControlsTest : public testing::CoreTest {
 protected:
  ControlsTest() {
    GameState = INPUT_LOOP;
    level = 1;
    block = {9, 5, 1, 2};
  }

  int blips() const {
    int n = 0;
    for (int id : fake.sounds_played) n += id == SOUND_BLIP;
    return n;
  }
};

// A wall stops the block silently, while an occupied cell stops it with a blip. The block covers
// the rows height and height + 1, so at height 5 a neighbour in row 5 or 6 blocks the move and one
// in row 4 does not.
TEST_F(ControlsTest, SidewaysMovesStopAtWallsAndCells) {
  struct Case {
    const char* what;
    int column, height;
    int occupied_column, occupied_row;  // -1: none
    std::uint32_t key;
    int column_after;
    int blips;
  };
  const Case cases[] = {
      {"left, free", 9, 5, -1, -1, VK_LEFT, 8, 1},
      {"right, free", 9, 5, -1, -1, VK_RIGHT, 10, 1},
      {"left wall", 0, 5, -1, -1, VK_LEFT, 0, 0},
      {"right wall", 18, 5, -1, -1, VK_RIGHT, 18, 0},
      {"cell beside the lower", 1, 5, 0, 5, VK_LEFT, 1, 1},
      {"cell beside the upper", 17, 5, 18, 6, VK_RIGHT, 17, 1},
      {"entry row beside a new block", 9, 11, 10, 12, VK_RIGHT, 9, 1},
      {"cell below the block's reach", 9, 5, 8, 4, VK_LEFT, 8, 1},
  };
  for (const Case& c : cases) {
    // The board and the sound list outlive a case, so both are emptied before the next one;
    // otherwise an old cell could block the move and old blips would be counted.
    board = empty_board();
    if (c.occupied_column >= 0) board[c.occupied_column][c.occupied_row] = 3;
    block = {c.column, c.height, 1, 2};
    fake.sounds_played.clear();
    handle_key_down(c.key);
    EXPECT_EQ(block.column, c.column_after) << c.what;
    EXPECT_EQ(blips(), c.blips) << c.what;
  }
}

// Calls the move functions directly, without the key handler in front, so the check of the state
// has to sit in or below them.
TEST_F(ControlsTest, MovesActOnlyWhileTheBlockFalls) {
  for (std::int32_t state : {GENERATE_BLOCK, CLEAR_SPECIAL, REMOVE_CLUSTER, MARK_CLUSTER}) {
    GameState = state;
    move_left();
    move_right();
    swap_block();
    drop_block();
    EXPECT_EQ(block.column, 9);
    EXPECT_EQ(block.lower, 1);
    EXPECT_EQ(block.height, 5);
    EXPECT_EQ(GameState, state);
  }
  EXPECT_EQ(blips(), 0);
}

TEST_F(ControlsTest, UpSwapsAndDownLandsAtOnceSilently) {
  // This cell raises the landing height of column 9 to 1, so the block ends in rows 1 and 2. After
  // the swap the lower cell is 2 and the upper is 1, which gives 2 under 1 on the board.
  board[9][0] = 4;
  handle_key_down(VK_UP);
  EXPECT_EQ(block.lower, 2);
  EXPECT_EQ(block.upper, 1);
  EXPECT_EQ(blips(), 1);

  // A nonzero timer makes its reset by the landing visible.
  drop_timer = 30;
  handle_key_down(VK_DOWN);
  EXPECT_EQ(block.height, 1);
  EXPECT_EQ(board[9][1], 2u);
  EXPECT_EQ(board[9][2], 1u);
  EXPECT_EQ(GameState, MARK_CLUSTER);
  EXPECT_EQ(drop_timer, 0);
  // The one blip is still that of the swap; the landing added none.
  EXPECT_EQ(blips(), 1);
}

TEST_F(ControlsTest, PauseKeysToggleAndArrowsOnlyUnpause) {
  handle_key_down(0x50);  // P
  EXPECT_EQ(paused, 1);
  EXPECT_EQ(RedrawFlag, 1);
  handle_key_down(VK_PAUSE);
  EXPECT_EQ(paused, 0);

  for (std::uint32_t key : {VK_LEFT, VK_UP, VK_RIGHT, VK_DOWN}) {
    paused = 1;
    RedrawFlag = 0;
    handle_key_down(key);
    EXPECT_EQ(paused, 0) << key;
    EXPECT_EQ(RedrawFlag, 1) << key;
  }
  // The presses that ended the pause were used up by it: no move, no swap, no landing and no start
  // of a hold.
  EXPECT_EQ(block.column, 9);
  EXPECT_EQ(block.lower, 1);
  EXPECT_EQ(GameState, INPUT_LOOP);
  EXPECT_EQ(hold_left, -1);
  EXPECT_EQ(blips(), 0);

  GameState = GAME_OVER0;
  handle_key_down(0x50);
  EXPECT_EQ(paused, 0) << "no pause outside play";
}

TEST_F(ControlsTest, DigitsForceColumnsAndZeroForcesSpecials) {
  // Digit d forces column 2d - 1, so 1 gives column 1, 5 gives 9 and 9 gives 17.
  const int expected[] = {1, 3, 5, 7, 9, 11, 13, 15, 17};
  for (std::uint32_t digit = 1; digit <= 9; ++digit) {
    handle_key_down(0x30 + digit);
    EXPECT_EQ(forced_column, expected[digit - 1]);
  }
  handle_key_down(0x30);
  EXPECT_EQ(force_special, 1);
  // The loop left column 17 forced, so the column is cleared to let a change by the numeric pad
  // show.
  forced_column = -1;
  handle_key_down(VK_NUMPAD0 + 3);
  EXPECT_EQ(forced_column, -1) << "the numeric pad does not force";
}

TEST_F(ControlsTest, ArrowsRecordTheHoldStart) {
  current_record.time = 321;
  handle_key_down(VK_LEFT);
  EXPECT_EQ(hold_left, 321);
  handle_key_down(VK_RIGHT);
  EXPECT_EQ(hold_right, 321);
}

TEST_F(ControlsTest, TitleHistoryAndStatsScreensTakeAnyKeyButQ) {
  struct Case {
    std::int32_t state;
    std::uint32_t key;
    std::int32_t state_after;
  };
  const Case cases[] = {
      {WAIT_START, 0x41, GENERATE_BLOCK}, {WAIT_START, VK_UP, GENERATE_BLOCK},
      {WAIT_START, 0x51, WAIT_START},     {WAIT_START, VK_F12, WAIT_START},
      {WAIT_START, VK_SHIFT, WAIT_START}, {WAIT_START, VK_CONTROL, WAIT_START},
      {SHOW_HISTORY, 0x20, WAIT_START},   {SHOW_HISTORY, 0x51, SHOW_HISTORY},
      {SHOW_STATS, VK_LEFT, WAIT_START},  {SHOW_STATS, 0x51, SHOW_STATS},
      {ENTER_NAME, 0x41, ENTER_NAME},     {GAME_OVER1, 0x41, GAME_OVER1},
      {SYS_STATE, 0x41, SYS_STATE},       {-98, 0x41, -98},
  };
  for (const Case& c : cases) {
    GameState = c.state;
    state_timer = 1;
    handle_key_down(c.key);
    EXPECT_EQ(GameState, c.state_after) << state_name(c.state) << " key " << c.key;
    // Coming back to the title restarts its timer at 300. Rows that begin on the title are left
    // out, as they do not enter it.
    if (c.state != WAIT_START && c.state_after == WAIT_START) {
      EXPECT_EQ(state_timer, 300);
    }
  }
  // The rows after the modifier presses did not clear the shift, so a later key press leaves it
  // set.
  EXPECT_EQ(shift_down, 1);
}

TEST_F(ControlsTest, EscapeAndAppsOpenTheMenuInAnyState) {
  const std::int32_t states[] = {-100, WAIT_START, INPUT_LOOP, SYS_STATE};
  for (std::int32_t state : states) {
    GameState = state;
    handle_key_down(VK_ESCAPE);
    handle_key_down(VK_APPS);
    EXPECT_EQ(GameState, state);
  }
  // Four states with two keys each; the list is not cleared between states.
  EXPECT_EQ(fake.menus.size(), 8u);
}

TEST_F(ControlsTest, StickMovesOnceThenRepeatsAfterAThirdOfASecond) {
  fps = 60;  // a delay of 20 frames
  current_record.time = 100;
  handle_joystick_move(0, 16);
  EXPECT_EQ(block.column, 8);
  EXPECT_EQ(hold_left, 100);
  for (std::uint32_t t = 100; t <= 120; ++t) {
    current_record.time = t;
    handle_joystick_move(5, 16);
  }
  // The hold began at 100 and a repeat needs more than 20 frames, so time 120 is still too early
  // and 121 is the first that moves.
  EXPECT_EQ(block.column, 8) << "no repeat within fps / 3";
  current_record.time = 121;
  handle_joystick_move(12, 16);
  EXPECT_EQ(block.column, 7);
  // The repeat does not renew the hold start, so a second message in the same frame moves the
  // block again.
  handle_joystick_move(12, 16);
  EXPECT_EQ(block.column, 6) << "repeats with every message once due";

  handle_joystick_move(31, 16);  // the other way: a fresh push
  EXPECT_EQ(block.column, 7);
  EXPECT_EQ(hold_left, -1);
  EXPECT_EQ(hold_right, 121);
  handle_joystick_move(16, 16);
  EXPECT_EQ(hold_right, -1);
  EXPECT_EQ(block.column, 7);
}

TEST_F(ControlsTest, StickVerticalHoldsAreIndependent) {
  fps = 30;  // a delay of 10 frames
  current_record.time = 50;
  handle_joystick_move(16, 0);
  EXPECT_EQ(block.lower, 2);
  EXPECT_EQ(hold_up, 50);
  handle_joystick_move(16, 13);
  // 13 already counts as centred and ends the hold, while 12 is still a push up. The next 12 is
  // therefore a fresh push and swaps at once, without waiting for the delay.
  EXPECT_EQ(hold_up, -1);
  handle_joystick_move(16, 12);
  EXPECT_EQ(block.lower, 1);
  current_record.time = 60;
  handle_joystick_move(16, 12);
  // 60 - 50 is exactly the delay of 10, which is not enough; at 61 the swap repeats.
  EXPECT_EQ(block.lower, 1);
  current_record.time = 61;
  handle_joystick_move(16, 12);
  EXPECT_EQ(block.lower, 2);
  handle_joystick_move(16, 20);  // down lands the block
  EXPECT_EQ(GameState, MARK_CLUSTER);
  // 50 is the time of the push, so the repeat at 61 did not renew it either.
  EXPECT_EQ(hold_up, 50 + 0) << "a push down leaves the up hold alone";
}

// Unlike the arrow keys, a push of the stick during a pause moves the block.
TEST_F(ControlsTest, StickMovesEvenWhilePausedButNotDuringCalibration) {
  paused = 1;
  handle_joystick_move(0, 16);
  EXPECT_EQ(block.column, 8);
  GameState = -97;
  hold_left = -1;
  handle_joystick_move(0, 16);
  EXPECT_EQ(hold_left, -1);
}

TEST_F(ControlsTest, CaptureTriesBothJoysticks) {
  struct Case {
    bool first, second;
    std::int32_t available, captured, id;
    std::vector<int> tried;
  };
  const Case cases[] = {
      {false, false, 0, 0, 1, {0, 1}},
      {true, false, 1, 1, 0, {0}},
      {false, true, 1, 1, 1, {0, 1}},
      {true, true, 1, 1, 0, {0}},
  };
  for (const Case& c : cases) {
    joystick_captured = 0;
    fake.joystick_present[0] = c.first;
    fake.joystick_present[1] = c.second;
    fake.joystick_captures.clear();
    hold_left = 5;
    hold_down = 5;
    // The result is 1 even when neither joystick answers; success shows in joystick_captured.
    // Joystick 0 is tried first and 1 only if that fails, so the id stays at 1 when both fail.
    EXPECT_EQ(joystick_capture(), 1);
    EXPECT_EQ(joystick_available, c.available);
    EXPECT_EQ(joystick_captured, c.captured);
    EXPECT_EQ(joystick_id, c.id);
    EXPECT_EQ(fake.joystick_captures, c.tried);
    EXPECT_EQ(hold_left, -1);
    EXPECT_EQ(hold_down, -1);
  }
}

TEST_F(ControlsTest, ReleaseAndRecapture) {
  fake.joystick_present[1] = true;
  joystick_capture();
  ASSERT_EQ(joystick_id, 1);
  joystick_capture();  // a second capture releases the first
  EXPECT_EQ(fake.joystick_releases, std::vector<int>{1});
  hold_right = 3;
  joystick_release();
  EXPECT_EQ(fake.joystick_releases, (std::vector<int>{1, 1}));
  EXPECT_EQ(joystick_captured, 0);
  // Release ends the capture but keeps the joystick available, so it can be captured again.
  EXPECT_EQ(joystick_available, 1);
  EXPECT_EQ(hold_right, -1);
  joystick_release();
  EXPECT_EQ(fake.joystick_releases.size(), 2u) << "nothing left to release";
}

}  // namespace
}  // namespace murel
