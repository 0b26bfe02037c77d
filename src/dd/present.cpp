#include "base/wrap.h"
#include "dd/dd.h"
#include "platform/platform.h"

namespace murel {

int present_frame() {
  if (!display_ready) {
    clear_drawn_area();
    return 1;
  }
  const Point corner = g_platform->client_to_screen({0, 0});
  g_platform->wait_vertical_blank();
  // Counts on past 2^31 - 1 as the rules' 32-bit arithmetic does: a long
  // session, or a replay that starts near the end, wraps to the negatives.
  frame_counter = wrap_add(frame_counter, 1);
  ++fps_window_frames;
  g_platform->frame_drawn(drawn_area());
  clear_drawn_area();
  for (;;) {
    const std::uint32_t r = g_platform->blit_to_screen(corner.x, corner.y);
    if (r == RESULT_OK) break;
    if (r != RESULT_SURFACE_LOST) return report_display_error(r, "Can not blit.");
    if (!restore_lost_surfaces("Can not blit")) return 0;
  }
  const std::uint32_t now = g_platform->clock_ms();
  if (now - fps_window_start > 1000) {
    fps_window_start = now;
    fps_history[fps_history_index] = fps_window_frames;
    fps_history_index = (fps_history_index + 1) & 3;
    fps_window_frames = 0;
  }
  return 1;
}

}  // namespace murel
