// The SDL backend's window: one borderless window at a set screen
// position, SDL events turned into the program's messages, the message
// boxes and the popup menu as real windows, and the factory that starts
// SDL for it.

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/sdl/keymap.h"
#include "platform/sdl/message_box.h"
#include "platform/sdl/photo.h"
#include "platform/sdl/popup_menu.h"
#include "platform/sdl/sdl_backend.h"
#include "platform/stop_request.h"

namespace murel {

namespace sdl {

namespace {

// The program's format closest to what the screen holds.
int format_of_screen(Uint32 f) {
  switch (f) {
    case SDL_PIXELFORMAT_RGB555:
    case SDL_PIXELFORMAT_ARGB1555: return 0;
    case SDL_PIXELFORMAT_RGB565: return 1;
    case SDL_PIXELFORMAT_RGB24:
    case SDL_PIXELFORMAT_BGR24: return 2;
    default: return 3;
  }
}

std::uint32_t position_word(int x, int y) {
  return (static_cast<std::uint32_t>(x) & 0xFFFF) | (static_cast<std::uint32_t>(y) & 0xFFFF) << 16;
}

std::uint32_t button_word(Uint32 sdl_state) {
  return ((sdl_state & SDL_BUTTON_LMASK) ? MK_LBUTTON : 0) |
         ((sdl_state & SDL_BUTTON_RMASK) ? MK_RBUTTON : 0);
}

}  // namespace

SdlPlatform::SdlPlatform(const BackendOptions& cmd, int format)
    : ReplayFolderPlatform(SettingsStore::folder_for(cmd.config_dir)),
      format_(format),
      store_(SettingsStore::folder_for(cmd.config_dir)) {
  arrow_ = SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_ARROW);
  move_ = SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_SIZEALL);
  x11_pointer_ = std::strcmp(SDL_GetCurrentVideoDriver(), "x11") == 0;
  // The screen as the window system counts it: on XWayland the compositor
  // has already scaled it for a HiDPI output, and nothing is counted twice.
  SDL_Rect bounds{0, 0, 0, 0};
  if (SDL_GetDisplayBounds(0, &bounds) != 0) bounds = {0, 0, 640, 480};
  scale_ = cmd.scale > 0 ? cmd.scale : automatic_scale(bounds.w, bounds.h);
  sound_ = std::make_unique<SoundPlayer>();
  sound_->open();
  joystick_ = std::make_unique<JoystickService>();
}

SdlPlatform::~SdlPlatform() {
  destroy_window();
  if (arrow_ != nullptr) SDL_FreeCursor(arrow_);
  if (move_ != nullptr) SDL_FreeCursor(move_);
  sound_.reset();
  joystick_.reset();
  x11_.reset();
  SDL_Quit();
}

// ---- Window ---------------------------------------------------------------

bool SdlPlatform::create_window(int x, int y, int width, int height) {
  if (window_ != nullptr) return false;
  window_ = SDL_CreateWindow("murel", x * scale_, y * scale_, width * scale_, height * scale_,
                             SDL_WINDOW_BORDERLESS | SDL_WINDOW_HIDDEN);
  if (window_ == nullptr) return false;
  window_id_ = SDL_GetWindowID(window_);
  // The raw X11 events carry where each button went down or up.
  if (x11_pointer_) SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
  requested_pos_ = {x, y};
  window_width_ = width * scale_;
  window_height_ = height * scale_;
  if (const Resource* icon = find_embedded_resource(RESOURCE_ICON)) {
    // 64 x 64 RGBA, the bytes R, G, B, A in memory.
    SDL_Surface* picture = SDL_CreateRGBSurfaceWithFormatFrom(
        const_cast<std::uint8_t*>(icon->data), 64, 64, 32, 64 * 4, SDL_PIXELFORMAT_RGBA32);
    if (picture != nullptr) {
      SDL_SetWindowIcon(window_, picture);
      SDL_FreeSurface(picture);
    }
  }
  return true;
}

void SdlPlatform::show_window(bool show) {
  if (window_ == nullptr) return;
  if (!show) {
    refocus_on_show_ = active_;
    SDL_HideWindow(window_);
    return;
  }
  SDL_ShowWindow(window_);
  if (!shown_once_) {
    // Shown the first time, the window is the active one, as the program
    // expects; the focus events that follow only confirm it.
    shown_once_ = true;
    set_active(true);
  } else if (refocus_on_show_) {
    SDL_RaiseWindow(window_);
    SDL_SetWindowInputFocus(window_);
  }
  repaint();
}

void SdlPlatform::destroy_window() {
  release_display();
  origin_.reset();
  if (window_ != nullptr) SDL_DestroyWindow(window_);
  window_ = nullptr;
  SDL_EventState(SDL_SYSWMEVENT, SDL_DISABLE);
}

void SdlPlatform::move_window(int x, int y) {
  requested_pos_ = {x, y};
  if (window_ == nullptr) return;
  const Point to{x * scale_, y * scale_};
  // The window system reports every move back, ours too; those already
  // known are not news to the program.
  moving_.push_back(to);
  if (moving_.size() > 32) moving_.pop_front();
  SDL_SetWindowPosition(window_, to.x, to.y);
  // SDL waits a moment for the move to happen. A compositor that refuses
  // moves leaves the window where it was: the program must hear where it
  // really is, or it paints the background of a place the window is not.
  // A move merely slow to come is reported again when it comes.
  Point real;
  origin_.reset();
  if (x11_pointer_ && window_origin(window_, real.x, real.y)) origin_ = real;
  if (origin_ && (real.x != to.x || real.y != to.y)) {
    moving_.clear();
    const int lx = floor_div(real.x, scale_), ly = floor_div(real.y, scale_);
    requested_pos_ = {lx, ly};
    post_message({WM_MOVE, 0, position_word(lx, ly)});
    // The player is dragging: let the window manager carry the window on,
    // and report where it ends through its moved events.
    if ((buttons_ & MK_LBUTTON) && !handed_over_ && x11_->is_xwayland() &&
        hand_move_to_window_manager(window_, last_pointer_.x, last_pointer_.y)) {
      handed_over_ = true;
    }
  }
}

Point SdlPlatform::client_to_screen(Point p) {
  const Point at = window_position();
  return {p.x + floor_div(at.x, scale_), p.y + floor_div(at.y, scale_)};
}

void SdlPlatform::window_moved(int x, int y) {
  for (auto i = moving_.begin(); i != moving_.end(); ++i) {
    if (i->x == x && i->y == y) {
      // One of ours, and every earlier one is past.
      moving_.erase(moving_.begin(), i + 1);
      return;
    }
  }
  // Moved from outside: by the window manager, a compositor placing the
  // window where it likes, or the player.
  const int lx = floor_div(x, scale_), ly = floor_div(y, scale_);
  requested_pos_ = {lx, ly};
  post_message({WM_MOVE, 0, position_word(lx, ly)});
}

Point SdlPlatform::window_position() const {
  if (window_ == nullptr) return {requested_pos_.x * scale_, requested_pos_.y * scale_};
  if (origin_) return *origin_;
  Point at;
  if (x11_pointer_ && window_origin(window_, at.x, at.y)) {
    // Two round trips to the X server: kept until an event or a move of
    // ours says the window may be elsewhere.
    origin_ = at;
    return at;
  }
  SDL_GetWindowPosition(window_, &at.x, &at.y);
  return at;
}

void SdlPlatform::set_active(bool active) {
  if (active == active_) return;
  active_ = active;
  post_message({WM_ACTIVATE, active ? 1u : 0u, 0});
}

// ---- Messages -------------------------------------------------------------

bool SdlPlatform::next_message(Message& m) {
  if (quit_pending_) {
    quit_pending_ = false;
    m = {WM_QUIT, 0, 0};
    return true;
  }
  if (stop_requested() && !stop_posted_) {
    // A signal asked the program to end: as a close request, once.
    stop_posted_ = true;
    post_message({WM_CLOSE, 0, 0});
  }
  for (;;) {
    if (!queue_.empty()) {
      m = queue_.front();
      queue_.pop_front();
      return true;
    }
    SDL_Event e;
    if (SDL_PollEvent(&e) == 0) return false;
    translate(e);
  }
}

void SdlPlatform::idle() {
  // Nothing runs while the window is inactive: sleep until the next event,
  // or until the joystick's next position message is due.
  // A stop request is looked at ten times a second.
  constexpr int STOP_POLL_MS = 100;
  const int wait = joystick_->wait_ms(SDL_GetTicks());
  SDL_Event e;
  if (SDL_WaitEventTimeout(&e, wait < 0 ? STOP_POLL_MS : std::min(wait, STOP_POLL_MS)) != 0) {
    translate(e);
  }
}

void SdlPlatform::translate(const SDL_Event& e) {
  switch (e.type) {
    case SDL_QUIT: post_message({WM_CLOSE, 0, 0}); break;
    case SDL_WINDOWEVENT:
      if (e.window.windowID != window_id_) break;
      origin_.reset();
      switch (e.window.event) {
        case SDL_WINDOWEVENT_FOCUS_GAINED: set_active(true); break;
        case SDL_WINDOWEVENT_FOCUS_LOST: set_active(false); break;
        case SDL_WINDOWEVENT_EXPOSED: repaint(); break;
        case SDL_WINDOWEVENT_CLOSE: post_message({WM_CLOSE, 0, 0}); break;
        case SDL_WINDOWEVENT_MOVED:
          presenter_.invalidate();
          window_moved(e.window.data1, e.window.data2);
          break;
        // The window's surface may be new, or the server may have lost
        // what it showed: all of the frame goes up again.
        case SDL_WINDOWEVENT_SIZE_CHANGED:
          // SDL makes the window's surface anew, without the frame drawn
          // in the old one.
          if (direct_ != nullptr) {
            direct_ = nullptr;
            device_lost_ = true;
          }
          presenter_.invalidate();
          break;
        case SDL_WINDOWEVENT_SHOWN:
        case SDL_WINDOWEVENT_RESTORED: presenter_.invalidate(); break;
        default: break;
      }
      break;
    case SDL_KEYDOWN:
    case SDL_KEYUP: translate_key(e.key); break;
    case SDL_MOUSEMOTION: translate_motion(e.motion); break;
    case SDL_SYSWMEVENT: {
      if (may_have_moved(e)) origin_.reset();
      Point at;
      if (sdl::button_position(e, window_, at.x, at.y)) button_screen_ = at;
      break;
    }
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: translate_button(e.button); break;
    case SDL_RENDER_TARGETS_RESET: offscreen_lost_ = true; break;
    case SDL_RENDER_DEVICE_RESET: device_lost_ = true; break;
    default: break;
  }
}

void SdlPlatform::translate_key(const SDL_KeyboardEvent& k) {
  if (k.windowID != 0 && k.windowID != window_id_) return;
  const SDL_Scancode sc = k.keysym.scancode;
  if (swallowed_.contains(sc)) {
    if (k.type == SDL_KEYUP) {
      swallowed_.erase(sc);
      return;
    }
    if (k.repeat) return;
    swallowed_.erase(sc);  // pressed afresh: its release was missed
  }
  const std::uint32_t vk = sdl::virtual_key(k.keysym);
  // Alt, F10 and keys held with Alt are system keys: they never reach the
  // program as key messages.
  if (vk == 0 || vk == VK_MENU || vk == VK_F10 || (k.keysym.mod & KMOD_ALT) != 0) return;
  if (k.type == SDL_KEYDOWN) {
    post_message({WM_KEYDOWN, vk, k.repeat ? KEY_REPEAT_LPARAM : KEY_DOWN_LPARAM});
  } else {
    post_message({WM_KEYUP, vk, KEY_UP_LPARAM});
  }
}

void SdlPlatform::translate_motion(SDL_MouseMotionEvent motion) {
  if (motion.windowID != window_id_) return;
  // Only where the pointer is now matters; a run of moves is one move.
  SDL_Event next;
  while (SDL_PeepEvents(&next, 1, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) == 1 &&
         next.type == SDL_MOUSEMOTION && next.motion.windowID == window_id_) {
    SDL_PeepEvents(&next, 1, SDL_GETEVENT, SDL_MOUSEMOTION, SDL_MOUSEMOTION);
    motion = next.motion;
  }
  if (!poll_pointer()) post_motion({motion.x, motion.y}, button_word(motion.state));
}

bool SdlPlatform::poll_pointer() {
  Point screen;
  if (!x11_pointer_ || !x11_->pointer(screen.x, screen.y)) return false;
  if (screen.x == last_pointer_.x && screen.y == last_pointer_.y) return true;
  last_pointer_ = screen;
  const Point at = window_position();
  // The buttons as the messages so far have told them: the server's own
  // state may be ahead of the press or release still on its way.
  post_motion({screen.x - at.x, screen.y - at.y}, buttons_);
  return true;
}

void SdlPlatform::post_motion(Point p, std::uint32_t buttons) {
  // The mouse is not captured: moves reach the window only while the
  // pointer is over it.
  if (p.x < 0 || p.y < 0 || p.x >= window_width_ || p.y >= window_height_) return;
  post_message({WM_MOUSEMOVE, buttons, position_word(p.x / scale_, p.y / scale_)});
}

void SdlPlatform::translate_button(const SDL_MouseButtonEvent& b) {
  if (b.windowID != window_id_) return;
  std::uint32_t bit = 0, id = 0;
  const bool down = b.type == SDL_MOUSEBUTTONDOWN;
  if (b.button == SDL_BUTTON_LEFT) {
    bit = MK_LBUTTON;
    id = down ? WM_LBUTTONDOWN : WM_LBUTTONUP;
  } else if (b.button == SDL_BUTTON_RIGHT) {
    bit = MK_RBUTTON;
    id = down ? WM_RBUTTONDOWN : WM_RBUTTONUP;
  } else {
    return;
  }
  // Where the button went down or up; a move there comes first, so that a
  // drag ends exactly where the button let go.
  const Point at = window_position();
  Point p{b.x, b.y};
  if (button_screen_) p = {button_screen_->x - at.x, button_screen_->y - at.y};
  button_screen_.reset();
  p.x = std::clamp(p.x, 0, std::max(window_width_, 1) - 1);
  p.y = std::clamp(p.y, 0, std::max(window_height_, 1) - 1);
  const Point screen{p.x + at.x, p.y + at.y};
  if (screen.x != last_pointer_.x || screen.y != last_pointer_.y) {
    last_pointer_ = screen;
    post_message({WM_MOUSEMOVE, buttons_, position_word(p.x / scale_, p.y / scale_)});
  }
  buttons_ = down ? buttons_ | bit : buttons_ & ~bit;
  if (bit == MK_LBUTTON) handed_over_ = false;
  post_message({id, buttons_, position_word(p.x / scale_, p.y / scale_)});
}

// ---- Dialogs and the popup menu -------------------------------------------

void SdlPlatform::message_box(const std::string& title, const std::string& text, bool error_icon) {
  // SDL's off-screen driver opens windows nobody sees: a box there would
  // wait for ever.
  const char* const driver = SDL_GetCurrentVideoDriver();
  BoxOutcome outcome;
  if (driver != nullptr && std::strcmp(driver, "offscreen") != 0) {
    BoxHost host;
    host.owner =
        window_ != nullptr && (SDL_GetWindowFlags(window_) & SDL_WINDOW_SHOWN) ? window_ : nullptr;
    host.scale = scale_;
    host.repaint_owner = [this] { repaint(); };
    host.close_requested = [this] { post_message({WM_CLOSE, 0, 0}); };
    outcome = run_message_box(title, text, error_icon, host);
  }
  if (!outcome.shown) {
    // No display to show it on.
    std::fprintf(stderr, "murel: %s: %s\n", title.c_str(), text.c_str());
  }
  repaint();
  swallowed_.insert(outcome.keys.begin(), outcome.keys.end());
  buttons_ = button_word(SDL_GetMouseState(nullptr, nullptr));
}

std::uint32_t SdlPlatform::track_popup_menu(const std::vector<MenuItem>& items, Point at) {
  sdl::MenuHost host;
  host.owner = window_;
  host.x11 = x11_pointer_ && x11_->is_open() ? x11_.get() : nullptr;
  host.repaint_owner = [this] { repaint(); };
  host.close_requested = [this] { post_message({WM_CLOSE, 0, 0}); };
  host.scale = scale_;
  const sdl::MenuOutcome outcome = sdl::run_popup_menu(items, {at.x * scale_, at.y * scale_}, host);
  // Whatever follows (a box, a recapture) may keep the loop from the
  // window's expose for a while; show it whole again now.
  repaint();
  swallowed_.insert(outcome.keys.begin(), outcome.keys.end());
  buttons_ = button_word(SDL_GetMouseState(nullptr, nullptr));
  return outcome.id;
}

#if defined(__SANITIZE_ADDRESS__)
// SDL opens D-Bus for the screen saver and input methods and, on purpose,
// never shuts the library down (another user in the process may still need
// it), so libdbus keeps its global allocations to the end.
// GLib's type system and GIO's D-Bus worker, used for the desktop portal,
// keep theirs to the end of the process likewise.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libdbus-1.so\nleak:libglib-2.0.so\nleak:libgobject-2.0.so\nleak:libgio-2.0.so\n";
}
extern "C" const char* __lsan_default_options() { return "print_suppressions=0"; }
#endif

}  // namespace sdl

namespace {

bool set_in_environment(const char* name) {
  const char* const value = std::getenv(name);
  return value != nullptr && *value != '\0';
}

// Whether a Wayland connection could be made at all: the socket is named
// by an absolute WAYLAND_DISPLAY or lies in the runtime folder. Without
// that folder libwayland prints a line of its own on standard error when
// SDL tries it.
bool wayland_possible() {
  const char* const display = std::getenv("WAYLAND_DISPLAY");
  if (display != nullptr && display[0] == '/') return true;
  const char* const runtime = std::getenv("XDG_RUNTIME_DIR");
  struct stat st {};
  return runtime != nullptr && runtime[0] == '/' && ::stat(runtime, &st) == 0 &&
         S_ISDIR(st.st_mode);
}

const char* const NO_DISPLAY =
    "cannot open a window: there is no display to show it on (DISPLAY and "
    "WAYLAND_DISPLAY are not set); murel --headless runs without one";

// SDL's own words for a display that is named but cannot be opened ("x11
// not available") say nothing to a player; this names the variable to
// look at.
std::string unreachable_display() {
  std::vector<std::string> named;
  if (set_in_environment("WAYLAND_DISPLAY")) {
    named.push_back(std::string("the Wayland display WAYLAND_DISPLAY=") +
                    std::getenv("WAYLAND_DISPLAY"));
  }
  if (set_in_environment("DISPLAY")) {
    named.push_back(std::string("the X display DISPLAY=") + std::getenv("DISPLAY"));
  }
  const std::string which = named.size() == 2
                                ? "neither " + named[0] + " nor " + named[1] + " could be opened"
                                : named.at(0) + " could not be opened";
  return "cannot open a window: " + which +
         " (no display server answers there, or it refused the connection); murel --headless "
         "runs without one";
}

}  // namespace

std::unique_ptr<Platform> make_sdl_platform(const BackendOptions& cmd, std::string& error) {
  if (!set_in_environment("SDL_VIDEODRIVER") && !wayland_possible()) {
    // Only X11 is left to try.
    if (!set_in_environment("DISPLAY")) {
      error = NO_DISPLAY;
      return nullptr;
    }
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
  }
  // A CPU-drawn frame needs no GPU; SDL_RENDER_DRIVER still picks another.
  SDL_SetHintWithPriority(SDL_HINT_RENDER_DRIVER, "software", SDL_HINT_DEFAULT);
  // An enlarged window shows each game pixel as a whole square block.
  SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
  // The program does not capture the mouse: a drag follows only while the
  // pointer is over the window, and the menu's grab must stay its own.
  SDL_SetHint(SDL_HINT_MOUSE_AUTO_CAPTURE, "0");
  // A click on the inactive window is a click, as well as an activation.
  SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
  SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
  SDL_SetHint(SDL_HINT_APP_NAME, "murel");
  // The program's own handlers turn SIGINT, SIGTERM and SIGHUP alike into
  // a stop request (quit_signals.h).
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  sdl::forgive_messages_to_closed_windows();
  if (SDL_Init(SDL_INIT_VIDEO) != 0) {
    // A driver asked for by name reports in SDL's own words.
    const bool named = !set_in_environment("SDL_VIDEODRIVER") &&
                       (set_in_environment("DISPLAY") || set_in_environment("WAYLAND_DISPLAY"));
    error = named ? unreachable_display()
                  : std::string("cannot open a window: ") + SDL_GetError() +
                        " (murel --headless runs without one)";
    return nullptr;
  }
  const char* const driver = SDL_GetCurrentVideoDriver();
  // With no display at all SDL falls back to its off-screen driver, where
  // the game would play in a window nobody sees. That driver only serves
  // when asked for by name.
  if (std::strcmp(driver, "offscreen") == 0 && !set_in_environment("SDL_VIDEODRIVER")) {
    SDL_Quit();
    error = set_in_environment("DISPLAY") || set_in_environment("WAYLAND_DISPLAY")
                ? unreachable_display()
                : NO_DISPLAY;
    return nullptr;
  }
  SDL_StopTextInput();
  // On X11 the frame goes to the window as an image in shared memory, and
  // the off-screen driver keeps it in memory. SDL would otherwise route the
  // window's pixels through a GL texture, which on X11 replaces the window
  // with a GL one and, without a GPU, costs a software GL renderer every
  // frame. Other drivers (Wayland) have no framebuffer of their own and
  // need SDL's choice.
  if (std::strcmp(driver, "x11") == 0 || std::strcmp(driver, "offscreen") == 0) {
    SDL_SetHintWithPriority(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0", SDL_HINT_DEFAULT);
  }
  int format = cmd.pixel_format;
  if (format < 0) {
    SDL_DisplayMode mode;
    format = SDL_GetDesktopDisplayMode(0, &mode) == 0 ? sdl::format_of_screen(mode.format) : 3;
  }
  return std::make_unique<sdl::SdlPlatform>(cmd, format);
}

}  // namespace murel
