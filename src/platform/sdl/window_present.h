// Presentation into the window's own surface: the parts of the frame that
// changed, converted once into the window's pixel format and enlarged by
// the window scale in the same pass, then put on the screen as exactly
// those rectangles. Nothing is put when nothing changed, unless the window
// asked for all of it (shown, exposed, moved, rescaled).
#pragma once

#include <SDL.h>

#include <cstdint>
#include <vector>

#include "platform/platform.h"

namespace murel {

// The frame as the program draws it.
struct FrameView {
  const std::uint8_t* pixels = nullptr;
  int width = 0, height = 0, pitch = 0;
  Uint32 format = SDL_PIXELFORMAT_UNKNOWN;  // SDL's name for its layout
  // The frame is drawn in the window's own surface: nothing to copy, only
  // to put on the screen.
  bool in_place = false;
};

// Copies frame rectangle `r` (inside the frame) into `to` at (r.x * scale,
// r.y * scale), each pixel `scale` x `scale` pixels there, in the
// surface's format; what falls outside the surface is left out. `scratch`
// holds converted rows between calls. False when SDL cannot convert.
bool copy_to_surface(const FrameView& frame, SDL_Surface* to, const SDL_Rect& r, int scale,
                     std::vector<std::uint8_t>& scratch);

// Adds `r` to `rects`, folding it into any rectangle whose bounding box
// with it covers no more than the two apart (the same cell twice, a digit
// inside the box it was drawn on, cells side by side on a whole edge), and
// that box again into the others: each rectangle put costs SDL and the X
// server a request of its own. No two rectangles left fold into one.
void add_rect(std::vector<SDL_Rect>& rects, SDL_Rect r);

class WindowPresenter {
 public:
  // The next presentation puts the whole frame.
  void invalidate() { whole_ = true; }
  // Adds what a frame drew to what the next presentation puts.
  void add(const DrawnArea& area);
  bool pending() const { return whole_ || !rects_.empty(); }
  // Puts what is pending of `frame` into the window and on the screen.
  // Returns false (with SDL's error) when the window has no surface or
  // SDL fails; what was pending stays pending.
  bool present(SDL_Window* window, const FrameView& frame, int scale);

 private:
  bool whole_ = true;
  std::vector<SDL_Rect> rects_;         // frame pixels
  std::vector<SDL_Rect> window_rects_;  // window pixels, for SDL
  std::vector<std::uint8_t> scratch_;
};

}  // namespace murel
