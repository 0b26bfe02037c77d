// What the backend asks of the X server directly, past SDL: the
// photograph of the whole screen (through shared memory where the server
// offers it), making every window repaint, the pointer's screen position,
// and the pointer and keyboard grabs of the popup menu. Xlib stays inside
// x11_desktop.cpp.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <memory>
#include <string>

namespace murel::sdl {

class X11Desktop {
 public:
  X11Desktop();
  ~X11Desktop();
  X11Desktop(const X11Desktop&) = delete;
  X11Desktop& operator=(const X11Desktop&) = delete;

  // Connects to the X server of $DISPLAY; false with the reason when there
  // is none to talk to.
  bool open(std::string& why);
  bool is_open() const;
  void size(int& width, int& height) const;
  // True when the server is XWayland, which shows other programs' windows
  // to nobody: its photographs come back black.
  bool is_xwayland() const;

  // The whole screen in the raw layout for `bits` (16: 1:5:5:5, 24: B,G,R,
  // 32: B,G,R,0), rows bottom-up, no padding; `black` tells whether every
  // pixel came back 0. False with the reason when the server refused.
  bool read(int bits, std::uint8_t* out, bool& black, std::string& why);

  // Has every window on the screen repaint what it shows.
  void refresh_all_windows();
  // The pointer in screen coordinates; false without a server.
  bool pointer(int& x, int& y) const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// The screen position of the button press or release an SDL system event
// carries for `window`. SDL's own button events only repeat the position
// of its last motion event, which may be old: a window dragged along
// under the pointer gets no motion events.
bool button_position(const SDL_Event& e, SDL_Window* window, int& x, int& y);

// Whether an SDL system event is an X11 event after which a window may
// lie elsewhere on the screen: a configure, reparent, map or gravity
// notice. The window manager tells a client of its frame's moves with a
// configure notice of its own, which SDL turns into no event when only
// the frame moved.
bool may_have_moved(const SDL_Event& e);

// Where the X server has the top-left corner of an SDL window, in root
// window coordinates. SDL's own idea is the position last asked for, even
// when the window manager did not allow the move. False where the window
// is not an X11 window.
bool window_origin(SDL_Window* window, int& x, int& y);

// Asks the window manager to move `window` with the pointer from now on,
// the left button held since screen position (x, y), as a title bar drag
// does (_NET_WM_MOVERESIZE). For compositors that refuse programs' own
// moves; best effort, false where there is no X11 window.
bool hand_move_to_window_manager(SDL_Window* window, int x, int y);

// Grabs the pointer and the keyboard for an SDL window, so that a click
// anywhere on the screen reaches the program; events over the program's
// other windows still go to those. False where the window is not an X11
// window or the grab was refused.
bool grab_input(SDL_Window* window);
void ungrab_input(SDL_Window* window);

}  // namespace murel::sdl
