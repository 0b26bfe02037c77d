// The game tells the recorder of games what happens to them, each once and
// as it happens: a game set up, a game that left play (ended or reset), its
// record placed in the table, a save of the settings. Without a recorder
// the sink is empty.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake_platform.h"
#include "game/game.h"
#include "global/global.h"
#include "main/main.h"

namespace murel {
namespace {

std::vector<std::string>& heard() {
  static std::vector<std::string> calls;
  return calls;
}

class RecordingSinkTest : public testing::CoreTest {
 protected:
  RecordingSinkTest() {
    heard().clear();
    recording = {[] { heard().push_back("started " + std::string(state_name(GameState))); },
                 [] { heard().push_back("ended " + std::string(state_name(GameState))); },
                 [] { heard().push_back("placed " + std::to_string(current_record.score)); },
                 [] { heard().push_back("saved"); }};
  }
  ~RecordingSinkTest() override { recording = {}; }

  // Plays the game out: the board full, GAME_OVER0 runs to its end.
  void end_game(std::uint32_t score) {
    current_record.score = score;
    GameState = GAME_OVER0;
    state_timer = 1;
    game_step();
  }
};

TEST_F(RecordingSinkTest, AGameIsHeardFromItsStartToItsPlaceAndTheSave) {
  GameState = WAIT_START;
  new_game();
  end_game(50);
  ASSERT_EQ(GameState, ENTER_NAME);
  insert_high_score();
  save_settings();
  EXPECT_EQ(heard(), (std::vector<std::string>{"started GENERATE_BLOCK", "ended ENTER_NAME",
                                               "placed 50", "saved"}));
}

TEST_F(RecordingSinkTest, GamesThatLeavePlayOtherwiseAreHeardEndingSo) {
  for (PlayerRecord& r : high_scores) r.score = 100;  // a table 0 does not enter
  GameState = WAIT_START;
  new_game();
  end_game(0);
  EXPECT_EQ(GameState, SHOW_STATS);
  new_game();
  reset_game();  // the popup menu's reset in the middle of a game
  EXPECT_EQ(heard(), (std::vector<std::string>{"started GENERATE_BLOCK", "ended SHOW_STATS",
                                               "started GENERATE_BLOCK", "ended WAIT_START"}));
}

TEST_F(RecordingSinkTest, ASaveTheStoreRefusesIsNotHeard) {
  fake.store_create_fails = true;
  save_settings();
  EXPECT_TRUE(heard().empty());
}

TEST(RecordingSink, IsEmptyWhenNothingRecords) {
  recording = {[] {}, [] {}, [] {}, [] {}};
  reset_program_state();  // no journal over the backend
  EXPECT_EQ(recording.game_started, nullptr);
  EXPECT_EQ(recording.game_ended, nullptr);
  EXPECT_EQ(recording.game_placed, nullptr);
  EXPECT_EQ(recording.settings_saved, nullptr);
}

}  // namespace
}  // namespace murel
