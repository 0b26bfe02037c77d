// The input module's variables: this one list gives their definitions and
// reset_input_state().

#include "base/state.h"

#include "game/game.h"
#include "input/input.h"

namespace murel {

// A hold of -1 means not held. joystick_available starts as 1 and joystick_capture corrects it
// when neither device can be captured. A new variable also needs its extern line in input.h.
#define INPUT_STATE(X)                              \
  X(std::int32_t, hold_left, {-1})                  \
  X(std::int32_t, hold_right, {-1})                 \
  X(std::int32_t, hold_up, {-1})                    \
  X(std::int32_t, hold_down, {-1})                  \
  X(std::int32_t, joystick_available, {1})          \
  X(std::int32_t, joystick_captured, {0})           \
  X(std::int32_t, joystick_id, {0})                 \
  X(std::int32_t, saved_state, {CALIBRATION_START}) \
  X(Point, cursor_pos, {})                          \
  X(std::uint32_t, mouse_buttons, {0})
// Definition and reset expand the same list, so their values cannot drift apart.
INPUT_STATE(MUREL_DEFINE_STATE)

void reset_input_state() { INPUT_STATE(MUREL_RESET_STATE) }

}  // namespace murel
