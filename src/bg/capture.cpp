// Taking the photograph of the desktop. The buffer is owned here alone; the
// background routines only read it.
#include <cstddef>

#include "base/state.h"
#include "bg/bg.h"
#include "dd/dd.h"
#include "platform/platform.h"

namespace murel {

#define BG_STATE(X)                    \
  X(DesktopImage, desktop_image, {})   \
  X(std::int32_t, desktop_width, {0})  \
  X(std::int32_t, desktop_height, {0}) \
  X(bool, recapturing, {false})        \
  X(bool, recapture_again, {false})
BG_STATE(MUREL_DEFINE_STATE)

void reset_bg_state() { BG_STATE(MUREL_RESET_STATE) }

namespace {

bool plausible_capture(int width, int height, int bits) {
  return width > 0 && height > 0 && (bits == 16 || bits == 24 || bits == 32);
}

// Hands every waiting message to the window procedure. False when the
// program's quit came among them (the window is gone): it is posted again
// for the frame loop, which alone may end on it, and nothing after it is
// handled.
bool dispatch_waiting() {
  Message m;
  while (g_platform->take_waiting_message(m)) {
    if (m.id == WM_QUIT) {
      g_platform->post_message(m);
      return false;
    }
    seams.window_proc(m);
  }
  return true;
}

enum class Capture { taken, failed, ended };

Capture take_photograph() {
  // The old picture goes first, so a failure below leaves none at all.
  free_desktop();

  int width = 0;
  int height = 0;
  int bits = 0;
  if (!g_platform->capture_open(width, height, bits)) {
    report_error("Can not capture the desktop.");
    return Capture::failed;
  }
  if (!plausible_capture(width, height, bits)) {
    // A size or depth we cannot hold is our platform's failure, not a
    // lack of memory.
    g_platform->capture_close();
    report_error("Can not capture the desktop.");
    return Capture::failed;
  }
  desktop_width = width;
  desktop_height = height;

  // Our own window may still owe a repaint; it must be done before the
  // photograph, or the picture shows a stale frame of ours. A message among
  // them may end the program: then there is nothing left to photograph for.
  if (!dispatch_waiting()) {
    g_platform->capture_close();
    return Capture::ended;
  }
  // Give the other windows time to repaint what ours covered.
  g_platform->sleep_ms(1000);

  const std::size_t size = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) *
                           static_cast<std::size_t>(bits) / 8;
  std::unique_ptr<std::uint8_t[]> pixels = g_platform->allocate(size, Allocation::desktop);
  if (!pixels) {
    g_platform->capture_close();
    report_error("Not enough memory.");
    return Capture::failed;
  }
  g_platform->capture_read(pixels.get());
  g_platform->capture_close();
  desktop_image.pixels = std::move(pixels);
  desktop_image.bits_per_pixel = bits;
  RedrawFlag = 1;
  return Capture::taken;
}

// One recapture; false when the program ended during it.
bool recapture_once() {
  g_platform->show_window(false);
  g_platform->invalidate_desktop();
  const Capture c = take_photograph();
  if (c == Capture::ended) return false;
  if (c == Capture::taken) {
    if (render_slots.convert_desktop) render_slots.convert_desktop();
  } else {
    // The old picture is gone with the failure; repaint so the window
    // shows the solid colour now rather than a photograph no longer held.
    RedrawFlag = 1;
  }
  g_platform->show_window(true);
  return true;
}

}  // namespace

void free_desktop() {
  desktop_image.pixels.reset();
  desktop_image.bits_per_pixel = 0;
}

int capture_desktop() { return take_photograph() == Capture::taken ? 1 : 0; }

void recapture_desktop() {
  // Asked for again while one runs (a D pressed while the queue is being
  // emptied): served by one more round once this one is done, however
  // often it was asked.
  if (recapturing) {
    recapture_again = true;
    return;
  }
  recapturing = true;
  do {
    recapture_again = false;
    // What came while the picture was taken is handled here, where a
    // request among it is still folded into the next round.
    if (!recapture_once() || !dispatch_waiting()) break;
  } while (recapture_again);
  recapturing = false;
  recapture_again = false;
}

}  // namespace murel
