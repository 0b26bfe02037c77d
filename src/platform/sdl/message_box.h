// The About, Help and error boxes as windows the program draws itself:
// centred over the game window (or the screen, before there is one) and
// kept on the screen, drawn by BoxModel at the window's scale, closed by
// Enter, Esc, Space or a click on OK. Modal: the program's own loop here
// handles the events while the box is up.
#pragma once

#include <SDL.h>

#include <functional>
#include <string>
#include <vector>

namespace murel::sdl {

struct BoxHost {
  SDL_Window* owner = nullptr;  // the game window, when shown
  int scale = 1;                // window pixels per box pixel
  std::function<void()> repaint_owner;
  std::function<void()> close_requested;  // a close request arrived meanwhile
};

struct BoxOutcome {
  bool shown = false;  // false: no window could be opened for it
  // Keys pressed while the box was up and still held when it closed:
  // their releases belong to the box, not to the program.
  std::vector<SDL_Scancode> keys;
};

// Returns once the box is closed. It also closes when the program is
// asked to end (stop_requested(), or SDL's quit event, which is passed on
// through close_requested); it looks at least ten times a second.
BoxOutcome run_message_box(const std::string& title, const std::string& text, bool error_icon,
                           const BoxHost& host);

}  // namespace murel::sdl
