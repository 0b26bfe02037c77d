// The SDL backend: one borderless window at a set screen position, SDL
// events turned into the program's messages, the frame shown through an
// SDL renderer at the screen's refresh rate, the desktop photographed on
// X11, the popup menu as a real window, SDL audio and SDL joysticks.
//
// Everything happens on the program's one thread. Events are taken from
// SDL one at a time, only when the program has handled every message
// before them, so that a mouse message is always measured against the
// window position the program last set.

#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <optional>
#include <set>
#include <vector>

#include "platform/platform.h"
#include "platform/resources.h"
#include "platform/sdl/audio.h"
#include "platform/sdl/joystick.h"
#include "platform/sdl/keymap.h"
#include "platform/sdl/popup_menu.h"
#include "platform/sdl/x11_desktop.h"
#include "platform/settings_store.h"

namespace murel {

namespace {

constexpr int DEFAULT_REFRESH = 60;
// Presents timed before deciding whether the renderer's vsync blocks.
constexpr int VSYNC_SAMPLES = 24;

struct FormatInfo {
  Uint32 texture;  // the SDL layout of the same bytes
  std::uint32_t bytes, bit_count, red, green, blue;
  int raw_bits;  // the desktop photograph's layout for this format
};
constexpr FormatInfo FORMATS[4] = {
    {SDL_PIXELFORMAT_RGB555, 2, 16, 0x7C00, 0x03E0, 0x001F, 16},
    {SDL_PIXELFORMAT_RGB565, 2, 16, 0xF800, 0x07E0, 0x001F, 16},
    {SDL_PIXELFORMAT_BGR24, 3, 24, 0xFF0000, 0x00FF00, 0x0000FF, 24},
    {SDL_PIXELFORMAT_RGB888, 4, 32, 0xFF0000, 0x00FF00, 0x0000FF, 32},
};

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

// SDL's message box draws a tab as a glyph of its own; the texts line
// their columns up with tabs, to stops every eight characters.
std::string expand_tabs(const std::string& text) {
  std::string out;
  std::size_t column = 0;
  for (char c : text) {
    if (c == '\t') {
      do {
        out += ' ';
      } while (++column % 8 != 0);
    } else {
      out += c;
      column = c == '\n' ? 0 : column + 1;
    }
  }
  return out;
}

void sleep_ticks(Uint64 ticks) {
  const Uint64 frequency = SDL_GetPerformanceFrequency();
  const Uint64 ns =
      ticks / frequency * 1000000000ull + ticks % frequency * 1000000000ull / frequency;
  timespec t{static_cast<time_t>(ns / 1000000000ull), static_cast<long>(ns % 1000000000ull)};
  while (nanosleep(&t, &t) != 0) {
  }
}

class SdlPlatform final : public Platform {
 public:
  SdlPlatform(const CommandLine& cmd, int format)
      : format_(format), store_(SettingsStore::folder_for(cmd.config_dir)) {
    arrow_ = SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_ARROW);
    move_ = SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_SIZEALL);
    x11_pointer_ = std::strcmp(SDL_GetCurrentVideoDriver(), "x11") == 0;
    sound_ = std::make_unique<sdl::SoundPlayer>();
    sound_->open();
    joystick_ = std::make_unique<sdl::JoystickService>();
  }

  ~SdlPlatform() override {
    destroy_window();
    if (arrow_ != nullptr) SDL_FreeCursor(arrow_);
    if (move_ != nullptr) SDL_FreeCursor(move_);
    sound_.reset();
    joystick_.reset();
    x11_.reset();
    SDL_Quit();
  }

  void set_hooks(ProgramHooks) override {}

  // ---- Clock
  std::uint32_t clock_ms() override { return SDL_GetTicks(); }
  void sleep_ms(std::uint32_t ms) override { SDL_Delay(ms); }
  std::uint32_t time_seconds() override { return static_cast<std::uint32_t>(std::time(nullptr)); }

  // ---- Window
  bool register_class() override { return SDL_WasInit(SDL_INIT_VIDEO) != 0; }
  bool create_window(int x, int y, int width, int height) override;
  void show_window(bool show) override;
  void destroy_window() override;
  void move_window(int x, int y) override {
    requested_pos_ = {x, y};
    if (window_ != nullptr) SDL_SetWindowPosition(window_, x, y);
  }
  Point client_to_screen(Point p) override {
    const Point at = window_position();
    return {p.x + at.x, p.y + at.y};
  }
  void invalidate_desktop() override { x11_->refresh_all_windows(); }

  // ---- Messages
  void post_message(const Message& m) override { queue_.push_back(m); }
  bool peek_message(Message& m) override {
    joystick_->poll(SDL_GetTicks(), [this](const Message& j) { queue_.push_back(j); });
    // While the left button is down the window may be dragged along with
    // the pointer, and then SDL reports no moves at all.
    if (queue_.empty() && (buttons_ & MK_LBUTTON)) poll_pointer();
    return next_message(m);
  }
  bool take_waiting_message(Message& m) override { return next_message(m); }
  void idle() override;

  // ---- Dialogs, cursor, popup menu
  void message_box(const std::string& title, const std::string& text, bool error_icon) override;
  void show_cursor() override { SDL_ShowCursor(SDL_ENABLE); }
  void set_cursor(Cursor c) override {
    SDL_Cursor* cursor = c == Cursor::move ? move_ : arrow_;
    if (cursor != nullptr) SDL_SetCursor(cursor);
  }
  std::uint32_t track_popup_menu(const std::vector<MenuItem>& items, Point at) override;

  // ---- Desktop capture
  bool capture_open(int& width, int& height, int& bits_per_pixel) override;
  void capture_read(std::uint8_t* pixels) override;
  void capture_close() override {}

  std::unique_ptr<std::uint8_t[]> allocate(std::size_t size, Allocation) override {
    return std::unique_ptr<std::uint8_t[]>(new (std::nothrow) std::uint8_t[size]);
  }

  // ---- Display
  std::uint32_t display_create() override {
    if (window_ == nullptr) return RESULT_FAIL;
    if (renderer_ == nullptr && !create_renderer()) return RESULT_FAIL;
    return RESULT_OK;
  }
  std::uint32_t set_cooperative_level() override {
    return renderer_ != nullptr ? RESULT_OK : RESULT_FAIL;
  }
  std::uint32_t create_primary_surface() override {
    return renderer_ != nullptr ? RESULT_OK : RESULT_FAIL;
  }
  std::uint32_t create_offscreen_surface(int width, int height) override;
  std::uint32_t get_surface_desc(SurfaceDesc& desc) override;
  std::uint32_t lock_surface(std::uint8_t*& pixels) override {
    if (texture_ == nullptr || locked_) return RESULT_FAIL;
    if (device_lost_ || offscreen_lost_) return RESULT_SURFACE_LOST;
    locked_ = true;
    pixels = surface_.data();
    return RESULT_OK;
  }
  std::uint32_t unlock_surface() override {
    if (!locked_) return RESULT_FAIL;
    locked_ = false;
    return RESULT_OK;
  }
  std::uint32_t restore_primary() override;
  std::uint32_t restore_offscreen() override {
    if (texture_ == nullptr) return RESULT_FAIL;
    // The frame lives in our own memory and goes up whole every present,
    // so a texture whose contents were lost needs nothing more.
    offscreen_lost_ = false;
    return RESULT_OK;
  }
  void release_primary() override {}
  void release_offscreen() override {
    if (texture_ != nullptr) SDL_DestroyTexture(texture_);
    texture_ = nullptr;
    locked_ = false;
    have_frame_ = false;
  }
  void release_display() override {
    release_offscreen();
    if (renderer_ != nullptr) SDL_DestroyRenderer(renderer_);
    renderer_ = nullptr;
  }
  void wait_vertical_blank() override;
  std::uint32_t blit_to_screen(int x, int y) override;

  // ---- Settings store
  bool store_open_read() override { return store_.open_read(); }
  bool store_read(const std::string& name, std::uint32_t& value) override {
    return store_.read(name, value);
  }
  bool store_create() override { return store_.create(); }
  bool store_write(const std::string& name, std::uint32_t value) override {
    return store_.write(name, value);
  }
  void store_close() override { store_.close(); }

  // ---- Sound
  void play_sound(const std::uint8_t* wave, std::size_t size) override { sound_->play(wave, size); }
  void stop_sound() override { sound_->stop(); }

  // ---- Joystick
  bool joystick_capture(int id) override { return joystick_->capture(id, SDL_GetTicks()); }
  void joystick_release(int id) override { joystick_->release(id); }
  bool joystick_attached() override { return joystick_->attached(); }

  // ---- Resources
  const Resource* find_resource(int id) override { return find_embedded_resource(id); }
  const std::uint8_t* load_resource(const Resource* r) override {
    return r == nullptr ? nullptr : r->data;
  }

 private:
  bool next_message(Message& m);
  void translate(const SDL_Event& e);
  void translate_key(const SDL_KeyboardEvent& k);
  void translate_motion(SDL_MouseMotionEvent motion);
  // Reports a move of the pointer since the last one reported. SDL's own
  // motion events are relative to the window and drop a move that leaves
  // the pointer where it was in the window, as in a drag that takes the
  // window along; the server's screen position does not. False where it
  // cannot be asked.
  bool poll_pointer();
  void post_motion(Point p, std::uint32_t buttons);
  void translate_button(const SDL_MouseButtonEvent& b);
  Point window_position() const;
  void set_active(bool active);
  void explain_once(const std::string& why);

  bool create_renderer();
  void present_timed();
  // Shows the last frame again, as after an expose or a menu over it.
  void repaint();

  const int format_;
  SettingsStore store_;
  std::unique_ptr<sdl::X11Desktop> x11_ = std::make_unique<sdl::X11Desktop>();
  std::unique_ptr<sdl::SoundPlayer> sound_;
  std::unique_ptr<sdl::JoystickService> joystick_;
  SDL_Cursor* arrow_ = nullptr;
  SDL_Cursor* move_ = nullptr;
  bool x11_pointer_ = false;

  // Window and messages
  SDL_Window* window_ = nullptr;
  Uint32 window_id_ = 0;
  Point last_pointer_{-1 << 20, -1 << 20};  // screen position last reported
  std::optional<Point> button_screen_;      // of the button event SDL reports next
  Point requested_pos_;
  int window_width_ = 0, window_height_ = 0;
  bool shown_once_ = false;
  bool refocus_on_show_ = false;
  bool active_ = false;  // as last told to the program
  std::deque<Message> queue_;
  std::uint32_t buttons_ = 0;
  std::set<SDL_Scancode> swallowed_;  // keys whose press went to the menu

  // Desktop capture
  bool picture_ = false;  // the screen can be photographed
  int capture_width_ = 0, capture_height_ = 0, capture_bits_ = 0;
  bool explained_ = false;

  // Display
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* texture_ = nullptr;
  std::vector<std::uint8_t> surface_;
  int surface_width_ = 0, surface_height_ = 0;
  std::uint32_t pitch_ = 0;
  bool locked_ = false;
  bool have_frame_ = false;
  bool offscreen_lost_ = false;
  bool device_lost_ = false;

  // Presentation pacing: vblank k of the paced screen is at
  // grid_origin_ + k * frequency / refresh_.
  Uint64 refresh_ = DEFAULT_REFRESH;
  bool grid_started_ = false;
  Uint64 grid_origin_ = 0;
  bool vsync_candidate_ = false;  // the renderer claims a vsync not yet timed
  bool vsync_blocks_ = false;
  std::vector<double> present_ms_;
};

// ---- Window ---------------------------------------------------------------

bool SdlPlatform::create_window(int x, int y, int width, int height) {
  if (window_ != nullptr) return false;
  window_ =
      SDL_CreateWindow("murel", x, y, width, height, SDL_WINDOW_BORDERLESS | SDL_WINDOW_HIDDEN);
  if (window_ == nullptr) return false;
  window_id_ = SDL_GetWindowID(window_);
  // The raw X11 events carry where each button went down or up.
  if (x11_pointer_) SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
  requested_pos_ = {x, y};
  window_width_ = width;
  window_height_ = height;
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
  if (window_ != nullptr) SDL_DestroyWindow(window_);
  window_ = nullptr;
  SDL_EventState(SDL_SYSWMEVENT, SDL_DISABLE);
}

Point SdlPlatform::window_position() const {
  if (window_ == nullptr) return requested_pos_;
  Point at;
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
  const int wait = joystick_->wait_ms(SDL_GetTicks());
  SDL_Event e;
  const int got = wait < 0 ? SDL_WaitEvent(&e) : SDL_WaitEventTimeout(&e, wait);
  if (got != 0) {
    translate(e);
  } else if (wait < 0) {
    SDL_Delay(10);  // the event queue failed; do not spin on it
  }
}

void SdlPlatform::translate(const SDL_Event& e) {
  switch (e.type) {
    case SDL_QUIT: post_message({WM_CLOSE, 0, 0}); break;
    case SDL_WINDOWEVENT:
      if (e.window.windowID != window_id_) break;
      switch (e.window.event) {
        case SDL_WINDOWEVENT_FOCUS_GAINED: set_active(true); break;
        case SDL_WINDOWEVENT_FOCUS_LOST: set_active(false); break;
        case SDL_WINDOWEVENT_EXPOSED: repaint(); break;
        case SDL_WINDOWEVENT_CLOSE: post_message({WM_CLOSE, 0, 0}); break;
        default: break;
      }
      break;
    case SDL_KEYDOWN:
    case SDL_KEYUP: translate_key(e.key); break;
    case SDL_MOUSEMOTION: translate_motion(e.motion); break;
    case SDL_SYSWMEVENT: {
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
  post_message({WM_MOUSEMOVE, buttons, position_word(p.x, p.y)});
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
    post_message({WM_MOUSEMOVE, buttons_, position_word(p.x, p.y)});
  }
  buttons_ = down ? buttons_ | bit : buttons_ & ~bit;
  post_message({id, buttons_, position_word(p.x, p.y)});
}

// ---- Dialogs and the popup menu -------------------------------------------

void SdlPlatform::message_box(const std::string& title, const std::string& text, bool error_icon) {
  SDL_Window* owner =
      window_ != nullptr && (SDL_GetWindowFlags(window_) & SDL_WINDOW_SHOWN) ? window_ : nullptr;
  const Uint32 kind = error_icon ? SDL_MESSAGEBOX_ERROR : SDL_MESSAGEBOX_INFORMATION;
  if (SDL_ShowSimpleMessageBox(kind, title.c_str(), expand_tabs(text).c_str(), owner) != 0) {
    // No display to show it on, or none that can draw text.
    std::fprintf(stderr, "murel: %s: %s\n", title.c_str(), text.c_str());
  }
  // What was typed while the box was up was meant for the box, wherever
  // the focus was.
  SDL_PumpEvents();
  SDL_FlushEvents(SDL_KEYDOWN, SDL_KEYUP);
  buttons_ = button_word(SDL_GetMouseState(nullptr, nullptr));
}

std::uint32_t SdlPlatform::track_popup_menu(const std::vector<MenuItem>& items, Point at) {
  sdl::MenuHost host;
  host.owner = window_;
  host.x11 = x11_pointer_ && x11_->is_open() ? x11_.get() : nullptr;
  host.repaint_owner = [this] { repaint(); };
  host.close_requested = [this] { post_message({WM_CLOSE, 0, 0}); };
  const sdl::MenuOutcome outcome = sdl::run_popup_menu(items, at, host);
  // Whatever follows (a box, a recapture) may keep the loop from the
  // window's expose for a while; show it whole again now.
  repaint();
  swallowed_.insert(outcome.keys.begin(), outcome.keys.end());
  buttons_ = button_word(SDL_GetMouseState(nullptr, nullptr));
  return outcome.id;
}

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

// ---- Display --------------------------------------------------------------

bool SdlPlatform::create_renderer() {
  renderer_ = SDL_CreateRenderer(window_, -1, 0);
  if (renderer_ == nullptr) return false;
  SDL_RendererInfo info;
  const bool software =
      SDL_GetRendererInfo(renderer_, &info) != 0 || std::strcmp(info.name, "software") == 0;
  // The software renderer's vsync is a sleep of its own, no better than
  // ours; any other renderer's may be real, which the first presents tell.
  vsync_candidate_ = !software && SDL_RenderSetVSync(renderer_, 1) == 0;
  vsync_blocks_ = false;
  present_ms_.clear();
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
  if (renderer_ == nullptr || width < 1 || height < 1) return RESULT_FAIL;
  release_offscreen();
  texture_ = SDL_CreateTexture(renderer_, FORMATS[format_].texture, SDL_TEXTUREACCESS_STREAMING,
                               width, height);
  if (texture_ == nullptr) return RESULT_FAIL;
  surface_width_ = width;
  surface_height_ = height;
  pitch_ = (static_cast<std::uint32_t>(width) * FORMATS[format_].bytes + 3) & ~3u;
  surface_.assign(static_cast<std::size_t>(pitch_) * height, 0);
  offscreen_lost_ = false;
  return RESULT_OK;
}

std::uint32_t SdlPlatform::get_surface_desc(SurfaceDesc& desc) {
  if (texture_ == nullptr) return RESULT_FAIL;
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
  if (renderer_ == nullptr) return RESULT_FAIL;
  if (!device_lost_) return RESULT_OK;
  // The device went away with everything made on it: make both again.
  const bool had_texture = texture_ != nullptr;
  release_display();
  device_lost_ = false;
  if (!create_renderer()) return RESULT_FAIL;
  if (had_texture && create_offscreen_surface(surface_width_, surface_height_) != RESULT_OK) {
    return RESULT_FAIL;
  }
  return RESULT_OK;
}

void SdlPlatform::wait_vertical_blank() {
  if (vsync_blocks_) return;  // the present itself waits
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
  // The window is where the program put it; the frame fills it.
  if (renderer_ == nullptr || texture_ == nullptr || locked_) return RESULT_FAIL;
  if (device_lost_ || offscreen_lost_) return RESULT_SURFACE_LOST;
  if (SDL_UpdateTexture(texture_, nullptr, surface_.data(), static_cast<int>(pitch_)) != 0 ||
      SDL_RenderCopy(renderer_, texture_, nullptr, nullptr) != 0) {
    return RESULT_FAIL;
  }
  have_frame_ = true;
  present_timed();
  return RESULT_OK;
}

void SdlPlatform::present_timed() {
  if (!vsync_candidate_) {
    SDL_RenderPresent(renderer_);
    return;
  }
  const Uint64 start = SDL_GetPerformanceCounter();
  SDL_RenderPresent(renderer_);
  const double ms = static_cast<double>(SDL_GetPerformanceCounter() - start) * 1000.0 /
                    static_cast<double>(SDL_GetPerformanceFrequency());
  present_ms_.push_back(ms);
  if (present_ms_.size() < VSYNC_SAMPLES) return;
  // A present that waits for the vertical blank takes a good part of a
  // frame even right after our own wait; one that does not returns at once.
  std::vector<double> sorted = present_ms_;
  std::nth_element(sorted.begin(), sorted.begin() + sorted.size() / 2, sorted.end());
  const double frame_ms = 1000.0 / static_cast<double>(refresh_);
  vsync_blocks_ = sorted[sorted.size() / 2] > frame_ms / 4;
  vsync_candidate_ = false;
  if (!vsync_blocks_) SDL_RenderSetVSync(renderer_, 0);
}

void SdlPlatform::repaint() {
  if (renderer_ == nullptr || texture_ == nullptr || !have_frame_ || locked_ || device_lost_) {
    return;
  }
  SDL_RenderCopy(renderer_, texture_, nullptr, nullptr);
  SDL_RenderPresent(renderer_);
}

}  // namespace

#if defined(__SANITIZE_ADDRESS__)
// SDL opens D-Bus for the screen saver and input methods and, on purpose,
// never shuts the library down (another user in the process may still need
// it), so libdbus keeps its global allocations to the end.
extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus-1.so\n"; }
extern "C" const char* __lsan_default_options() { return "print_suppressions=0"; }
#endif

std::unique_ptr<Platform> make_sdl_platform(const CommandLine& cmd, std::string& error) {
  // A CPU-drawn frame needs no GPU; SDL_RENDER_DRIVER still picks another.
  SDL_SetHintWithPriority(SDL_HINT_RENDER_DRIVER, "software", SDL_HINT_DEFAULT);
  // The program does not capture the mouse: a drag follows only while the
  // pointer is over the window, and the menu's grab must stay its own.
  SDL_SetHint(SDL_HINT_MOUSE_AUTO_CAPTURE, "0");
  // A click on the inactive window is a click, as well as an activation.
  SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
  SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
  SDL_SetHint(SDL_HINT_APP_NAME, "murel");
  if (SDL_Init(SDL_INIT_VIDEO) != 0) {
    error = std::string("cannot open a window: ") + SDL_GetError() +
            " (murel --headless runs without one)";
    return nullptr;
  }
  const char* const driver = SDL_GetCurrentVideoDriver();
  // With no display at all SDL falls back to its off-screen driver, where
  // the game would play in a window nobody sees. That driver only serves
  // when asked for by name.
  const char* const asked = std::getenv("SDL_VIDEODRIVER");
  if (std::strcmp(driver, "offscreen") == 0 && (asked == nullptr || *asked == '\0')) {
    SDL_Quit();
    error =
        "cannot open a window: there is no display to show it on (DISPLAY and "
        "WAYLAND_DISPLAY are not set); murel --headless runs without one";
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
    format = SDL_GetDesktopDisplayMode(0, &mode) == 0 ? format_of_screen(mode.format) : 3;
  }
  return std::make_unique<SdlPlatform>(cmd, format);
}

}  // namespace murel
