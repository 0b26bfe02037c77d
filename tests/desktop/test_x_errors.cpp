// A message sent to a window already destroyed fails with BadWindow. SDL
// sends such messages to wake its event wait, over a connection of its
// own, and a loaded server may take the destruction of a popup menu or a
// box first: Xlib's default handler would then end the program. The
// backend's handler lets exactly that error pass and hands every other one
// to the handler there was.
#include <gtest/gtest.h>

// After GoogleTest: Xlib defines None and other plain words as macros.
#include <X11/Xlib.h>
#include <X11/Xproto.h>

#include "desktop_harness.h"
#include "platform/sdl/display_loss.h"

namespace murel {
namespace {

int earlier_calls = 0;
unsigned char earlier_request = 0;

int earlier_handler(Display*, XErrorEvent* error) {
  ++earlier_calls;
  earlier_request = error->request_code;
  return 0;
}

TEST(XErrors, AMessageToAClosedWindowPassesAndOtherErrorsGoOn) {
  murel_desktop::Sandbox box;
  murel_desktop::XServer x(box, 320, 240, 24);
  if (!x.ok()) GTEST_SKIP() << "Xvfb cannot run here: " << x.why();
  XSetErrorHandler(earlier_handler);
  sdl::forgive_messages_to_closed_windows();
  Display* d = XOpenDisplay(x.display().c_str());
  ASSERT_NE(d, nullptr);
  const Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 10, 10, 0, 0, 0);
  XDestroyWindow(d, w);

  XEvent wake{};
  wake.xclient.type = ClientMessage;
  wake.xclient.window = w;
  wake.xclient.format = 32;
  wake.xclient.message_type = XInternAtom(d, "MUREL_WAKE", False);
  XSendEvent(d, w, False, NoEventMask, &wake);
  XSync(d, False);
  EXPECT_EQ(earlier_calls, 0) << "the message's BadWindow went on";

  XMapWindow(d, w);
  XSync(d, False);
  EXPECT_EQ(earlier_calls, 1) << "another error was swallowed";
  EXPECT_EQ(earlier_request, X_MapWindow);
  XCloseDisplay(d);
}

}  // namespace
}  // namespace murel
