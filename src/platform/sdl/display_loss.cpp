#include "platform/sdl/display_loss.h"

#include <X11/Xlib.h>
#include <X11/Xproto.h>
#include <unistd.h>

#include <cstdio>
#include <utility>

namespace murel::sdl {

namespace {

std::function<void()>& saver() {
  static std::function<void()> save;
  return save;
}

int lost_display(Display*) {
  // Only once: the save itself makes no X calls, but whatever runs after
  // it on the way out might.
  static bool lost = false;
  if (!lost) {
    lost = true;
    std::fputs("murel: the connection to the display was lost\n", stderr);
    if (saver()) saver()();
  }
  std::fflush(stdout);
  std::fflush(stderr);
  ::_exit(1);
}

XErrorHandler earlier_handler = nullptr;

// SDL wakes a thread waiting for events with a client message sent to the
// waiting window over a connection of its own. When that window (a popup
// menu, a box) is destroyed over the main connection meanwhile, the server
// may take the destruction first and the message then fails with
// BadWindow, which Xlib's default handler would answer by ending the
// program. A message to a window that is gone is of no consequence; every
// other error goes on to the handler there was.
int forgive_messages_to_closed_windows(Display* display, XErrorEvent* error) {
  if (error->error_code == BadWindow && error->request_code == X_SendEvent) return 0;
  return earlier_handler != nullptr ? earlier_handler(display, error) : 0;
}

}  // namespace

void on_display_loss(std::function<void()> save) {
  saver() = std::move(save);
  XSetIOErrorHandler(lost_display);
}

void forgive_messages_to_closed_windows() {
  static const bool installed = [] {
    earlier_handler = XSetErrorHandler(forgive_messages_to_closed_windows);
    return true;
  }();
  (void)installed;
}

}  // namespace murel::sdl
