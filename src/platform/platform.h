// The platform layer: every operation the program needs of its operating
// system, in the program's own terms. Messages keep the Windows message
// numbers and virtual-key codes: the terms the window procedure and the
// input handlers are written in.
//
// One backend fills this interface for the whole run (SDL window or
// headless script); it is chosen at start by a plain factory call. Display
// and resource calls return 32-bit result codes, 0 for success.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/keys.h"

namespace murel {

// ---- Result codes -------------------------------------------------------
constexpr std::uint32_t RESULT_OK = 0;
constexpr std::uint32_t RESULT_FAIL = 0x80004005;          // generic failure
constexpr std::uint32_t RESULT_SURFACE_LOST = 0x887601C2;  // restore, then retry

// ---- Window messages ----------------------------------------------------
constexpr std::uint32_t WM_DESTROY = 0x0002;
// The window system moved the window: lParam holds the new top-left
// corner in screen coordinates, x and y as signed 16-bit halves.
constexpr std::uint32_t WM_MOVE = 0x0003;
constexpr std::uint32_t WM_ACTIVATE = 0x0006;
constexpr std::uint32_t WM_CLOSE = 0x0010;
constexpr std::uint32_t WM_QUIT = 0x0012;
constexpr std::uint32_t WM_ERASEBKGND = 0x0014;
constexpr std::uint32_t WM_KEYDOWN = 0x0100;
constexpr std::uint32_t WM_KEYUP = 0x0101;
constexpr std::uint32_t WM_CHAR = 0x0102;
constexpr std::uint32_t WM_COMMAND = 0x0111;
constexpr std::uint32_t WM_MOUSEMOVE = 0x0200;
constexpr std::uint32_t WM_LBUTTONDOWN = 0x0201;
constexpr std::uint32_t WM_LBUTTONUP = 0x0202;
constexpr std::uint32_t WM_LBUTTONDBLCLK = 0x0203;
constexpr std::uint32_t WM_RBUTTONDOWN = 0x0204;
constexpr std::uint32_t WM_RBUTTONUP = 0x0205;
constexpr std::uint32_t MM_JOY1MOVE = 0x03A0;
constexpr std::uint32_t MM_JOY2MOVE = 0x03A1;
constexpr std::uint32_t MM_JOY1BUTTONDOWN = 0x03B5;
constexpr std::uint32_t MM_JOY2BUTTONDOWN = 0x03B6;
constexpr std::uint32_t MM_JOY1BUTTONUP = 0x03B7;
constexpr std::uint32_t MM_JOY2BUTTONUP = 0x03B8;

// Button-state word of mouse messages.
constexpr std::uint32_t MK_LBUTTON = 0x0001;
constexpr std::uint32_t MK_RBUTTON = 0x0002;

struct Message {
  std::uint32_t id = 0;
  std::uint32_t wparam = 0;
  std::uint32_t lparam = 0;
  // Posted by the program itself (a menu command a key posts, the quit
  // message), not taken from the user or the system: a recording leaves
  // these out, since playing it back posts them again.
  bool from_program = false;
};

struct Point {
  int x = 0;
  int y = 0;
};

// What the display reports of the off-screen surface.
struct SurfaceDesc {
  std::uint32_t pitch = 0;  // bytes from one row to the next
  bool rgb = false;         // the pixel format is an RGB format
  std::uint32_t bit_count = 0;
  std::uint32_t red_mask = 0;
  std::uint32_t green_mask = 0;
  std::uint32_t blue_mask = 0;
};

// The parts of the off-screen surface a frame drew into, in window
// pixels: every rectangle lies inside the surface. `whole` covers it all.
struct DrawnArea {
  static constexpr int kMaxRects = 24;
  struct Rect {
    int x = 0, y = 0, width = 0, height = 0;
  };
  bool whole = false;
  int count = 0;
  Rect rects[kMaxRects];
  bool empty() const { return !whole && count == 0; }
};

enum class Cursor { arrow, move };

// One entry of a popup menu; `text` keeps its & mnemonic marker.
struct MenuItem {
  std::uint32_t id = 0;  // 0 for a separator
  std::string text;
  bool grey = false;
  bool checked = false;
};

// Sizes the program obtains memory for through the platform, so a backend
// can refuse them.
enum class Allocation { desktop, art };

// Embedded program resources (icon 100, WAVE sounds 300 to 302).
struct Resource {
  int id = 0;
  const std::uint8_t* data = nullptr;
  std::size_t size = 0;
};

// What the program lets a backend read of it: the headless backend's
// script, dump and event log need the program's own view.
struct ProgramHooks {
  std::function<std::string()> dump_json;  // the state as one JSON object
  std::function<int()> game_state;         // current GameState
  std::function<std::uint32_t()> frames_stepped;
  // Ends the run's work at once, for a backend whose display went away and
  // that can only end the process: writes the exit dump when one was asked
  // for and the frame loop had begun, then saves the settings.
  std::function<void()> save_settings;
  // At the end of a headless script: true while the run must go on (a
  // replay still playing), so the script's end gives frames, not the close.
  std::function<bool()> keep_running;
};

// What a backend is opened with: the part of the command line that only
// the backends read. The program's own options (its seed, the replay and
// the recording, the exit dump) are main/'s `CommandLine`, made of this.
struct BackendOptions {
  std::string script;               // headless: "" none, "-" standard input
  int pixel_format = -1;            // -1: the backend's own
  int scale = 0;                    // desktop: window pixels per game pixel, 1 to 8; 0 automatic
  int refresh = 60;                 // headless: the virtual screen's rate in Hz
  std::string desktop_file;         // headless: the desktop picture
  int joysticks = 0;                // headless: joysticks attached
  std::string config_dir;           // "" the default
  std::string log_file;             // headless: the event log ("-" standard error)
  std::vector<std::string> faults;  // headless: operations made to fail
};

class Platform {
 public:
  virtual ~Platform() = default;

  virtual void set_hooks(ProgramHooks hooks) = 0;
  // Exit code for a run that ended normally with `code`.
  virtual int exit_code(int code) { return code; }

  // ---- Clock: milliseconds since start; a sleep moves it on.
  virtual std::uint32_t clock_ms() = 0;
  virtual void sleep_ms(std::uint32_t ms) = 0;
  virtual std::uint32_t time_seconds() = 0;  // seconds since 1970

  // ---- Window
  virtual bool register_class() = 0;
  virtual bool create_window(int x, int y, int width, int height) = 0;
  virtual void show_window(bool show) = 0;
  virtual void destroy_window() = 0;
  virtual void move_window(int x, int y) = 0;
  virtual Point client_to_screen(Point p) = 0;
  virtual void invalidate_desktop() = 0;  // every window repaints

  // ---- Messages
  // Posting WM_QUIT drops whatever still waits, and what is posted until it
  // is taken: the next take, by the frame loop or an inner loop, is the
  // quit, so nothing reaches the program after its window is gone. An inner
  // loop that takes it posts it again for the frame loop, as a modal loop
  // does.
  virtual void post_message(const Message& m) = 0;
  // The frame loop's take of the next message; false at once when none
  // waits. (A scripted backend moves its script on here.)
  virtual bool peek_message(Message& m) = 0;
  // Takes only a message already waiting, as the desktop capture does
  // when it empties the queue.
  virtual bool take_waiting_message(Message& m) = 0;
  // Called by the frame loop when no message waits and nothing is to be
  // drawn: a backend may wait for the next event here.
  virtual void idle() = 0;

  // ---- Dialogs, cursor, popup menu
  virtual void message_box(const std::string& title, const std::string& text, bool error_icon) = 0;
  virtual void show_cursor() = 0;
  virtual void set_cursor(Cursor c) = 0;
  // Modal: returns the chosen command id, 0 when dismissed.
  virtual std::uint32_t track_popup_menu(const std::vector<MenuItem>& items, Point screen_pos) = 0;

  // ---- Desktop capture: the whole screen in the raw layout for the
  // depth of the pixel format in use (16-bit 1:5:5:5, 24-bit B,G,R,
  // 32-bit B,G,R,0), rows bottom-up, no padding.
  virtual bool capture_open(int& width, int& height, int& bits_per_pixel) = 0;
  virtual void capture_read(std::uint8_t* pixels) = 0;
  virtual void capture_close() = 0;

  // ---- Memory the program may be refused
  virtual std::unique_ptr<std::uint8_t[]> allocate(std::size_t size, Allocation what) = 0;

  // ---- Display
  virtual std::uint32_t display_create() = 0;
  virtual std::uint32_t set_cooperative_level() = 0;
  virtual std::uint32_t create_primary_surface() = 0;
  virtual std::uint32_t create_offscreen_surface(int width, int height) = 0;
  virtual std::uint32_t get_surface_desc(SurfaceDesc& desc) = 0;
  virtual std::uint32_t lock_surface(std::uint8_t*& pixels) = 0;
  virtual std::uint32_t unlock_surface() = 0;
  virtual std::uint32_t restore_primary() = 0;
  virtual std::uint32_t restore_offscreen() = 0;
  virtual void release_primary() = 0;
  virtual void release_offscreen() = 0;
  virtual void release_display() = 0;
  virtual void wait_vertical_blank() = 0;
  // Copies the whole off-screen surface to screen position (x, y).
  virtual std::uint32_t blit_to_screen(int x, int y) = 0;
  // Called before each blit_to_screen with what the frame drew since the
  // last one: a backend may put only that on the screen, as long as what
  // the screen shows is the whole surface afterwards.
  virtual void frame_drawn(const DrawnArea& /*area*/) {}

  // ---- Settings store: named 4-byte values under the program's key.
  // store_create() takes the store's lock and reads it afresh, so that what
  // another copy saved meanwhile can be read back before writing; the lock
  // is let go by store_close(), which returns false only when a save was
  // due and could not be made.
  virtual bool store_open_read() = 0;
  virtual bool store_read(const std::string& name, std::uint32_t& value) = 0;
  virtual bool store_create() = 0;
  virtual bool store_write(const std::string& name, std::uint32_t value) = 0;
  // While created: what the store holds now is damaged, and is kept aside
  // before the save replaces it.
  virtual void store_keep_aside() = 0;
  virtual bool store_close() = 0;
  // After a store_close() that returned false: the save could not take the
  // lock and found the store changed by another copy just before replacing
  // it, so it wrote nothing; store_create() again reads it for a new merge.
  virtual bool store_moved_on() { return false; }

  // ---- Replay files, kept in the folder `replays/` beside the settings
  // store (or in memory where the store is not saved). Names are plain file
  // names without a folder; the lock is held around every change together
  // with the read of the stored table it depends on, and taking it clears
  // what killed writes left behind.
  virtual bool replay_lock() { return false; }
  virtual void replay_unlock() {}
  virtual std::vector<std::string> replay_names() { return {}; }
  virtual bool replay_read(const std::string&, std::string&) { return false; }
  virtual bool replay_write(const std::string&, const std::string&) { return false; }
  virtual bool replay_remove(const std::string&) { return false; }
  // A seed, and the command line's other words, that the backend fixes for
  // the run (a script's `seed` and `words` lines).
  virtual bool fixed_seed(std::uint32_t&) { return false; }
  virtual bool fixed_words(std::string&) { return false; }

  // ---- Sound: one at a time; a new one cuts off the one playing.
  virtual void play_sound(const std::uint8_t* wave, std::size_t size) = 0;
  virtual void stop_sound() = 0;

  // ---- Joystick service: id 0 or 1; position and button messages
  // arrive while captured.
  virtual bool joystick_capture(int id) = 0;
  virtual void joystick_release(int id) = 0;
  // Whether a device is attached now, captured or not: one plugged in
  // after start shows here.
  virtual bool joystick_attached() = 0;

  // ---- Embedded resources
  virtual const Resource* find_resource(int id) = 0;
  virtual const std::uint8_t* load_resource(const Resource* r) = 0;
};

// The backend of this run; set once by the program's entry.
extern Platform* g_platform;

// Both return null with a message in `error` when they cannot start (an
// unreadable script or desktop picture, a script that does not parse).
[[nodiscard]] std::unique_ptr<Platform> make_headless_platform(const BackendOptions& cmd,
                                                               std::string& error);
std::unique_ptr<Platform> make_sdl_platform(const BackendOptions& cmd, std::string& error);

}  // namespace murel
