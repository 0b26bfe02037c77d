// The SDL backend's desktop photograph, from the first source that gives
// one: the X11 root window where the server can read it, else the desktop
// portal (Wayland sessions, whose XWayland cannot see the desktop), else a
// plain picture the program never shows. The photograph comes in the
// screen's physical pixels and goes to the program in its own: the window
// system's coordinates divided by the window's scale.

#include <cstdio>
#include <cstring>

#include "platform/sdl/photo.h"
#include "platform/sdl/portal.h"
#include "platform/sdl/sdl_backend.h"
#include "platform/stop_request.h"

namespace murel::sdl {

namespace {

// Before a recapture the program hides its window; a compositor shows the
// change on its next frame, and the portal photographs what is shown.
constexpr Uint32 HIDE_SETTLE_MS = 500;

// The program's end was asked for while we wait: a signal, or a quit event
// SDL made of one. The event stays queued for the frame loop.
bool quit_pending() {
  if (stop_requested()) return true;
  SDL_PumpEvents();
  SDL_Event e;
  return SDL_PeepEvents(&e, 1, SDL_PEEKEVENT, SDL_QUIT, SDL_QUIT) == 1;
}

}  // namespace

void SdlPlatform::explain_once(const std::string& why) {
  if (explained_) return;
  explained_ = true;
  std::fprintf(stderr, "murel: cannot photograph the desktop: %s; the background is plain\n",
               why.c_str());
}

void SdlPlatform::screen_size(int& width, int& height) {
  if (x11_->is_open()) {
    x11_->size(width, height);
    return;
  }
  SDL_Rect bounds{0, 0, 0, 0};
  if (SDL_GetDisplayBounds(0, &bounds) != 0 || bounds.w <= 0 || bounds.h <= 0) {
    bounds = {0, 0, 640, 480};
  }
  width = bounds.w;
  height = bounds.h;
}

bool SdlPlatform::capture_open(int& width, int& height, int& bits) {
  bits = FORMATS[format_].raw_bits;
  photo_ = RgbImage{};
  std::string why;
  source_ = x11_->open(why) ? Source::x11 : Source::none;
  int screen_w = 0, screen_h = 0;
  screen_size(screen_w, screen_h);
  if (source_ == Source::x11 && x11_->is_xwayland()) {
    // XWayland sees only the windows of X11 programs; the desktop itself
    // comes back black, or not at all.
    std::vector<std::uint8_t> probe(static_cast<std::size_t>(screen_w) * screen_h * 4);
    bool black = false;
    if (!x11_->read(32, probe.data(), black, why) || black) {
      source_ = Source::none;
      why = "the X server is XWayland, which cannot see the Wayland desktop";
    }
  }
  if (source_ == Source::none) {
    if (window_ != nullptr) {
      SDL_PumpEvents();
      SDL_Delay(HIDE_SETTLE_MS);
    }
    std::string portal_why;
    if (portal_screenshot(photo_, portal_why, quit_pending)) {
      source_ = Source::portal;
    } else {
      why += (why.empty() ? "" : ", and ") + portal_why;
    }
  }
  // What the program sees is the screen in its own pixels.
  width = std::max(1, screen_w / scale_);
  height = std::max(1, screen_h / scale_);
  if (source_ == Source::none) {
    explain_once(why);
    // The program keeps a picture whose depth is not the display's but
    // never shows one: it paints its plain background colour instead.
    bits = bits == 16 ? 32 : 16;
  }
  capture_width_ = width;
  capture_height_ = height;
  capture_bits_ = bits;
  return true;
}

void SdlPlatform::capture_read(std::uint8_t* pixels) {
  const std::size_t size =
      static_cast<std::size_t>(capture_width_) * capture_height_ * capture_bits_ / 8;
  switch (source_) {
    case Source::none: std::memset(pixels, 0, size); return;
    case Source::portal:
      // The portal's picture is in physical pixels, whatever the window
      // system's coordinates are (an XWayland screen scaled by the
      // compositor is smaller than the picture).
      write_capture_layout(resize_box(photo_, capture_width_, capture_height_), capture_bits_,
                           pixels);
      photo_ = RgbImage{};
      return;
    case Source::x11: break;
  }
  bool black = false;
  std::string why;
  // An X server that would not be read after all: the portal may still
  // see the desktop; else the picture stays black.
  auto read_failed = [&] {
    RgbImage photo;
    std::string portal_why;
    if (portal_screenshot(photo, portal_why, quit_pending)) {
      write_capture_layout(resize_box(photo, capture_width_, capture_height_), capture_bits_,
                           pixels);
      return;
    }
    std::memset(pixels, 0, size);
    explain_once(why + ", and " + portal_why);
  };
  if (scale_ == 1) {
    if (!x11_->read(capture_bits_, pixels, black, why)) read_failed();
    return;
  }
  int screen_w = 0, screen_h = 0;
  x11_->size(screen_w, screen_h);
  std::vector<std::uint8_t> full(static_cast<std::size_t>(screen_w) * screen_h * 4);
  if (!x11_->read(32, full.data(), black, why)) {
    read_failed();
    return;
  }
  write_capture_layout(resize_box(read_capture_layout(full.data(), screen_w, screen_h, 32),
                                  capture_width_, capture_height_),
                       capture_bits_, pixels);
}

}  // namespace murel::sdl
