// Frame-rate calibration against the fake clock.

#include <gtest/gtest.h>

#include "dd/dd.h"
#include "fake_platform.h"
#include "game/game.h"

namespace murel {
namespace {

// Steps the game's state machine through the frame-rate measurement by setting the clock by hand.
// measure() drives the states from -99 to -95, one per second, and plants the frame count just
// before the last step, so a test picks a start time and a number of frames and then reads fps and
// max_frames. The remaining tests check the reset at the start and the hand-over to WAIT_START.
class CalibrationTest : public testing::CoreTest {
 protected:
  // Runs a calibration from `start` ms in which `frames` frames are
  // presented, up to the step that ends the measurement.
  void measure(std::uint32_t start, std::int32_t frames) {
    GameState = CALIBRATION_START;
    fake.now_ms = start;
    game_step();
    ASSERT_EQ(GameState, -99);
    for (std::int32_t wait = 1000; wait <= 4000; wait += 1000) {
      const std::int32_t state = GameState;
      fake.now_ms = start + static_cast<std::uint32_t>(wait);
      game_step();
      EXPECT_EQ(GameState, state) << "the wait of " << wait << " ms is strict";
      fake.now_ms += 1;
      if (wait == 4000) frame_counter = frames;
      game_step();
      ASSERT_EQ(GameState, state + 1);
    }
  }
};

TEST_F(CalibrationTest, StartResetsTheFrameCount) {
  frame_counter = 77;
  RedrawFlag = 0;
  fake.now_ms = 1234;
  game_step();
  EXPECT_EQ(GameState, -99);
  EXPECT_EQ(calibration_start, 1234);
  EXPECT_EQ(frame_counter, 0);
  EXPECT_EQ(RedrawFlag, 1);
}

TEST_F(CalibrationTest, RateIsFramesPerSecondRoundedToEven) {
  struct Case {
    std::int32_t frames, fps, max_frames;
  };
  // 236 frames in 4 s are 59 a second and round up to 60. 32 frames give 8, for which fps is
  // raised to 10 while max_frames stays 8 * 6000.
  const Case cases[] = {{240, 60, 360000}, {236, 60, 360000}, {244, 62, 372000}, {248, 62, 372000},
                        {36, 10, 60000},   {32, 10, 48000},   {4, 10, 12000}};
  for (const Case& c : cases) {
    measure(5000, c.frames);
    EXPECT_EQ(GameState, -95);
    EXPECT_EQ(fps, c.fps) << c.frames;
    EXPECT_EQ(max_frames, c.max_frames) << c.frames;
  }
}

TEST_F(CalibrationTest, ShowsTheResultForTwoSecondsThenResets) {
  level = 3;
  current_record.score = 10;
  forced_column = 4;
  measure(0, 120);
  ASSERT_EQ(fps, 30);
  fake.now_ms = 6000;
  game_step();
  EXPECT_EQ(GameState, -95);
  fake.now_ms = 6001;
  game_step();
  EXPECT_EQ(GameState, WAIT_START);
  EXPECT_EQ(state_timer, 6 * 30);
  EXPECT_EQ(level, 0);
  EXPECT_EQ(current_record.score, 0u);
  EXPECT_EQ(forced_column, -1);
}

TEST_F(CalibrationTest, MeasuresAcrossAClockWrap) {
  // The clock passes zero 2048 ms after this start, between the second and the third wait.
  measure(0xFFFFF800u, 240);
  EXPECT_EQ(fps, 60);
}

}  // namespace
}  // namespace murel
