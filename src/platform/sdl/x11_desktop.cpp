/*
 * Talks to the X server over two connections. X11Desktop opens one of its own with open() and uses
 * it to read the root window's pixels, force repaints and find the pointer; the free functions
 * that need a connection borrow SDL's, looked up from the SDL window at each call. A screen read
 * tries a shared segment first and XGetImage after that, and both ways end in to_raw_layout(),
 * which maps pixels through three Channel tables. The temporary error handler records into
 * file-level state, so two threads must not read at once.
 */
#include "platform/sdl/x11_desktop.h"

#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <bit>
#include <vector>

namespace murel::sdl {

namespace {

// Xlib reports a failed request through a process-wide handler; the
// requests below that may fail run between trap() and untrap().
bool x_error = false;
int (*previous_handler)(Display*, XErrorEvent*) = nullptr;

// Returning at all is what matters: Xlib's default handler ends the process on a failed request.
// The value returned is ignored.
int note_error(Display*, XErrorEvent*) {
  x_error = true;
  return 0;
}

void trap() {
  x_error = false;
  previous_handler = XSetErrorHandler(note_error);
}

bool untrap(Display* display) {
  // Requests are buffered and errors come back later, so the old handler may return only once the
  // server has dealt with everything sent.
  XSync(display, False);
  XSetErrorHandler(previous_handler);
  return !x_error;
}

// One colour channel of the screen's pixels, rescaled to the raw layout's
// width through a table, so the conversion does no arithmetic per channel.
class Channel {
 public:
  // Expects the mask's bits to be contiguous. Mask 0xF800 gives shift 11, 5 bits and 32 table
  // entries; an empty mask gives a single entry, so that channel reads as 0.
  Channel(unsigned long mask, int out_bits) {
    const auto m = static_cast<std::uint32_t>(mask);
    shift_ = m == 0 ? 0 : std::countr_zero(m);
    const int bits = std::min(std::popcount(m), 16);
    mask_ = (1u << bits) - 1;
    table_.resize(std::size_t{1} << bits);
    for (std::uint32_t v = 0; v <= mask_; ++v) table_[v] = rescale(v, bits, out_bits);
  }
  std::uint32_t operator()(std::uint32_t pixel) const { return table_[(pixel >> shift_) & mask_]; }

 private:
  // Narrower: the top bits. Wider: the bits repeated, so full stays full.
  static std::uint32_t rescale(std::uint32_t v, int from, int to) {
    // With no bits to add, the loop below would never end.
    if (from == 0) return 0;
    if (from >= to) return v >> (from - to);
    std::uint32_t out = 0;
    int filled = 0;
    // From 5 bits to 8, 10000 is laid down twice as 1000010000 and cut by 2 to 10000100, so 16
    // becomes 132 and 31 becomes 255.
    while (filled < to) {
      out = out << from | v;
      filled += from;
    }
    return out >> (filled - to);
  }

  int shift_ = 0;
  std::uint32_t mask_ = 0;
  std::vector<std::uint32_t> table_;
};

std::uint32_t read_pixel(const unsigned char* p, int bytes, bool msb_first) {
  std::uint32_t v = 0;
  for (int i = 0; i < bytes; ++i) {
    // i counts from the least significant byte, which lies last in memory when the order is MSB
    // first.
    v |= static_cast<std::uint32_t>(p[msb_first ? bytes - 1 - i : i]) << (8 * i);
  }
  return v;
}

// The image in the raw layout: rows turned bottom-up, padding dropped.
bool to_raw_layout(const XImage& image, int bits, std::uint8_t* out, bool& black) {
  const int in_bytes = image.bits_per_pixel / 8;
  // Only pixels of 2, 3 or 4 whole bytes are understood; for others out and black stay untouched.
  // The caller's out must hold width x height x bits / 8 bytes.
  if (in_bytes < 2 || in_bytes > 4 || image.bits_per_pixel % 8 != 0) return false;
  const int channel_bits = bits == 16 ? 5 : 8;
  const Channel red(image.red_mask, channel_bits);
  const Channel green(image.green_mask, channel_bits);
  const Channel blue(image.blue_mask, channel_bits);
  const bool msb_first = image.byte_order == MSBFirst;
  const int out_bytes = bits / 8;
  const std::size_t out_row = static_cast<std::size_t>(image.width) * out_bytes;
  std::uint32_t any = 0;
  for (int y = 0; y < image.height; ++y) {
    const auto* in = reinterpret_cast<const unsigned char*>(image.data) +
                     static_cast<std::size_t>(y) * image.bytes_per_line;
    std::uint8_t* o = out + static_cast<std::size_t>(image.height - 1 - y) * out_row;
    for (int x = 0; x < image.width; ++x, in += in_bytes, o += out_bytes) {
      const std::uint32_t p = read_pixel(in, in_bytes, msb_first);
      const std::uint32_t r = red(p), g = green(p), b = blue(p);
      // Tested after rescaling, so a colour too dark for the target counts as black: an 8-bit 7
      // becomes 0 in 5 bits.
      any |= r | g | b;
      if (bits == 16) {
        const std::uint32_t w = r << 10 | g << 5 | b;
        o[0] = static_cast<std::uint8_t>(w);
        o[1] = static_cast<std::uint8_t>(w >> 8);
      } else {
        o[0] = static_cast<std::uint8_t>(b);
        o[1] = static_cast<std::uint8_t>(g);
        o[2] = static_cast<std::uint8_t>(r);
        if (bits == 32) o[3] = 0;
      }
    }
  }
  black = any == 0;
  return true;
}

}  // namespace

// The display is null until open() succeeds. shm starts as the server's answer and is turned off
// for good by the first shared read that fails.
struct X11Desktop::State {
  Display* display = nullptr;
  int screen = 0;
  bool shm = false;
  bool xwayland = false;
};

X11Desktop::X11Desktop() : state_(std::make_unique<State>()) {}

X11Desktop::~X11Desktop() {
  if (state_->display != nullptr) XCloseDisplay(state_->display);
}

bool X11Desktop::open(std::string& why) {
  if (state_->display != nullptr) return true;
  const char* name = SDL_getenv("DISPLAY");
  if (name == nullptr || *name == 0) {
    why = "no X11 display (DISPLAY is not set)";
    return false;
  }
  state_->display = XOpenDisplay(name);
  if (state_->display == nullptr) {
    why = std::string("cannot connect to the X11 display ") + name;
    return false;
  }
  state_->screen = DefaultScreen(state_->display);
  int opcode = 0, event = 0, error = 0;
  // Not every XWayland names itself with an extension; an X server in a
  // Wayland session is one.
  const char* wayland = SDL_getenv("WAYLAND_DISPLAY");
  state_->xwayland = XQueryExtension(state_->display, "XWAYLAND", &opcode, &event, &error) ||
                     (wayland != nullptr && *wayland != 0);
  state_->shm = XShmQueryExtension(state_->display);
  return true;
}

bool X11Desktop::is_open() const { return state_->display != nullptr; }

bool X11Desktop::is_xwayland() const { return state_->xwayland; }

// Needs an open connection, since the macros read straight from the Display record; read() and
// refresh_all_windows() test for null before calling.
void X11Desktop::size(int& width, int& height) const {
  width = DisplayWidth(state_->display, state_->screen);
  height = DisplayHeight(state_->display, state_->screen);
}

bool X11Desktop::read(int bits, std::uint8_t* out, bool& black, std::string& why) {
  Display* const d = state_->display;
  if (d == nullptr) {
    why = "no X11 display";
    return false;
  }
  const Window root = RootWindow(d, state_->screen);
  int width = 0, height = 0;
  size(width, height);

  // Shared memory spares the copy through the socket (about ten times
  // faster on a large screen); a server that cannot attach our segment,
  // such as a remote one, is asked the plain way.
  if (state_->shm) {
    XShmSegmentInfo info{};
    XImage* image = XShmCreateImage(
        d, DefaultVisual(d, state_->screen), static_cast<unsigned>(DefaultDepth(d, state_->screen)),
        ZPixmap, nullptr, &info, static_cast<unsigned>(width), static_cast<unsigned>(height));
    if (image != nullptr) {
      info.shmid = shmget(IPC_PRIVATE, static_cast<std::size_t>(image->bytes_per_line) * height,
                          IPC_CREAT | 0600);
      // shmat() reports failure as -1, not null; a failed shmget() is given the same value, so one
      // test covers both.
      void* memory = info.shmid < 0 ? reinterpret_cast<void*>(-1) : shmat(info.shmid, nullptr, 0);
      bool done = false;
      if (memory != reinterpret_cast<void*>(-1)) {
        info.shmaddr = image->data = static_cast<char*>(memory);
        info.readOnly = False;
        trap();
        const bool attached = XShmAttach(d, &info) && untrap(d);
        // Marked for removal now, so the segment goes with the last detach
        // whatever happens next.
        shmctl(info.shmid, IPC_RMID, nullptr);
        if (attached) {
          trap();
          const bool got = XShmGetImage(d, root, image, 0, 0, AllPlanes) && untrap(d);
          done = got && to_raw_layout(*image, bits, out, black);
          // Comes after the conversion, which reads the pixels from the segment. XSync waits until
          // the server has handled the detach before our own mapping goes.
          XShmDetach(d, &info);
          XSync(d, False);
        }
        shmdt(memory);
      } else if (info.shmid >= 0) {
        // The segment exists but could not be mapped; a System V segment would outlive the process
        // if not removed.
        shmctl(info.shmid, IPC_RMID, nullptr);
      }
      image->data = nullptr;
      XDestroyImage(image);
      if (done) return true;
    }
    // Reached after any failure above, even one of pixel layout; this call goes on to the plain
    // way and later ones start there.
    state_->shm = false;
  }

  trap();
  XImage* image = XGetImage(d, root, 0, 0, static_cast<unsigned>(width),
                            static_cast<unsigned>(height), AllPlanes, ZPixmap);
  const bool ok = untrap(d) && image != nullptr;
  const bool converted = ok && to_raw_layout(*image, bits, out, black);
  if (image != nullptr) XDestroyImage(image);
  if (!ok) why = "the X server refused to read the screen";
  if (ok && !converted) why = "the screen's pixel layout is not one we can read";
  return converted;
}

void X11Desktop::refresh_all_windows() {
  Display* const d = state_->display;
  if (d == nullptr) return;
  // Mapping and unmapping a window over the whole screen that paints
  // nothing makes the server send every window under it an expose event.
  XSetWindowAttributes attributes{};
  // Override-redirect keeps the window manager from framing or holding back the window. No
  // background leaves the pixels alone, and with save-under off the server is not asked to keep
  // what lies beneath, which would spare the exposes.
  attributes.override_redirect = True;
  attributes.background_pixmap = None;
  attributes.backing_store = NotUseful;
  attributes.save_under = False;
  int width = 0, height = 0;
  size(width, height);
  const Window cover =
      XCreateWindow(d, RootWindow(d, state_->screen), 0, 0, static_cast<unsigned>(width),
                    static_cast<unsigned>(height), 0, CopyFromParent, InputOutput, CopyFromParent,
                    CWOverrideRedirect | CWBackPixmap | CWBackingStore | CWSaveUnder, &attributes);
  XMapWindow(d, cover);
  // Destroying a mapped window unmaps it first. Nothing here awaits a reply, so without the flush
  // the requests could sit in Xlib's buffer.
  XDestroyWindow(d, cover);
  XFlush(d);
}

bool X11Desktop::pointer(int& x, int& y) const {
  Display* const d = state_->display;
  if (d == nullptr) return false;
  Window root = 0, child = 0;
  int wx = 0, wy = 0;
  unsigned mask = 0;
  return XQueryPointer(d, RootWindow(d, state_->screen), &root, &child, &x, &y, &wx, &wy, &mask);
}

namespace {

// The display handed out is SDL's own connection, which callers must not close. The version has to
// be filled in before the query, because SDL checks it.
bool x11_window(SDL_Window* window, Display*& display, Window& xwindow) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (window == nullptr || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) {
    return false;
  }
  display = info.info.x11.display;
  xwindow = info.info.x11.window;
  return true;
}

}  // namespace

bool button_position(const SDL_Event& e, SDL_Window* window, int& x, int& y) {
  if (e.type != SDL_SYSWMEVENT || e.syswm.msg == nullptr ||
      e.syswm.msg->subsystem != SDL_SYSWM_X11) {
    return false;
  }
  const XEvent& event = e.syswm.msg->msg.x11.event;
  if (event.type != ButtonPress && event.type != ButtonRelease) return false;
  // Asked afresh each time: SDL may replace the X11 window behind an SDL
  // window, as when it gives the window a GL context.
  Display* d = nullptr;
  Window w = 0;
  if (!x11_window(window, d, w) || event.xbutton.window != w) return false;
  x = event.xbutton.x_root;
  y = event.xbutton.y_root;
  return true;
}

bool may_have_moved(const SDL_Event& e) {
  if (e.type != SDL_SYSWMEVENT || e.syswm.msg == nullptr ||
      e.syswm.msg->subsystem != SDL_SYSWM_X11) {
    return false;
  }
  // The event's window is not compared, so a notice for any window answers true; window_origin()
  // tells where a given one lies.
  switch (e.syswm.msg->msg.x11.event.type) {
    case ConfigureNotify:
    case ReparentNotify:
    case MapNotify:
    case GravityNotify: return true;
    default: return false;
  }
}

bool window_origin(SDL_Window* window, int& x, int& y) {
  Display* d = nullptr;
  Window w = 0;
  if (!x11_window(window, d, w)) return false;
  XWindowAttributes attributes{};
  if (!XGetWindowAttributes(d, w, &attributes)) return false;
  Window child = 0;
  // The attributes' own x and y are relative to the parent, which may be the window manager's
  // frame; translating (0, 0) to the root takes in every parent between.
  return XTranslateCoordinates(d, w, attributes.root, 0, 0, &x, &y, &child);
}

bool hand_move_to_window_manager(SDL_Window* window, int x, int y) {
  Display* d = nullptr;
  Window w = 0;
  if (!x11_window(window, d, w)) return false;
  constexpr long MOVERESIZE_MOVE = 8, BUTTON_LEFT = 1, SOURCE_APPLICATION = 1;
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = w;
  event.xclient.message_type = XInternAtom(d, "_NET_WM_MOVERESIZE", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = x;
  event.xclient.data.l[1] = y;
  event.xclient.data.l[2] = MOVERESIZE_MOVE;
  event.xclient.data.l[3] = BUTTON_LEFT;
  event.xclient.data.l[4] = SOURCE_APPLICATION;
  // The window manager takes the pointer; the press's own grab must go.
  XUngrabPointer(d, CurrentTime);
  // Window managers listen on the root window with these masks. True below means the request was
  // sent, not that it was followed.
  XSendEvent(d, DefaultRootWindow(d), False, SubstructureRedirectMask | SubstructureNotifyMask,
             &event);
  XFlush(d);
  return true;
}

bool grab_input(SDL_Window* window) {
  Display* d = nullptr;
  Window w = 0;
  if (!x11_window(window, d, w)) return false;
  // A window manager may hold a grab for a moment after the click that
  // opened the menu; a few tries outlast it.
  int pointer = GrabNotViewable;
  for (int attempt = 0; attempt < 20 && pointer != GrabSuccess; ++attempt) {
    if (attempt > 0) SDL_Delay(5);
    pointer = XGrabPointer(d, w, True, ButtonPressMask | ButtonReleaseMask | PointerMotionMask,
                           GrabModeAsync, GrabModeAsync, None, None, CurrentTime);
  }
  XGrabKeyboard(d, w, True, GrabModeAsync, GrabModeAsync, CurrentTime);
  XFlush(d);
  return pointer == GrabSuccess;
}

// Releasing a grab that is not held does nothing, so this may also follow a failed grab_input().
// The flush gives other programs their input back without delay.
void ungrab_input(SDL_Window* window) {
  Display* d = nullptr;
  Window w = 0;
  if (!x11_window(window, d, w)) return;
  XUngrabPointer(d, CurrentTime);
  XUngrabKeyboard(d, CurrentTime);
  XFlush(d);
}

}  // namespace murel::sdl
