// The popup menu as a real window: a borderless popup at a screen
// position, drawn by MenuModel, run modally until an item is chosen or the
// menu is dismissed (Esc, or a click anywhere outside it).
#pragma once

#include <SDL.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "platform/platform.h"
#include "platform/sdl/x11_desktop.h"

namespace murel::sdl {

struct MenuHost {
  SDL_Window* owner = nullptr;
  const X11Desktop* x11 = nullptr;  // the pointer's screen position, where open
  std::function<void()> repaint_owner;
  std::function<void()> close_requested;  // a close request arrived meanwhile
  int scale = 1;                          // window pixels per menu pixel
};

struct MenuOutcome {
  std::uint32_t id = 0;  // 0: dismissed
  // Keys pressed while the menu was open and still held when it closed:
  // their releases come after it has gone and belong to it, not to the
  // program.
  std::vector<SDL_Scancode> keys;
};

// `at` in the window system's pixels. The menu also closes, as if
// dismissed, when the program is asked to end (stop_requested(), or SDL's
// quit event, which is also passed on through close_requested); it looks
// at least ten times a second.
MenuOutcome run_popup_menu(const std::vector<MenuItem>& items, Point at, const MenuHost& host);

}  // namespace murel::sdl
