// Frame-rate calibration: count the frames presented over four seconds,
// then show the result for two more.

#include "game/game.h"
#include "platform/platform.h"

namespace murel {

namespace {

// Milliseconds since the calibration began, as a 32-bit difference: a
// clock that wraps still measures forward, and one read before the start
// counts as not yet elapsed.
std::int32_t elapsed_ms() {
  const std::uint32_t now = g_platform->clock_ms();
  return static_cast<std::int32_t>(now - static_cast<std::uint32_t>(calibration_start));
}

}  // namespace

void calibration_step() {
  switch (GameState) {
    case -100:
      calibration_start = static_cast<std::int32_t>(g_platform->clock_ms());
      frame_counter = 0;
      RedrawFlag = 1;
      GameState = -99;
      break;
    case -99:
    case -98:
    case -97: {
      const std::int32_t wait = (GameState + 100) * 1000;
      if (elapsed_ms() > wait) {
        RedrawFlag = 1;
        ++GameState;
      }
      break;
    }
    case -96:
      if (elapsed_ms() > 4000) {
        // Frames per second rounded to an even count, odd counts rounding up.
        const std::int32_t rate = (frame_counter / 4 + 1) & ~1;
        fps = rate;
        max_frames = static_cast<std::int32_t>(static_cast<std::uint32_t>(rate) * 6000u);
        RedrawFlag = 1;
        GameState = -95;
        if (rate < 10) fps = 10;
      }
      break;
    case -95:
      if (elapsed_ms() > 6000) reset_to_wait_start();
      break;
    default: break;
  }
}

}  // namespace murel
