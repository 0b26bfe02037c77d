/*
 * Gathers the parts of a frame that changed and puts just those into an SDL window's surface.
 * WindowPresenter::add() feeds drawn rectangles through add_rect(), which merges them, until
 * present() copies each with copy_to_surface() and has SDL show the same areas scaled up. A
 * whole-frame flag overrides the list. What is pending is dropped only after SDL has accepted the
 * update, so a failed present() can be repeated.
 */
#include "platform/sdl/window_present.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace murel {

namespace {

// One row of `count` pixels of `Bpp` bytes, each written `scale` times.
template <int Bpp>
void enlarge_row(const std::uint8_t* s, std::uint8_t* d, int count, int scale) {
  for (int i = 0; i < count; ++i, s += Bpp) {
    for (int k = 0; k < scale; ++k, d += Bpp) std::memcpy(d, s, Bpp);
  }
}

void enlarge(const std::uint8_t* s, std::uint8_t* d, int count, int scale, int bpp) {
  // Chosen once per row, so the pixel loop copies a size fixed at compile time; any size other
  // than 1 to 3 is taken as 4.
  switch (bpp) {
    case 1: enlarge_row<1>(s, d, count, scale); break;
    case 2: enlarge_row<2>(s, d, count, scale); break;
    case 3: enlarge_row<3>(s, d, count, scale); break;
    default: enlarge_row<4>(s, d, count, scale); break;
  }
}

// Widened before multiplying, so neither a large box nor the sum of two areas in add_rect()
// overflows int.
std::int64_t area(const SDL_Rect& r) { return std::int64_t{r.w} * r.h; }

}  // namespace

void add_rect(std::vector<SDL_Rect>& rects, SDL_Rect r) {
  if (r.w <= 0 || r.h <= 0) return;
  for (std::size_t i = 0; i < rects.size();) {
    SDL_Rect both;
    SDL_UnionRect(&rects[i], &r, &both);
    // Two 8 x 8 cells side by side have a 16 x 8 box, 128 against 64 + 64, and fold; touching only
    // at a corner, their box is 16 x 16, 256 against 128, and both stay.
    if (area(both) > area(rects[i]) + area(r)) {
      ++i;
      continue;
    }
    // The box takes the place of both and is tried against all the others.
    r = both;
    // Order in the list does not matter, so the last entry fills the gap. The scan restarts
    // because the grown box may now fold with entries already passed; each fold shortens the list,
    // so it ends.
    rects[i] = rects.back();
    rects.pop_back();
    i = 0;
  }
  rects.push_back(r);
}

bool copy_to_surface(const FrameView& frame, SDL_Surface* to, const SDL_Rect& r, int scale,
                     std::vector<std::uint8_t>& scratch) {
  if (scale < 1 || r.w <= 0 || r.h <= 0) return true;
  // The part of the rectangle whose enlargement lies inside the surface.
  const int w = std::min(r.w, (to->w - r.x * scale + scale - 1) / scale);
  // Rounded up, so a pixel cut by the edge still counts: with a surface 100 high, scale 3 and r.y
  // 30, (100 - 90 + 2) / 3 gives 4, the last showing one row.
  const int h = std::min(r.h, (to->h - r.y * scale + scale - 1) / scale);
  if (w <= 0 || h <= 0) return true;
  const int frame_bpp = SDL_BYTESPERPIXEL(frame.format);
  const int bpp = to->format->BytesPerPixel;
  const std::uint8_t* source = frame.pixels + r.y * frame.pitch + r.x * frame_bpp;
  auto* target =
      static_cast<std::uint8_t*>(to->pixels) + r.y * scale * to->pitch + r.x * scale * bpp;
  const bool same = to->format->format == frame.format;
  if (scale == 1) {
    if (!same) {
      return SDL_ConvertPixels(w, h, frame.format, source, frame.pitch, to->format->format, target,
                               to->pitch) == 0;
    }
    for (int y = 0; y < h; ++y) {
      std::memcpy(target + y * to->pitch, source + y * frame.pitch,
                  static_cast<std::size_t>(w) * bpp);
    }
    return true;
  }
  // Converted rows first, where the formats differ; then each row is
  // enlarged into the surface once and copied to the rows below it.
  int row_pitch = frame.pitch;
  if (!same) {
    // Converted rows are packed from the rectangle's corner, so source and row_pitch must change
    // together.
    row_pitch = w * bpp;
    scratch.resize(static_cast<std::size_t>(row_pitch) * h);
    if (SDL_ConvertPixels(w, h, frame.format, source, frame.pitch, to->format->format,
                          scratch.data(), row_pitch) != 0) {
      return false;
    }
    source = scratch.data();
  }
  const int width = std::min(w * scale, to->w - r.x * scale);
  const std::size_t row_bytes = static_cast<std::size_t>(width) * bpp;
  std::vector<std::uint8_t> wide;
  for (int y = 0; y < h; ++y) {
    std::uint8_t* first = target + y * scale * to->pitch;
    // At least 1, since h counts only rows that begin inside the surface.
    const int repeat = std::min(scale, to->h - (r.y + y) * scale);
    if (width == w * scale) {
      enlarge(source + y * row_pitch, first, w, scale, bpp);
    } else {
      // The last pixel only partly inside: enlarged aside, then cut.
      wide.resize(static_cast<std::size_t>(w) * scale * bpp);
      enlarge(source + y * row_pitch, wide.data(), w, scale, bpp);
      std::memcpy(first, wide.data(), row_bytes);
    }
    for (int k = 1; k < repeat; ++k) std::memcpy(first + k * to->pitch, first, row_bytes);
  }
  return true;
}

void WindowPresenter::add(const DrawnArea& area) {
  if (whole_) return;
  if (area.whole) {
    whole_ = true;
    rects_.clear();
    return;
  }
  for (int i = 0; i < area.count; ++i) {
    const DrawnArea::Rect& r = area.rects[i];
    add_rect(rects_, {r.x, r.y, r.width, r.height});
  }
  // Many small pieces cost more to put one by one than the whole frame.
  if (rects_.size() > 64) {
    whole_ = true;
    rects_.clear();
  }
}

bool WindowPresenter::present(SDL_Window* window, const FrameView& frame, int scale) {
  if (!pending()) return true;
  SDL_Surface* surface = SDL_GetWindowSurface(window);
  if (surface == nullptr) return false;
  if (whole_) {
    // Replaces any rectangles gathered before invalidate(), which would only repeat parts of the
    // frame.
    rects_.assign(1, SDL_Rect{0, 0, frame.width, frame.height});
  }
  if (frame.in_place) {
    if (surface->pixels != frame.pixels) {
      SDL_SetError("the frame is not in the window's surface");
      return false;
    }
  } else {
    if (SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) != 0) return false;
    bool ok = true;
    // After a failure the remaining copies are skipped, but control still reaches the unlock.
    for (const SDL_Rect& r : rects_) ok = ok && copy_to_surface(frame, surface, r, scale, scratch_);
    if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
    if (!ok) return false;
  }
  window_rects_.clear();
  for (const SDL_Rect& r : rects_) {
    window_rects_.push_back({r.x * scale, r.y * scale, r.w * scale, r.h * scale});
  }
  if (SDL_UpdateWindowSurfaceRects(window, window_rects_.data(),
                                   static_cast<int>(window_rects_.size())) != 0) {
    return false;
  }
  whole_ = false;
  rects_.clear();
  return true;
}

}  // namespace murel
