// Taking the photograph of the desktop. The buffer is owned here alone; the
// background routines only read it.
#include <cstddef>

#include "base/state.h"
#include "bg/bg.h"
#include "dd/dd.h"
#include "platform/platform.h"

namespace murel {

#define BG_STATE(X)                   \
  X(DesktopImage, desktop_image, {})  \
  X(std::int32_t, desktop_width, {0}) \
  X(std::int32_t, desktop_height, {0})
BG_STATE(MUREL_DEFINE_STATE)

void reset_bg_state() { BG_STATE(MUREL_RESET_STATE) }

namespace {

bool plausible_capture(int width, int height, int bits) {
  return width > 0 && height > 0 && (bits == 16 || bits == 24 || bits == 32);
}

}  // namespace

void free_desktop() {
  desktop_image.pixels.reset();
  desktop_image.bits_per_pixel = 0;
}

int capture_desktop() {
  // The old picture goes first, so a failure below leaves none at all.
  free_desktop();

  int width = 0;
  int height = 0;
  int bits = 0;
  if (!g_platform->capture_open(width, height, bits)) {
    return report_error("Can not capture the desktop.");
  }
  if (!plausible_capture(width, height, bits)) {
    // A size or depth we cannot hold is our platform's failure, not a
    // lack of memory.
    g_platform->capture_close();
    return report_error("Can not capture the desktop.");
  }
  desktop_width = width;
  desktop_height = height;

  // Our own window may still owe a repaint; it must be done before the
  // photograph, or the picture shows a stale frame of ours.
  Message m;
  while (g_platform->take_waiting_message(m)) seams.window_proc(m);
  // Give the other windows time to repaint what ours covered.
  g_platform->sleep_ms(1000);

  const std::size_t size = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) *
                           static_cast<std::size_t>(bits) / 8;
  std::unique_ptr<std::uint8_t[]> pixels = g_platform->allocate(size, Allocation::desktop);
  if (!pixels) {
    g_platform->capture_close();
    return report_error("Not enough memory.");
  }
  g_platform->capture_read(pixels.get());
  g_platform->capture_close();
  desktop_image.pixels = std::move(pixels);
  desktop_image.bits_per_pixel = bits;
  RedrawFlag = 1;
  return 1;
}

void recapture_desktop() {
  g_platform->show_window(false);
  g_platform->invalidate_desktop();
  if (capture_desktop()) {
    if (render_slots.convert_desktop) render_slots.convert_desktop();
  } else {
    // The old picture is gone with the failure; repaint so the window
    // shows the solid colour now rather than a photograph no longer held.
    RedrawFlag = 1;
  }
  g_platform->show_window(true);
}

}  // namespace murel
