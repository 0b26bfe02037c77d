// The snapshot taken at new_game and put back when a replay begins, both
// from the description in snapshot.h.
#include "replay/snapshot.h"

#include "dd/dd.h"
#include "replay/replay.h"

namespace murel {

void capture_snapshot(GameSnapshot& s) {
  using namespace replay_codec;
#define MUREL_CAPTURE(line, name, variable, ...) __VA_ARGS__::capture(s.name, variable, s);
  REPLAY_STATE(MUREL_CAPTURE)
#undef MUREL_CAPTURE
}

void start_from_snapshot(const GameSnapshot& s) {
  using namespace replay_codec;
  // The options choose the art and the drawing routines first: choosing
  // them starts the animated background afresh, which the recorded fields
  // then replace.
  options = s.options;
  if (render_slots.convert_art) static_cast<void>(render_slots.convert_art());
  if (render_slots.select_render_slots) render_slots.select_render_slots();
#define MUREL_RESTORE(line, name, variable, ...)                         \
  if constexpr (__VA_ARGS__::restored && !__VA_ARGS__::after_new_game) { \
    __VA_ARGS__::restore(variable, s.name);                              \
  }
  REPLAY_STATE(MUREL_RESTORE)
#undef MUREL_RESTORE
  last_drawn_top = -1;
  particles_moved();

  GameState = WAIT_START;
  new_game();
  // What new_game sets, as the recording found it just after.
#define MUREL_RESTORE_AFTER(line, name, variable, ...)                  \
  if constexpr (__VA_ARGS__::restored && __VA_ARGS__::after_new_game) { \
    __VA_ARGS__::restore(variable, s.name);                             \
  }
  REPLAY_STATE(MUREL_RESTORE_AFTER)
#undef MUREL_RESTORE_AFTER
  RedrawFlag = 1;
}

}  // namespace murel
