// The desktop photograph through the desktop portal's Screenshot call
// (org.freedesktop.portal.Screenshot, non-interactive) on the D-Bus
// session bus: what a Wayland session offers in place of reading the X
// server's screen. GIO stays inside portal.cpp.
#pragma once

#include <functional>
#include <string>

#include "image/image.h"

namespace murel::sdl {

struct PortalLimits {
  int call_ms = 5000;  // the reply to the call itself
  // The Response: the first request of a session may wait for the player
  // to answer a permission dialog.
  int response_ms = 120000;
};

// Takes the photograph: true with the picture in `out` (in the portal's
// pixels, which are the screen's physical ones); false with the reason in
// `why`, words that finish "cannot photograph the desktop: ...". The file
// the portal wrote for the request is removed once it has been read as a
// picture; a file that is none is left alone. `give_up` is
// asked at least ten times a second while waiting; true ends the wait.
bool portal_screenshot(RgbImage& out, std::string& why, const std::function<bool()>& give_up,
                       const PortalLimits& limits = {});

}  // namespace murel::sdl
