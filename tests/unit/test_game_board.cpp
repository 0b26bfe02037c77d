// The board and the state machine, driven step by step over small boards.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "fake_platform.h"
#include "game/game.h"
#include "sound/sound.h"

namespace murel {
namespace {

using testing::CoreTest;

// Short forms of the flag bits that are combined with a colour: 1 | M is a marked cell of colour
// 1.
constexpr Cell M = CELL_MARKED;
constexpr Cell R = CELL_REMOVE;

// Tests set the global board, state and timers directly and then call game_step, so a situation
// can be reached without playing up to it.
class BoardTest : public CoreTest {
 protected:
  BoardTest() { level = 1; }

  // Steps until GameState changes; returns the number of steps taken.
  int step_until_state_changes(int limit = 1000) {
    // The count includes the step that made the change. A state that outlasts the limit gives -1,
    // which no expected count equals.
    const std::int32_t start = GameState;
    for (int i = 1; i <= limit; ++i) {
      game_step();
      if (GameState != start) return i;
    }
    return -1;
  }

  // Runs marking and removal until a block would enter.
  void settle() {
    // Takes no step if the state is already GENERATE_BLOCK, so a test sets MARK_CLUSTER or another
    // state first. The limit ends a board that never comes to rest.
    for (int i = 0; i < 1000 && GameState != GENERATE_BLOCK; ++i) game_step();
    // A fatal assertion in a helper leaves only the helper; the calling test goes on with its own
    // checks.
    ASSERT_EQ(GameState, GENERATE_BLOCK);
  }

  int clear_sounds() const {
    int n = 0;
    for (int id : fake.sounds_played) n += id == SOUND_CLEAR;
    return n;
  }
};

TEST_F(BoardTest, RandomGeneratorIsTheClassicRuntimeSequence) {
  seed_random(1);
  // Seed 1 gives the state 1 * 214013 + 2531011 = 2745024, and its bits from 16 up are 41, the
  // first number.
  const std::int32_t expected[] = {41, 18467, 6334, 26500, 19169, 15724};
  for (std::int32_t e : expected) EXPECT_EQ(next_random(), e);
  // The state wraps modulo 2^32.
  seed_random(0xFFFFFFFFu);
  next_random();
  EXPECT_EQ(random_state, 0xFFFFFFFFu * 214013u + 2531011u);
}

TEST_F(BoardTest, DrawsInBulkAreTheSequenceOfSingleDraws) {
  // The counts cover nothing at all, a single draw, both sides of 8, an uneven 23 and a large
  // batch. With 0 the state must stay at the seed.
  for (int count : {0, 1, 7, 8, 9, 23, 8896}) {
    SCOPED_TRACE(count);
    seed_random(0xC0FFEEu);
    std::vector<std::int32_t> single(static_cast<std::size_t>(count));
    for (std::int32_t& draw : single) draw = next_random();
    const std::uint32_t after = random_state;
    seed_random(0xC0FFEEu);
    // Filled with -1, which is never drawn, so a slot the bulk call leaves out shows up in the
    // comparison.
    std::vector<std::int32_t> bulk(static_cast<std::size_t>(count), -1);
    next_randoms(bulk.data(), count);
    EXPECT_EQ(bulk, single);
    EXPECT_EQ(random_state, after);
  }
}

TEST_F(BoardTest, StateNames) {
  EXPECT_STREQ(state_name(WAIT_START), "WAIT_START");
  EXPECT_STREQ(state_name(REMOVE_CLUSTER), "REMOVE_CLUSTER");
  EXPECT_STREQ(state_name(GAME_OVER3), "GAME_OVER3");
  EXPECT_STREQ(state_name(SYS_STATE), "SYS_STATE");
  // Calibration covers the states -100 to -95. The neighbours on both sides, and 14 past the last
  // named state, give an empty string rather than a null pointer.
  EXPECT_STREQ(state_name(-100), "CALIBRATION");
  EXPECT_STREQ(state_name(-95), "CALIBRATION");
  EXPECT_STREQ(state_name(-94), "");
  EXPECT_STREQ(state_name(-101), "");
  EXPECT_STREQ(state_name(14), "");
}

TEST_F(BoardTest, TitleAndHistoryAlternateAfterTimerPlusOneSteps) {
  GameState = WAIT_START;
  state_timer = 3;
  // Three steps bring the timer from 3 to 0 and the fourth, finding it at 0, changes the screen.
  // The 360 set for the high scores therefore last 361 steps.
  EXPECT_EQ(step_until_state_changes(), 4);
  EXPECT_EQ(GameState, SHOW_HISTORY);
  EXPECT_EQ(state_timer, 6 * 60);
  EXPECT_EQ(RedrawFlag, 1);
  EXPECT_EQ(step_until_state_changes(), 6 * 60 + 1);
  EXPECT_EQ(GameState, WAIT_START);
}

TEST_F(BoardTest, PlayTimeCountsOnlyInStatesOneToSix) {
  struct Case {
    std::int32_t state;
    bool counts;
  };
  const Case cases[] = {{WAIT_START, false},  {SHOW_HISTORY, true},  {GENERATE_BLOCK, true},
                        {INPUT_LOOP, true},   {CLEAR_SPECIAL, true}, {REMOVE_CLUSTER, true},
                        {MARK_CLUSTER, true}, {GAME_OVER0, false},   {GAME_OVER3, false},
                        {ENTER_NAME, false},  {SHOW_STATS, false},   {SYS_STATE, false},
                        {-100, false},        {-97, false}};
  for (const Case& c : cases) {
    board = empty_board();
    // The block hangs in mid-air over an empty board and both timers are well above 1, so nothing
    // lands or runs out during the single step.
    block = {9, 5, 1, 2};
    drop_timer = 10;
    state_timer = 10;
    GameState = c.state;
    current_record.time = 100;
    game_step();
    EXPECT_EQ(current_record.time, c.counts ? 101u : 100u) << state_name(c.state);
  }
}

TEST_F(BoardTest, PlayTimeWrapsAtMaxFramesAndStopsWhilePaused) {
  GameState = SHOW_HISTORY;
  state_timer = 100;
  // With a limit of 10 the time goes 8, 9 and then 0: reaching the limit wraps at once, so the
  // stored time stays below it.
  max_frames = 10;
  current_record.time = 8;
  game_step();
  EXPECT_EQ(current_record.time, 9u);
  game_step();
  EXPECT_EQ(current_record.time, 0u);

  paused = 1;
  game_step();
  EXPECT_EQ(current_record.time, 0u);
  // Two unpaused steps took the timer from 100 to 98; the paused step changes neither the timer
  // nor the play time.
  EXPECT_EQ(state_timer, 98);
}

TEST_F(BoardTest, NewBlockDrawsColumnColoursInOrderAndNeverSharesAColour) {
  // Seed 10: column 14, upper 5, no special (72), lower 5 again, then 3.
  GameState = GENERATE_BLOCK;
  seed_random(10);
  game_step();
  EXPECT_EQ(GameState, INPUT_LOOP);
  EXPECT_EQ(block.column, 14);
  // Row 11 takes the lower cell, and the upper one enters in row 12 above the playfield.
  EXPECT_EQ(block.height, 11);
  EXPECT_EQ(block.upper, 5);
  EXPECT_EQ(block.lower, 3);
  // The next number of the sequence pins how many were used: column, upper colour, special, and
  // two for the lower colour, since the first 5 equals the upper one.
  EXPECT_EQ(next_random(), 18296) << "exactly five draws";
  EXPECT_EQ(current_record.blocks, 1u);
  EXPECT_EQ(chain_multiplier, 1);
  EXPECT_EQ(RedrawFlag, 1);
  EXPECT_TRUE(fake.sounds_played.empty());
}

TEST_F(BoardTest, OneInAHundredBlocksIsSpecialWithTheSpecialBelow) {
  // Seed 84: column 8, upper 5, then 14500 % 100 == 0.
  GameState = GENERATE_BLOCK;
  seed_random(84);
  game_step();
  EXPECT_EQ(block.column, 8);
  EXPECT_EQ(block.upper, 5);
  EXPECT_EQ(block.lower, 6);
  // Column, upper colour and the special draw. A special needs no lower colour, so that draw is
  // left out.
  EXPECT_EQ(next_random(), 24907) << "exactly three draws";
  EXPECT_EQ(fake.sounds_played, std::vector<int>{SOUND_SPECIAL});
}

TEST_F(BoardTest, ForcingKeysSkipTheirDraws) {
  GameState = GENERATE_BLOCK;
  forced_column = 5;
  force_special = 1;
  seed_random(1);
  game_step();
  EXPECT_EQ(block.column, 5);
  // With the column and the special forced, the first number, 41, goes to the upper colour: 41 % 5
  // + 1 = 2.
  EXPECT_EQ(block.upper, 41 % 5 + 1);
  EXPECT_EQ(block.lower, 6);
  EXPECT_EQ(next_random(), 18467) << "only the upper colour was drawn";
}

TEST_F(BoardTest, OccupiedEntryCellEndsTheGameEvenWithOtherColumnsFree) {
  GameState = GENERATE_BLOCK;
  forced_column = 5;
  board[5][11] = 3;
  paused = 0;
  state_timer = 0;
  seed_random(1);
  const std::uint32_t blocks = current_record.blocks;
  game_step();
  // The draw of 41 gives 41 % 4 = 1, so the second of the four end states is entered. The block
  // that found no room is not added to the statistics.
  EXPECT_EQ(GameState, GAME_OVER0 + 41 % 4);
  EXPECT_EQ(state_timer, 3 * 60);
  EXPECT_EQ(current_record.blocks, blocks);
  EXPECT_EQ(next_random(), 18467) << "one draw for the face";
}

TEST_F(BoardTest, FallIntervalFollowsLevelAndFps) {
  struct Case {
    std::int32_t level, fps;
    int steps_to_first_fall;  // the entry step included
  };
  // The rows fit (9 - level) * fps / 10 + 1 steps: level 5 at 30 frames gives 4 * 30 / 10 + 1 =
  // 13. At level 9 the block falls in the very step it enters.
  const Case cases[] = {{1, 60, 49}, {9, 60, 1}, {5, 30, 13}, {1, 10, 9}};
  for (const Case& c : cases) {
    board = empty_board();
    level = c.level;
    fps = c.fps;
    GameState = GENERATE_BLOCK;
    int steps = 0;
    do {
      game_step();
      ++steps;
    } while (block.height == 11 && steps < 1000);
    EXPECT_EQ(steps, c.steps_to_first_fall) << "level " << c.level << " fps " << c.fps;
    // Every following row takes the same interval.
    const int height = block.height;
    // The board is empty, so the block cannot land here and one more interval must lower it by
    // exactly one row.
    for (int i = 0; i < c.steps_to_first_fall; ++i) game_step();
    EXPECT_EQ(block.height, height - 1);
  }
}

TEST_F(BoardTest, BlockLandsOnTheStackAndChoosesTheNextState) {
  board[4][0] = 1;
  GameState = INPUT_LOOP;
  block = {4, 1, 2, 3};
  // A timer of 1 makes the fall due in this step. The cell in row 0 blocks it, so the block is
  // written to rows 1 and 2.
  drop_timer = 1;
  game_step();
  EXPECT_EQ(GameState, MARK_CLUSTER);
  EXPECT_EQ(board[4][1], 2u);
  EXPECT_EQ(board[4][2], 3u);

  GameState = INPUT_LOOP;
  // Row 0 is the floor, so this block lands as well. Its upper cell is the special colour 6, which
  // leads to CLEAR_SPECIAL instead of MARK_CLUSTER.
  block = {7, 0, 4, 6};
  drop_timer = 1;
  game_step();
  EXPECT_EQ(GameState, CLEAR_SPECIAL);
}

TEST_F(BoardTest, LoneClusterIsMarkedAndKeptAfterAnEmptyRemovalPass) {
  board[0][0] = 1;
  board[1][0] = 1;
  board[5][0] = 2;  // a lone cell stays unmarked
  GameState = MARK_CLUSTER;
  game_step();
  EXPECT_EQ(GameState, REMOVE_CLUSTER);
  // 6 + 16 = 22, and the removal comes in the step that brings the timer to 0, so the state lasts
  // 22 steps and not 23.
  EXPECT_EQ(state_timer, 60 / 10 + 2 * 8);
  EXPECT_EQ(board[0][0], 1 | M);
  EXPECT_EQ(board[1][0], 1 | M);
  EXPECT_EQ(board[5][0], 2u);

  EXPECT_EQ(step_until_state_changes(), 22);
  EXPECT_EQ(GameState, MARK_CLUSTER);
  // The multiplier goes from 1 to 3 although the pass removed nothing; an empty pass counts for
  // the chain but not for clusters, score or sound.
  EXPECT_EQ(chain_multiplier, 3);
  EXPECT_EQ(current_record.max_chain, 1u);
  EXPECT_EQ(current_record.clusters, 0u);
  EXPECT_EQ(current_record.score, 0u);
  EXPECT_EQ(clear_sounds(), 0);

  game_step();
  // The second marking finds the pair already marked. Only a cluster without marked cells triggers
  // a removal, so the next block may enter.
  EXPECT_EQ(GameState, GENERATE_BLOCK);
  EXPECT_EQ(board[0][0], 1 | M);
  EXPECT_EQ(board[1][0], 1 | M);
}

TEST_F(BoardTest, NewClusterRemovesTheMarkedOneAndStaysMarked) {
  board[0][0] = 1 | M;
  board[0][1] = 1 | M;
  board[5][0] = 2;
  board[5][1] = 2;
  GameState = MARK_CLUSTER;
  game_step();
  ASSERT_EQ(GameState, REMOVE_CLUSTER);
  step_until_state_changes();
  // The new pair of colour 2 triggers the removal of the pair that was marked before. The new pair
  // is only marked, and waits for a later trigger.
  EXPECT_EQ(board[0][0], CELL_EMPTY);
  EXPECT_EQ(board[0][1], CELL_EMPTY);
  EXPECT_EQ(board[5][0], 2 | M);
  EXPECT_EQ(board[5][1], 2 | M);
  EXPECT_EQ(current_record.score, 1u);  // multiplier 1, two cells
  EXPECT_EQ(current_record.cells, 2u);
  EXPECT_EQ(current_record.clusters, 1u);
  EXPECT_EQ(current_record.max_cluster, 2u);
  EXPECT_EQ(clear_sounds(), 1);
  settle();
  EXPECT_EQ(board[5][0], 2 | M);
  EXPECT_EQ(board[5][1], 2 | M);
  EXPECT_EQ(current_record.score, 1u);
}

TEST_F(BoardTest, ExtendingAMarkedClusterSetsNoTrigger) {
  board[0][0] = 1 | M;
  board[0][1] = 1 | M;
  board[1][0] = 1;
  GameState = MARK_CLUSTER;
  game_step();
  // The third cell joins a cluster that has marks, so it is marked too, but no removal pass
  // starts.
  EXPECT_EQ(GameState, GENERATE_BLOCK);
  EXPECT_EQ(board[0][0], 1 | M);
  EXPECT_EQ(board[0][1], 1 | M);
  EXPECT_EQ(board[1][0], 1 | M);
}

TEST_F(BoardTest, JoinerWaitsForTheNextTriggerWhenAnotherClusterTriggers) {
  board[0][0] = 1 | M;
  board[0][1] = 1 | M;
  board[1][0] = 1;  // joins the marked cluster
  board[9][0] = 4;
  board[9][1] = 4;  // the new cluster
  GameState = MARK_CLUSTER;
  settle();
  EXPECT_EQ(board[0][0], CELL_EMPTY);
  // The joiner was unmarked when the removal was decided, so it is not due with its two
  // neighbours: it gets its mark and stays. Two cells are counted, not three.
  EXPECT_EQ(board[1][0], 1 | M);
  EXPECT_EQ(board[9][0], 4 | M);
  EXPECT_EQ(current_record.cells, 2u);
}

TEST_F(BoardTest, FallingCellsChainWithRisingMultiplier) {
  // Removing marked cluster A lets the 2 above it fall next to another 2:
  // that new cluster triggers the removal of B, marked in the first pass.
  board[0][0] = 3 | M;
  board[0][1] = 3 | M;
  board[0][2] = 2;
  board[1][0] = 2;
  board[10][0] = 5;
  board[10][1] = 5;
  GameState = MARK_CLUSTER;
  settle();
  // Each pass removes two cells, worth 1 point: the first at multiplier 1, the second at 3,
  // together 4. The multiplier then stands at 5.
  EXPECT_EQ(current_record.score, 1u * 1 + 1u * 3);
  EXPECT_EQ(current_record.clusters, 2u);
  EXPECT_EQ(current_record.max_chain, 2u);
  EXPECT_EQ(chain_multiplier, 5);
  EXPECT_EQ(board[0][0], 2 | M);
  EXPECT_EQ(board[1][0], 2 | M);
  EXPECT_EQ(board[10][0], CELL_EMPTY);
}

TEST_F(BoardTest, RemovalScoresByCellCountAndSaturates) {
  struct Case {
    int cells;
    std::int32_t multiplier;
    std::uint32_t score_before, score_after;
  };
  // From two cells on, a pass is worth 2^(cells - 2) times the multiplier, so 16 cells give 16384.
  // From 17 on the base is 32000, which times 3 gives 96000. None or one cell scores nothing, and
  // 990000 + 32000 stops at 999999.
  const Case cases[] = {{0, 1, 0, 0},          {1, 1, 0, 0},      {2, 1, 0, 1},
                        {2, 5, 0, 5},          {3, 1, 0, 2},      {16, 1, 0, 16384},
                        {17, 3, 0, 96000},     {40, 1, 0, 32000}, {17, 1, 990000, 999999},
                        {2, 1, 999999, 999999}};
  for (const Case& c : cases) {
    board = empty_board();
    for (int i = 0; i < c.cells; ++i) board[i / BOARD_ROWS][i % BOARD_ROWS] = 1 | M | R;
    current_record = {};
    current_record.score = c.score_before;
    chain_multiplier = c.multiplier;
    GameState = REMOVE_CLUSTER;
    // With a timer of 1 the removal happens in the next step, with no waiting steps to run first.
    state_timer = 1;
    game_step();
    EXPECT_EQ(current_record.score, c.score_after) << c.cells << " cells x" << c.multiplier;
    EXPECT_EQ(current_record.cells, static_cast<std::uint32_t>(c.cells));
    // However many cells go at once, a pass counts as one cluster, and a pass without cells as
    // none.
    EXPECT_EQ(current_record.clusters, c.cells > 0 ? 1u : 0u);
    EXPECT_EQ(chain_multiplier, c.multiplier + 2);
  }
}

TEST_F(BoardTest, CompactionKeepsOrderAndFlagsAndLeavesTheEntryRow) {
  board[3][0] = 1 | R;
  board[3][1] = 2 | M;
  // A cell with both flags goes like one with the removal flag alone; a mark by itself, as in row
  // 1, is kept and moves down with its cell.
  board[3][2] = 4 | M | R;
  board[3][3] = 5;
  board[3][12] = 3;
  GameState = REMOVE_CLUSTER;
  state_timer = 1;
  game_step();
  EXPECT_EQ(board[3][0], 2 | M);
  EXPECT_EQ(board[3][1], 5u);
  for (int row = 2; row < BOARD_ROWS; ++row) EXPECT_EQ(board[3][row], CELL_EMPTY);
  // Rows from BOARD_ROWS up take no part in the compaction, so this cell stays put although the
  // column below it has room.
  EXPECT_EQ(board[3][12], 3u);
}

TEST_F(BoardTest, LevelFollowsClearedCellsUpToNine) {
  struct Case {
    std::uint32_t cells_before;
    std::int32_t level_after;
  };
  // Each pass adds 2 cells, and the level is 1 + cells / 50, at most 9: 47 becomes 49 and stays at
  // 1, 48 becomes 50 and gives 2. 451 would give 10 and is held at 9.
  const Case cases[] = {{0, 1}, {47, 1}, {48, 2}, {396, 8}, {398, 9}, {449, 9}, {100000, 9}};
  for (const Case& c : cases) {
    board[0][0] = 1 | R;
    board[0][1] = 1 | R;
    current_record.cells = c.cells_before;
    GameState = REMOVE_CLUSTER;
    state_timer = 1;
    game_step();
    EXPECT_EQ(level, c.level_after) << c.cells_before;
  }
}

TEST_F(BoardTest, SpecialCellClearsTheColourItChooses) {
  struct Case {
    const char* what;
    Cell below;  // 0: the block lands on the floor
    std::int32_t lower, upper;
    Cell target;
  };
  // A special in the lower half takes the colour of the cell beneath it, or on the floor that of
  // the block's other half. In the upper half it takes the lower half's colour, whatever lies
  // beneath.
  const Case cases[] = {
      {"on the floor", 0, 6, 2, 2},
      {"on a cell", 4, 6, 2, 4},
      {"swapped on top", 0, 3, 6, 3},
      {"swapped on top of a cell", 4, 3, 6, 3},
  };
  for (const Case& c : cases) {
    board = empty_board();
    // Elsewhere: one cell of each colour, and a marked cluster of 5.
    for (Cell colour = 1; colour <= 4; ++colour) board[10 + colour][0] = colour;
    board[17][0] = 5 | M;
    board[18][0] = 5 | M;
    const int height = c.below ? 1 : 0;
    if (c.below) board[8][0] = c.below;
    block = {8, height, c.lower, c.upper};
    land_block();
    ASSERT_EQ(GameState, CLEAR_SPECIAL) << c.what;
    game_step();
    EXPECT_EQ(GameState, REMOVE_CLUSTER) << c.what;
    for (int column = 0; column < BOARD_COLUMNS; ++column) {
      for (int row = 0; row < BOARD_ROWS; ++row) {
        const Cell cell = board[column][row];
        if (cell & CELL_EMPTY) continue;
        const Cell colour = cell & CELL_COLOUR;
        // The special itself is due along with its target colour, or it would stay in the
        // playfield.
        const bool due = colour == c.target || colour == SPECIAL_COLOUR;
        EXPECT_EQ((cell & R) != 0, due) << c.what << " at " << column << "," << row;
      }
    }
    // The pass that follows removes only the special's colour.
    step_until_state_changes();
    // A special removes only what it flagged. The marked pair of colour 5, which a new cluster
    // would have removed, keeps its place.
    EXPECT_EQ(board[17][0], 5 | M) << c.what;
    for (int column = 0; column < BOARD_COLUMNS; ++column) {
      for (int row = 0; row < BOARD_ROWS; ++row) {
        const Cell colour = board[column][row] & CELL_COLOUR;
        if (board[column][row] & CELL_EMPTY) continue;
        EXPECT_NE(colour, c.target) << c.what;
        EXPECT_NE(colour, SPECIAL_COLOUR) << c.what;
      }
    }
  }
}

TEST_F(BoardTest, UpperCellLeftInTheEntryRowOutlivesRemoval) {
  // Rows 0 to 10 are filled and all due for removal, so the block finds no room to fall and lands
  // in rows 11 and 12.
  for (int row = 0; row < 11; ++row) board[2][row] = static_cast<Cell>(row % 2 ? 1 : 2) | R;
  GameState = INPUT_LOOP;
  block = {2, 11, 3, 4};
  drop_timer = 1;
  game_step();
  EXPECT_EQ(board[2][11], 3u);
  EXPECT_EQ(board[2][12], 4u);
  // Set directly to skip the marking state, so the pass works on just the cells flagged above.
  GameState = REMOVE_CLUSTER;
  state_timer = 1;
  game_step();
  // The lower cell falls eleven rows to the floor. The upper one lies outside the playfield and
  // stays until a new game empties the whole column.
  EXPECT_EQ(board[2][0], 3u);
  EXPECT_EQ(board[2][11], CELL_EMPTY);
  EXPECT_EQ(board[2][12], 4u);
  new_game();
  EXPECT_EQ(board[2][12], CELL_EMPTY);
}

TEST_F(BoardTest, GameOverLeadsToNameEntryOnlyForABeatenEntry) {
  struct Case {
    std::uint32_t score;
    std::int32_t state;
    const char* name;
  };
  for (int i = 0; i < HIGH_SCORES; ++i) {
    high_scores[i].score = static_cast<std::uint32_t>(100 - 10 * i);
    std::snprintf(high_scores[i].name, NAME_SIZE, "P%d", i);
  }
  high_scores[9].score = 0;
  high_scores[9].name[0] = '\0';
  // The scores run 100, 90, 80 and so on, with an empty last entry. The name is taken from the
  // first entry that is beaten: 95 beats P1's 90, while 90 only ties with it and so takes P2. A
  // score of 0 does not beat the empty entry.
  const Case cases[] = {{101, ENTER_NAME, "P0"},
                        {95, ENTER_NAME, "P1"},
                        {90, ENTER_NAME, "P2"},
                        {1, ENTER_NAME, ""},
                        {0, SHOW_STATS, "anonymous"}};
  for (const Case& c : cases) {
    new_game();
    current_record.score = c.score;
    GameState = GAME_OVER2;
    state_timer = 3;
    // The end states change in the step that brings the timer to 0, so 3 means 3 steps here, not
    // one more as on the title screen.
    EXPECT_EQ(step_until_state_changes(), 3);
    EXPECT_EQ(GameState, c.state) << c.score;
    EXPECT_STREQ(current_record.name, c.name) << c.score;
    EXPECT_EQ(RedrawFlag, 1);
  }
}

TEST_F(BoardTest, ResetsKeepTheBoardAndTheName) {
  board[0][0] = 1 | M;
  std::strcpy(current_record.name, "KEEP");
  current_record.score = 5;
  current_record.time = 9;
  level = 4;
  paused = 1;
  forced_column = 3;
  force_special = 1;
  fps = 30;
  GameState = INPUT_LOOP;
  reset_game();
  EXPECT_EQ(GameState, WAIT_START);
  // The title's time is counted in frames: 6 * 30 = 180 at the rate set above.
  EXPECT_EQ(state_timer, 180);
  EXPECT_EQ(level, 0);
  EXPECT_EQ(paused, 0);
  EXPECT_EQ(forced_column, -1);
  EXPECT_EQ(force_special, 0);
  EXPECT_EQ(current_record.score, 0u);
  EXPECT_EQ(current_record.time, 0u);
  EXPECT_STREQ(current_record.name, "KEEP");
  EXPECT_EQ(board[0][0], 1 | M);

  // An out-of-range state resets the same way.
  level = 4;
  GameState = 57;
  game_step();
  EXPECT_EQ(GameState, WAIT_START);
  EXPECT_EQ(level, 0);
  GameState = -101;
  game_step();
  EXPECT_EQ(GameState, WAIT_START);
}

// Leaving the terminal this way must not cost the player the game in memory, so level and score
// are untouched.
TEST_F(BoardTest, ResetFromTheTerminalOnlyStartsACalibration) {
  GameState = SYS_STATE;
  level = 4;
  current_record.score = 5;
  reset_game();
  EXPECT_EQ(GameState, CALIBRATION_START);
  EXPECT_EQ(level, 4);
  EXPECT_EQ(current_record.score, 5u);
}

TEST_F(BoardTest, NewGameClearsEverything) {
  for (auto& column : board) {
    for (Cell& c : column) c = 2 | M;
  }
  // Leaves no terminator in the name. Comparing all NAME_SIZE bytes later shows that the rest of
  // the field is zeroed, not just overwritten up to the end of the word.
  std::memset(current_record.name, 'Z', NAME_SIZE);
  current_record.blocks = 9;
  paused = 1;
  forced_column = 3;
  force_special = 1;
  new_game();
  for (auto& column : board) {
    for (Cell c : column) EXPECT_EQ(c, CELL_EMPTY);
  }
  char expected[NAME_SIZE] = "anonymous";
  EXPECT_EQ(std::memcmp(current_record.name, expected, NAME_SIZE), 0);
  EXPECT_EQ(current_record.blocks, 0u);
  EXPECT_EQ(level, 1);
  EXPECT_EQ(GameState, GENERATE_BLOCK);
  EXPECT_EQ(paused, 0);
  EXPECT_EQ(forced_column, -1);
  EXPECT_EQ(force_special, 0);
}

TEST_F(BoardTest, LeftoverPauseDoesNotStallARecalibration) {
  GameState = INPUT_LOOP;
  paused = 1;
  GameState = CALIBRATION_START;  // as the recalibrate command does
  fake.now_ms = 500;
  game_step();
  EXPECT_EQ(GameState, -99);
  // The step clears the pause itself, so the calibration moves on at once and the next game does
  // not begin paused.
  EXPECT_EQ(paused, 0);
}

// A long game of random key presses: whatever the player does, the board
// and the statistics stay within their bounds.
TEST_F(BoardTest, RandomPlayKeepsTheInvariants) {
  seed_random(12345);
  std::uint32_t dice = 99;
  // The key presses have their own generator, so they take no numbers from the game's sequence.
  // The result comes from the upper bits, as the low bits of such a generator repeat quickly.
  auto roll = [&dice](std::uint32_t n) {
    dice = dice * 1103515245u + 12345u;
    return (dice >> 16) % n;
  };
  int games = 0;
  GameState = WAIT_START;
  state_timer = 0;
  for (int step = 0; step < 200000; ++step) {
    if (GameState == WAIT_START || GameState == SHOW_HISTORY || GameState == SHOW_STATS) {
      new_game();
      ++games;
    } else if (GameState == ENTER_NAME) {
      insert_high_score();
    } else if (GameState == INPUT_LOOP) {
      // Half of the rolls press nothing, so blocks also come down by the fall timer and not only
      // by drops.
      switch (roll(8)) {
        case 0: move_left(); break;
        case 1: move_right(); break;
        case 2: swap_block(); break;
        case 3: drop_block(); break;
        default: break;
      }
    }
    // About one step in fifty forces a column from 0 to 18. The others write -1, so a forced
    // column does not outlast the step it was rolled for.
    forced_column = roll(50) == 0 ? static_cast<std::int32_t>(roll(19)) : -1;
    force_special = roll(200) == 0;
    game_step();

    ASSERT_LE(current_record.score, SCORE_MAX);
    ASSERT_GE(level, 0);
    ASSERT_LE(level, 9);
    for (auto& column : board) {
      for (Cell c : column) {
        if (c & CELL_EMPTY) {
          // An empty cell must carry no colour or flag bits, because other code may compare it
          // with CELL_EMPTY as a whole.
          ASSERT_EQ(c, CELL_EMPTY);
        } else {
          ASSERT_GE(c & CELL_COLOUR, 1u);
          ASSERT_LE(c & CELL_COLOUR, 6u);
        }
      }
    }
    if (GameState == GENERATE_BLOCK) {
      // Between blocks nothing is due for removal and no special is left
      // in the playfield (the entry row may keep one).
      for (auto& column : board) {
        for (int row = 0; row < BOARD_ROWS; ++row) {
          ASSERT_EQ(column[row] & R, 0u);
          if (!(column[row] & CELL_EMPTY)) {
            ASSERT_NE(column[row] & CELL_COLOUR, SPECIAL_COLOUR);
          }
        }
      }
    }
  }
  // Shows that the loop really played through several games; a run stuck in one state would pass
  // the checks above without testing much.
  EXPECT_GT(games, 3);
}

}  // namespace
}  // namespace murel
