// The SDL backend's desktop photograph: the X11 root window where the
// server can read it, else a plain picture the program never shows.

#include <cstdio>
#include <cstring>

#include "platform/sdl/sdl_backend.h"

namespace murel::sdl {

// ---- Desktop capture ------------------------------------------------------

void SdlPlatform::explain_once(const std::string& why) {
  if (explained_) return;
  explained_ = true;
  std::fprintf(stderr, "murel: cannot photograph the desktop: %s; the background is plain\n",
               why.c_str());
}

bool SdlPlatform::capture_open(int& width, int& height, int& bits) {
  bits = FORMATS[format_].raw_bits;
  std::string why;
  picture_ = x11_->open(why);
  if (picture_) {
    x11_->size(width, height);
    if (x11_->is_xwayland()) {
      // XWayland sees only the windows of X11 programs; the desktop itself
      // comes back black, or not at all.
      std::vector<std::uint8_t> probe(static_cast<std::size_t>(width) * height * bits / 8);
      bool black = false;
      if (!x11_->read(bits, probe.data(), black, why) || black) {
        picture_ = false;
        why = "the X server is XWayland, which cannot see the Wayland desktop";
      }
    }
  }
  if (!picture_) {
    SDL_Rect bounds{0, 0, 0, 0};
    if (SDL_GetDisplayBounds(0, &bounds) != 0 || bounds.w <= 0 || bounds.h <= 0) {
      bounds = {0, 0, 640, 480};
    }
    width = bounds.w;
    height = bounds.h;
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
  if (!picture_) {
    std::memset(pixels, 0, size);
    return;
  }
  bool black = false;
  std::string why;
  if (!x11_->read(capture_bits_, pixels, black, why)) {
    std::memset(pixels, 0, size);
    explain_once(why);
  }
}

}  // namespace murel::sdl
