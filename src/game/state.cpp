// The game module's variables: this one list gives their definitions and
// reset_game_state().

#include "base/state.h"

#include "game/game.h"

namespace murel {

using HighScores = PlayerRecord[HIGH_SCORES];

// Each entry gives type, name and braced starting value; HighScores exists because an array type
// needs a single name to fit that form. GameState starts in calibration, whose first step sets
// calibration_start and frame_counter. The 360000 in max_frames equals what calibration computes
// for a rate of 60 (60 * 6000).
#define GAME_STATE(X)                             \
  X(Board, board, {empty_board()})                \
  X(FallingBlock, block, {})                      \
  X(std::int32_t, GameState, {CALIBRATION_START}) \
  X(std::int32_t, state_timer, {60})              \
  X(std::int32_t, drop_timer, {0})                \
  X(std::int32_t, max_frames, {360000})           \
  X(std::int32_t, level, {0})                     \
  X(std::int32_t, chain_multiplier, {1})          \
  X(std::int32_t, paused, {0})                    \
  X(std::int32_t, forced_column, {-1})            \
  X(std::int32_t, force_special, {0})             \
  X(std::int32_t, calibration_start, {0})         \
  X(HighScores, high_scores, {})                  \
  X(PlayerRecord, current_record, {})             \
  X(std::int32_t, exec_count, {1})                \
  X(SettingsBase, settings_base, {})
// Expanding the same list here and in reset_game_state() keeps starting and reset values
// identical.
GAME_STATE(MUREL_DEFINE_STATE)

void reset_game_state() { GAME_STATE(MUREL_RESET_STATE) }

}  // namespace murel
