#include "platform/sdl/display_loss.h"

#include <X11/Xlib.h>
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

}  // namespace

void on_display_loss(std::function<void()> save) {
  saver() = std::move(save);
  XSetIOErrorHandler(lost_display);
}

}  // namespace murel::sdl
