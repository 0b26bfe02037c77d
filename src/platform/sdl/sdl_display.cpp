// The SDL backend's display: the frame's surface in the program's pixel
// format, kept in our own memory, and its presentation into the window's
// own surface (window_present.h): only what each frame drew, converted
// once into the window's format and enlarged by the window's scale in the
// same pass, nothing when the frame drew nothing; paced to the screen's
// refresh rate.

#include <time.h>

#include <cstring>

#include "platform/sdl/sdl_backend.h"

namespace murel::sdl {

namespace {

void sleep_ticks(Uint64 ticks) {
  const Uint64 frequency = SDL_GetPerformanceFrequency();
  const Uint64 ns =
      ticks / frequency * 1000000000ull + ticks % frequency * 1000000000ull / frequency;
  timespec t{static_cast<time_t>(ns / 1000000000ull), static_cast<long>(ns % 1000000000ull)};
  while (nanosleep(&t, &t) != 0) {
  }
}

}  // namespace

std::uint32_t SdlPlatform::display_create() {
  if (window_ == nullptr) return RESULT_FAIL;
  if (!display_made_ && !create_display()) return RESULT_FAIL;
  return RESULT_OK;
}

std::uint32_t SdlPlatform::set_cooperative_level() {
  return display_made_ ? RESULT_OK : RESULT_FAIL;
}

std::uint32_t SdlPlatform::create_primary_surface() {
  return display_made_ ? RESULT_OK : RESULT_FAIL;
}

std::uint32_t SdlPlatform::lock_surface(std::uint8_t*& pixels) {
  if (!offscreen_made_ || locked_) return RESULT_FAIL;
  // A window surface made anew has lost the frame drawn in the old one:
  // the display is made again, and the program draws the frame whole.
  if (direct_ != nullptr && SDL_GetWindowSurface(window_) != direct_) {
    direct_ = nullptr;
    device_lost_ = true;
  }
  if (device_lost_ || offscreen_lost_) return RESULT_SURFACE_LOST;
  locked_ = true;
  pixels = direct_ != nullptr ? static_cast<std::uint8_t*>(direct_->pixels) : surface_.data();
  return RESULT_OK;
}

std::uint32_t SdlPlatform::unlock_surface() {
  if (!locked_) return RESULT_FAIL;
  locked_ = false;
  return RESULT_OK;
}

std::uint32_t SdlPlatform::restore_offscreen() {
  if (!offscreen_made_) return RESULT_FAIL;
  // The frame lives in our own memory; the window only needs all of it
  // again.
  offscreen_lost_ = false;
  presenter_.invalidate();
  return RESULT_OK;
}

void SdlPlatform::release_offscreen() {
  direct_ = nullptr;
  offscreen_made_ = false;
  locked_ = false;
  have_frame_ = false;
}

void SdlPlatform::release_display() {
  release_offscreen();
  display_made_ = false;
}

bool SdlPlatform::create_display() {
  // The window's own surface: on X11 a shared-memory image of the window
  // (no GL behind it, see make_sdl_platform), elsewhere what SDL has.
  if (SDL_GetWindowSurface(window_) == nullptr) return false;
  display_made_ = true;
  presenter_.invalidate();
  SDL_DisplayMode mode;
  const int display = SDL_GetWindowDisplayIndex(window_);
  refresh_ =
      SDL_GetCurrentDisplayMode(display < 0 ? 0 : display, &mode) == 0 && mode.refresh_rate > 0
          ? static_cast<Uint64>(mode.refresh_rate)
          : DEFAULT_REFRESH;
  grid_started_ = false;
  return true;
}

std::uint32_t SdlPlatform::create_offscreen_surface(int width, int height) {
  if (!display_made_ || width < 1 || height < 1) return RESULT_FAIL;
  release_offscreen();
  surface_width_ = width;
  surface_height_ = height;
  pitch_ = (static_cast<std::uint32_t>(width) * FORMATS[format_].bytes + 3) & ~3u;
  SDL_Surface* const window_surface = SDL_GetWindowSurface(window_);
  if (can_draw_in_window(window_surface)) {
    // Drawn where it is shown: no copy of what each frame drew.
    direct_ = window_surface;
    std::memset(direct_->pixels, 0, static_cast<std::size_t>(pitch_) * height);
    surface_ = {};
  } else {
    surface_.assign(static_cast<std::size_t>(pitch_) * height, 0);
  }
  offscreen_made_ = true;
  offscreen_lost_ = false;
  presenter_.invalidate();
  return RESULT_OK;
}

bool SdlPlatform::can_draw_in_window(const SDL_Surface* window_surface) const {
  return window_surface != nullptr && scale_ == 1 && window_surface->pixels != nullptr &&
         window_surface->format->format == FORMATS[format_].layout &&
         window_surface->w == surface_width_ && window_surface->h == surface_height_ &&
         window_surface->pitch == static_cast<int>(pitch_) && !SDL_MUSTLOCK(window_surface);
}

std::uint32_t SdlPlatform::get_surface_desc(SurfaceDesc& desc) {
  if (!offscreen_made_) return RESULT_FAIL;
  const FormatInfo& f = FORMATS[format_];
  desc.pitch = pitch_;
  desc.rgb = true;
  desc.bit_count = f.bit_count;
  desc.red_mask = f.red;
  desc.green_mask = f.green;
  desc.blue_mask = f.blue;
  return RESULT_OK;
}

std::uint32_t SdlPlatform::restore_primary() {
  if (!display_made_) return RESULT_FAIL;
  if (!device_lost_) return RESULT_OK;
  // The window's surface went away: make the display and the frame again.
  const bool had_frame = offscreen_made_;
  release_display();
  device_lost_ = false;
  if (!create_display()) return RESULT_FAIL;
  if (had_frame && create_offscreen_surface(surface_width_, surface_height_) != RESULT_OK) {
    return RESULT_FAIL;
  }
  return RESULT_OK;
}

void SdlPlatform::wait_vertical_blank() {
  const Uint64 now = SDL_GetPerformanceCounter();
  const Uint64 frequency = SDL_GetPerformanceFrequency();
  if (!grid_started_) {
    grid_origin_ = now;
    grid_started_ = true;
  }
  // The first vblank strictly later than now.
  const Uint64 k = (now - grid_origin_) * refresh_ / frequency + 1;
  const Uint64 target = grid_origin_ + k * frequency / refresh_;
  if (target > now) sleep_ticks(target - now);
}

std::uint32_t SdlPlatform::blit_to_screen(int, int) {
  // The window is where the program put it; the frame fills it. Only what
  // the frame drew goes up (nothing, when it drew nothing).
  if (!display_made_ || !offscreen_made_ || locked_) return RESULT_FAIL;
  if (direct_ != nullptr && SDL_GetWindowSurface(window_) != direct_) {
    direct_ = nullptr;
    device_lost_ = true;
  }
  if (device_lost_ || offscreen_lost_) return RESULT_SURFACE_LOST;
  if (!presenter_.present(window_, frame_view(), scale_)) return RESULT_FAIL;
  have_frame_ = true;
  return RESULT_OK;
}

void SdlPlatform::repaint() {
  if (!display_made_ || !offscreen_made_ || !have_frame_ || locked_ || device_lost_) return;
  presenter_.invalidate();
  presenter_.present(window_, frame_view(), scale_);
}

}  // namespace murel::sdl
