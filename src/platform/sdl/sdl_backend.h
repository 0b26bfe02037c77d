// The SDL backend's own declarations, shared by its files and by nothing
// else: the platform object and the few constants both halves use.
// sdl_window.cpp holds the window, its events, the dialogs, the popup menu
// and the factory; sdl_capture.cpp the desktop photograph; sdl_display.cpp
// the frame's surface and its presentation.
//
// Everything happens on the program's one thread. Events are taken from
// SDL one at a time, only when the program has handled every message
// before them, so that a mouse message is always measured against the
// window position the program last set.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <ctime>
#include <deque>
#include <memory>
#include <new>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "image/image.h"
#include "platform/platform.h"
#include "platform/replay_folder_platform.h"
#include "platform/resources.h"
#include "platform/sdl/audio.h"
#include "platform/sdl/display_loss.h"
#include "platform/sdl/joystick.h"
#include "platform/sdl/window_present.h"
#include "platform/sdl/x11_desktop.h"
#include "platform/settings_store.h"

namespace murel::sdl {

constexpr int DEFAULT_REFRESH = 60;

struct FormatInfo {
  Uint32 layout;  // SDL's name for the same bytes
  std::uint32_t bytes, bit_count, red, green, blue;
  int raw_bits;  // the desktop photograph's layout for this format
};
inline constexpr FormatInfo FORMATS[4] = {
    {SDL_PIXELFORMAT_RGB555, 2, 16, 0x7C00, 0x03E0, 0x001F, 16},
    {SDL_PIXELFORMAT_RGB565, 2, 16, 0xF800, 0x07E0, 0x001F, 16},
    {SDL_PIXELFORMAT_BGR24, 3, 24, 0xFF0000, 0x00FF00, 0x0000FF, 24},
    {SDL_PIXELFORMAT_RGB888, 4, 32, 0xFF0000, 0x00FF00, 0x0000FF, 32},
};

// The window is `scale` times the program's 640 x 480 (each game pixel an
// s x s block). The program lives in its own logical pixels: positions
// it is told are the window system's divided by s, positions it asks for
// are multiplied by s, here at the boundary.
class SdlPlatform final : public ReplayFolderPlatform {
 public:
  SdlPlatform(const BackendOptions& cmd, int format);
  ~SdlPlatform() override;

  // A display that goes away ends the run at once: the exit dump and the
  // save are made first.
  void set_hooks(ProgramHooks hooks) override { on_display_loss(hooks.save_settings); }

  // ---- Clock
  std::uint32_t clock_ms() override { return SDL_GetTicks(); }
  void sleep_ms(std::uint32_t ms) override { SDL_Delay(ms); }
  std::uint32_t time_seconds() override { return static_cast<std::uint32_t>(std::time(nullptr)); }

  // ---- Window
  bool register_class() override { return SDL_WasInit(SDL_INIT_VIDEO) != 0; }
  bool create_window(int x, int y, int width, int height) override;
  void show_window(bool show) override;
  void destroy_window() override;
  void move_window(int x, int y) override;
  Point client_to_screen(Point p) override;
  void invalidate_desktop() override { x11_->refresh_all_windows(); }

  // ---- Messages
  // The quit goes ahead of anything still waiting, which is dropped, as is
  // what is posted before it is taken: nothing reaches the program once its
  // window is gone.
  void post_message(const Message& m) override {
    if (m.id == WM_QUIT) {
      quit_pending_ = true;
      queue_.clear();
      return;
    }
    if (!quit_pending_) queue_.push_back(m);
  }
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
  std::uint32_t display_create() override;
  std::uint32_t set_cooperative_level() override;
  std::uint32_t create_primary_surface() override;
  std::uint32_t create_offscreen_surface(int width, int height) override;
  std::uint32_t get_surface_desc(SurfaceDesc& desc) override;
  std::uint32_t lock_surface(std::uint8_t*& pixels) override;
  std::uint32_t unlock_surface() override;
  std::uint32_t restore_primary() override;
  std::uint32_t restore_offscreen() override;
  void release_primary() override {}
  void release_offscreen() override;
  void release_display() override;
  void wait_vertical_blank() override;
  std::uint32_t blit_to_screen(int x, int y) override;
  void frame_drawn(const DrawnArea& area) override { presenter_.add(area); }

  // ---- Settings store
  bool store_open_read() override { return store_.open_read(); }
  bool store_read(const std::string& name, std::uint32_t& value) override {
    return store_.read(name, value);
  }
  bool store_create() override { return store_.create(); }
  bool store_write(const std::string& name, std::uint32_t value) override {
    return store_.write(name, value);
  }
  void store_keep_aside() override { store_.keep_aside(); }
  bool store_close() override { return store_.close(); }
  bool store_moved_on() override { return store_.moved_on(); }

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
  // The window's top-left corner in the window system's pixels.
  Point window_position() const;
  void window_moved(int x, int y);
  void screen_size(int& width, int& height);
  void set_active(bool active);
  void explain_once(const std::string& why);

  bool create_display();
  FrameView frame_view() const {
    if (direct_ != nullptr) {
      return {static_cast<const std::uint8_t*>(direct_->pixels),
              surface_width_,
              surface_height_,
              static_cast<int>(pitch_),
              FORMATS[format_].layout,
              true};
    }
    return {surface_.data(), surface_width_, surface_height_, static_cast<int>(pitch_),
            FORMATS[format_].layout};
  }
  // Whether the frame can be drawn straight into the window's surface.
  bool can_draw_in_window(const SDL_Surface* window_surface) const;
  // Shows the last frame again, as after an expose or a menu over it.
  void repaint();

  const int format_;
  int scale_ = 1;
  SettingsStore store_;
  bool stop_posted_ = false;   // a stop request became a close request
  bool quit_pending_ = false;  // the quit is posted and not taken yet
  std::unique_ptr<X11Desktop> x11_ = std::make_unique<X11Desktop>();
  std::unique_ptr<SoundPlayer> sound_;
  std::unique_ptr<JoystickService> joystick_;
  SDL_Cursor* arrow_ = nullptr;
  SDL_Cursor* move_ = nullptr;
  bool x11_pointer_ = false;

  // Window and messages
  SDL_Window* window_ = nullptr;
  Uint32 window_id_ = 0;
  Point last_pointer_{-1 << 20, -1 << 20};  // screen position last reported
  std::optional<Point> button_screen_;      // of the button event SDL reports next
  Point requested_pos_;                     // in the program's pixels
  std::deque<Point> moving_;                // moves asked for and not yet reported back
  // Where the X server last said the window's top-left corner is, in its
  // pixels; none until asked again after anything that may move it.
  mutable std::optional<Point> origin_;
  bool handed_over_ = false;  // this drag is the window manager's now
  int window_width_ = 0, window_height_ = 0;
  bool shown_once_ = false;
  bool refocus_on_show_ = false;
  bool active_ = false;  // as last told to the program
  std::deque<Message> queue_;
  std::uint32_t buttons_ = 0;
  std::set<SDL_Scancode> swallowed_;  // keys whose press went to the menu

  // Desktop capture
  enum class Source { none, x11, portal };
  Source source_ = Source::none;
  RgbImage photo_;  // the portal's, until read
  int capture_width_ = 0, capture_height_ = 0, capture_bits_ = 0;
  bool explained_ = false;

  // Display: the frame in our own memory, put into the window's own
  // surface (enlarged by the scale) by the presenter.
  bool display_made_ = false;
  bool offscreen_made_ = false;
  WindowPresenter presenter_;
  // The frame: in the window's own surface where it has the frame's
  // format, size and row length at scale 1 (SDL keeps that surface's
  // pixels until the window's size changes), else in our own memory.
  SDL_Surface* direct_ = nullptr;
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
};

}  // namespace murel::sdl
