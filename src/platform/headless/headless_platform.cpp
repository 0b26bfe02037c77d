// The headless backend: no window, no audio, a virtual clock, an in-memory
// display surface and a script that plays the user. The frame loop stays
// the program's; this backend only decides, each time the loop asks for a
// message, whether to hand one over, let a frame run, or move the script
// on. Everything the program does that a person would see (boxes, menus,
// sounds, window moves) goes to the event log instead.

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <deque>
#include <iostream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <vector>

#include "base/formats.h"
#include "platform/faults.h"
#include "platform/headless/images.h"
#include "platform/headless/script.h"
#include "platform/output_files.h"
#include "platform/platform.h"
#include "platform/replay_folder_platform.h"
#include "platform/resources.h"
#include "platform/settings_store.h"
#include "platform/stop_request.h"

namespace murel {

namespace {

using headless::Op;
using headless::ScriptCommand;

constexpr int SURFACE_SLACK = 24;  // extra pixels a row, so the pitch is never 640 pixels
// Bounds the surface memory: at 4 bytes a pixel the largest surface takes (4096 + 24) * 4 * 4096
// bytes, about 67 million.
constexpr int MAX_SURFACE_SIDE = 4096;
constexpr int SHOT_WIDTH = 640;
constexpr int SHOT_HEIGHT = 480;

// Joystick button words: button 1 held and changed, or changed only.
constexpr std::uint32_t JOY_BUTTON1 = 0x0001;
constexpr std::uint32_t JOY_BUTTON1CHG = 0x0100;
constexpr std::uint32_t JOY_CENTRE = 0x7FFF;

// Keeps a logged text on one line and inside its quotes: a newline becomes the two characters \n,
// byte 0x1B becomes \x1b. Bytes from 0x80 up pass through unchanged, so UTF-8 stays readable.
std::string escape_text(const std::string& s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      case '\\': out += "\\\\"; break;
      case '"': out += "\\\""; break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          char hex[8];
          std::snprintf(hex, sizeof hex, "\\x%02x", static_cast<unsigned char>(c));
          out += hex;
        } else {
          out += c;
        }
    }
  }
  return out;
}

// Packs a point as Win32 does in lParam, x in the low half and y in the high half: (10, 20) gives
// 0x0014000A. The mask on x keeps a negative value, such as 0xFFFFFFFF for -1, from spilling into
// y.
std::uint32_t position_word(std::uint32_t x, std::uint32_t y) {
  return (x & 0xFFFF) | (y & 0xFFFF) << 16;
}

// A desktop picture of the script. One from a file is decoded only when a
// capture first takes it, and only the picture in use is held decoded, so a
// long session's many recaptures never hold more than one.
struct Picture {
  RgbImage image;  // its size; its pixels once decoded (or always, read at the start)
  bool plain = false;
  std::string path;  // the file still to decode, "" when `image` holds it all
  int line = 0;      // of its first desktop line
};

// The first pixel_format command decides, wherever it stands in the script; without one the format
// is 3.
int script_format(const std::vector<ScriptCommand>& script) {
  for (const ScriptCommand& c : script) {
    if (c.op == Op::pixel_format) return static_cast<int>(c.a);
  }
  return 3;
}

// A count other than 0 from the command line wins over the script; 0 counts as not given.
int script_joysticks(const std::vector<ScriptCommand>& script, int given) {
  if (given != 0) return given;
  for (const ScriptCommand& c : script) {
    if (c.op == Op::joysticks) return static_cast<int>(c.a);
  }
  return 0;
}

class HeadlessPlatform final : public ReplayFolderPlatform {
 public:
  HeadlessPlatform(const BackendOptions& cmd, std::vector<ScriptCommand> script, RgbImage desktop,
                   std::vector<Picture> pictures, std::FILE* log, bool own_log)
      // Without a settings folder of its own a run keeps its replays in
      // memory, so scripts never touch a player's.
      : ReplayFolderPlatform(cmd.config_dir.empty() ? std::string()
                                                    : SettingsStore::folder_for(cmd.config_dir)),
        format_(cmd.pixel_format < 0 ? script_format(script) : cmd.pixel_format),
        refresh_(static_cast<std::uint64_t>(cmd.refresh)),
        joysticks_(script_joysticks(script, cmd.joysticks)),
        persistent_faults_(cmd.faults.begin(), cmd.faults.end()),
        script_(std::move(script)),
        desktop_(std::move(desktop)),
        pictures_(std::move(pictures)),
        log_(log),
        own_log_(own_log),
        log_name_(cmd.log_file == "-" ? std::string("standard error") : cmd.log_file),
        // Without a folder named, a run has a store of its own: scripts never
        // touch the player's settings.
        store_(cmd.config_dir.empty() ? SettingsStore::in_memory()
                                      : SettingsStore(cmd.config_dir)) {
    for (const ScriptCommand& c : script_) {
      if (c.op == Op::desktop || c.op == Op::desktop_size) {
        if (c.flag) {
          desktop_ = pictures_[c.c].image;
          plain_ = pictures_[c.c].plain;
        }
      }
      if (c.op == Op::seed) {
        seed_ = c.a;
        has_seed_ = true;
      }
      if (c.op == Op::words) {
        words_ = c.text;
        has_words_ = true;
      }
      if (c.op == Op::store_empty) recorded_store_ = true;
      if (c.op == Op::setting) {
        recorded_store_ = true;
        recorded_values_.emplace_back(c.text, c.a);
      }
    }
  }

  ~HeadlessPlatform() override {
    // With the log on stderr own_log_ is false, and the stream stays open for the rest of the
    // process.
    if (log_ != nullptr && own_log_) std::fclose(log_);
  }

  void set_hooks(ProgramHooks hooks) override { hooks_ = std::move(hooks); }
  bool fixed_seed(std::uint32_t& seed) override {
    if (has_seed_) seed = seed_;
    return has_seed_;
  }
  bool fixed_words(std::string& words) override {
    if (has_words_) words = words_;
    return has_words_;
  }
  int exit_code(int code) override { return picture_failed_ ? 2 : wait_ran_out_ ? 3 : code; }

  // ---- Clock
  std::uint32_t clock_ms() override { return static_cast<std::uint32_t>(now_ms_); }
  // Returns at once; only the virtual clock moves on.
  void sleep_ms(std::uint32_t ms) override { now_ms_ += ms; }
  // This is the real time, not the virtual clock: without a seed from the command line or the
  // script, start_program() takes it, and two runs may then differ.
  std::uint32_t time_seconds() override { return static_cast<std::uint32_t>(std::time(nullptr)); }

  // ---- Window
  bool register_class() override { return !fails("register_class"); }
  bool create_window(int x, int y, int, int) override {
    if (fails("create_window")) return false;
    window_pos_ = {x, y};
    return true;
  }
  void show_window(bool show) override {
    // Only the first show posts the activation. shown_ is never cleared, so hiding the window and
    // showing it again posts nothing more.
    if (show && !shown_) post_message({WM_ACTIVATE, 1, 0});  // the window starts active
    shown_ = shown_ || show;
  }
  void destroy_window() override { log_event("destroy"); }
  // The program's own move is logged and posts no WM_MOVE; the script's move command is the one
  // that posts it.
  void move_window(int x, int y) override {
    window_pos_ = {x, y};
    log_event("move " + std::to_string(x) + " " + std::to_string(y));
  }
  // The window has no frame here, so its position is the client origin: with the window at (100,
  // 50), point (5, 7) maps to (105, 57).
  Point client_to_screen(Point p) override { return {p.x + window_pos_.x, p.y + window_pos_.y}; }
  void invalidate_desktop() override {}

  // ---- Messages
  // The quit goes ahead of anything still waiting, which is dropped, as is
  // what is posted before it is taken: nothing reaches the program once its
  // window is gone.
  void post_message(const Message& m) override {
    if (m.id == WM_QUIT) {
      quit_pending_ = quit_posted_ = true;
      queue_.clear();
      return;
    }
    if (!quit_pending_) queue_.push_back(m);
  }
  bool peek_message(Message& m) override;
  bool take_waiting_message(Message& m) override {
    if (quit_pending_) {
      quit_pending_ = false;
      m = {WM_QUIT, 0, 0};
      return true;
    }
    if (queue_.empty()) return false;
    m = queue_.front();
    queue_.pop_front();
    return true;
  }
  void idle() override {}

  // ---- Dialogs
  void message_box(const std::string& title, const std::string& text, bool) override {
    log_event("box \"" + escape_text(title) + "\" \"" + escape_text(text) + "\"");
  }
  void show_cursor() override { log_event("cursor show"); }
  void set_cursor(Cursor c) override {
    log_event(c == Cursor::move ? "cursor move" : "cursor arrow");
  }
  std::uint32_t track_popup_menu(const std::vector<MenuItem>& items, Point at) override {
    std::string line = "popup " + std::to_string(at.x) + " " + std::to_string(at.y);
    // Entries with id 0 cannot be chosen and are left out. A popup at (10, 20) with item 3 checked
    // and item 5 grey is logged as "popup 10 20 3:checked 5:grey".
    for (const MenuItem& item : items) {
      if (item.id == 0) continue;
      line += " " + std::to_string(item.id);
      if (item.grey) line += ":grey";
      if (item.checked) line += ":checked";
    }
    log_event(line);
    // The choice was armed beforehand by the script's popup command and serves one menu. The next
    // menu gets 0, nothing chosen, unless another popup command has run.
    const std::uint32_t answer = popup_answer_;
    popup_answer_ = 0;
    return answer;
  }

  // ---- Desktop capture
  bool capture_open(int& width, int& height, int& bits) override {
    if (fails("capture")) return false;
    if (!next_pictures_.empty()) {
      const std::size_t next = next_pictures_.front();
      next_pictures_.pop_front();
      if (!use_picture(next)) return false;
    }
    width = desktop_.width;
    height = desktop_.height;
    bits = capture_bits();
    return true;
  }
  void capture_read(std::uint8_t* pixels) override {
    if (plain_) {
      std::memset(pixels, 0,
                  static_cast<std::size_t>(desktop_.width) * desktop_.height * capture_bits() / 8);
      return;
    }
    write_capture_layout(desktop_, capture_bits(), pixels);
  }
  void capture_close() override {}

  std::unique_ptr<std::uint8_t[]> allocate(std::size_t size, Allocation what) override {
    if (fails(what == Allocation::desktop ? "capture_memory" : "art_memory")) return nullptr;
    // The nothrow form turns a real shortage of memory into null, the same answer an injected
    // fault gives.
    return std::unique_ptr<std::uint8_t[]>(new (std::nothrow) std::uint8_t[size]);
  }

  // ---- Display
  std::uint32_t display_create() override {
    if (fails("display_create")) return RESULT_FAIL;
    display_ = true;
    return RESULT_OK;
  }
  std::uint32_t set_cooperative_level() override {
    // fails() is evaluated first, so an armed fault is used up even when the call would have
    // failed for want of a display.
    return fails("cooperative_level") || !display_ ? RESULT_FAIL : RESULT_OK;
  }
  std::uint32_t create_primary_surface() override {
    if (fails("primary_surface") || !display_) return RESULT_FAIL;
    primary_ = true;
    return RESULT_OK;
  }
  std::uint32_t create_offscreen_surface(int width, int height) override;
  std::uint32_t get_surface_desc(SurfaceDesc& desc) override;
  std::uint32_t lock_surface(std::uint8_t*& pixels) override {
    // The two faults are asked in turn, and the first hit returns: with both armed, this call
    // fails outright and the next one reports the surface as lost.
    if (fails("lock")) return RESULT_FAIL;
    if (fails("lock_lost")) return RESULT_SURFACE_LOST;
    if (!offscreen_ || locked_) return RESULT_FAIL;
    locked_ = true;
    // The pointer leads straight into surface_ and stays good until create_offscreen_surface()
    // assigns that vector anew.
    pixels = surface_.data();
    return RESULT_OK;
  }
  std::uint32_t unlock_surface() override {
    // A failed unlock leaves locked_ set, so locks and blits go on failing until an unlock
    // succeeds or the surface is released or created again.
    if (fails("unlock") || !locked_) return RESULT_FAIL;
    locked_ = false;
    return RESULT_OK;
  }
  std::uint32_t restore_primary() override {
    return fails("restore") || !primary_ ? RESULT_FAIL : RESULT_OK;
  }
  std::uint32_t restore_offscreen() override {
    if (fails("restore") || !offscreen_) return RESULT_FAIL;
    fill_junk();  // a restored surface's memory holds nothing of its own
    return RESULT_OK;
  }
  void release_primary() override { primary_ = false; }
  void release_offscreen() override {
    offscreen_ = false;
    locked_ = false;
  }
  // Releasing the display drops both surfaces and the lock with it, so the program has to create
  // everything again in order.
  void release_display() override { display_ = primary_ = offscreen_ = locked_ = false; }
  void wait_vertical_blank() override {
    // The first vblank strictly later than now: the least k with
    // floor(k * 1000 / refresh) > now, i.e. k = ceil((now + 1) * refresh / 1000).
    const std::uint64_t k = ((now_ms_ + 1) * refresh_ + 999) / 1000;
    // At 60 Hz from time 0, k is (60 + 999) / 1000 = 1 and the clock goes to 16; from there k is
    // (1020 + 999) / 1000 = 2 and it goes to 33, then to 50. Working from k instead of adding 16
    // each time keeps the rounding from piling up.
    now_ms_ = k * 1000 / refresh_;
  }
  std::uint32_t blit_to_screen(int, int) override {
    if (fails("blit")) return RESULT_FAIL;
    if (fails("blit_lost")) return RESULT_SURFACE_LOST;
    // As on a real display, nothing can be copied from a surface that is still locked.
    return primary_ && offscreen_ && !locked_ ? RESULT_OK : RESULT_FAIL;
  }

  // ---- Settings store
  // A recorded session brings the values its store held, and saves nothing.
  bool store_open_read() override {
    if (fails("store_open")) return false;
    if (recorded_store_) return store_open_ = !recorded_values_.empty();
    return store_.open_read();
  }
  bool store_read(const std::string& name, std::uint32_t& value) override {
    if (!recorded_store_) return store_.read(name, value);
    if (!store_open_) return false;
    for (const auto& [n, v] : recorded_values_) {
      if (n == name) {
        value = v;
        return true;
      }
    }
    return false;
  }
  bool store_create() override {
    return !fails("store_open") && !recorded_store_ && store_.create();
  }
  bool store_write(const std::string& name, std::uint32_t value) override {
    return !fails("store_write") && store_.write(name, value);
  }
  void store_keep_aside() override { store_.keep_aside(); }
  bool store_close() override {
    store_open_ = false;
    return store_.close();
  }
  bool store_moved_on() override { return store_.moved_on(); }

  // ---- Sound
  void play_sound(const std::uint8_t* wave, std::size_t) override {
    // The sound is recognised by the address of its data, not by its contents. An address that
    // leads to none of the three wave ids is logged as unknown.
    const Resource* r = embedded_resource_at(wave);
    const int id = r == nullptr ? 0 : r->id;
    log_event(id == RESOURCE_WAVE_BLIP      ? "sound blip"
              : id == RESOURCE_WAVE_CLEAR   ? "sound clear"
              : id == RESOURCE_WAVE_SPECIAL ? "sound special"
                                            : "sound unknown");
  }
  void stop_sound() override { log_event("sound stop"); }

  // ---- Joystick
  bool joystick_capture(int id) override {
    // Valid ids run from 0 to joysticks_ - 1: with one joystick, id 0 succeeds and id 1 fails.
    // Only one id is remembered, so a second successful capture replaces the first.
    const bool ok = id >= 0 && id < joysticks_;
    if (ok) joystick_ = id;
    log_event("joystick capture " + std::to_string(id) + (ok ? " ok" : " fail"));
    return ok;
  }
  bool joystick_attached() override { return joysticks_ > 0; }
  void joystick_release(int id) override {
    // Releasing an id other than the captured one is logged but leaves the capture in place.
    if (joystick_ == id) joystick_ = -1;
    log_event("joystick release " + std::to_string(id));
  }

  // ---- Resources
  const Resource* find_resource(int id) override {
    return fails("find_resource") ? nullptr : find_embedded_resource(id);
  }
  const std::uint8_t* load_resource(const Resource* r) override {
    return fails("load_resource") || r == nullptr ? nullptr : r->data;
  }

 private:
  // Persistent faults hit on each call and are not used up. An armed fault is spent one call at a
  // time: after two `fail blit` commands two blits fail and the third goes through. Since asking
  // spends it, an operation should ask once for each name.
  bool fails(const std::string& name) {
    if (persistent_faults_.contains(name)) return true;
    auto it = armed_faults_.find(name);
    if (it == armed_faults_.end() || it->second == 0) return false;
    --it->second;
    return true;
  }

  // A plain desktop comes in a depth other than the display's, which the
  // program answers with its plain background, as on a screen it cannot
  // photograph.
  int capture_bits() const {
    // Format 3 gives 32 bits, or 16 when the desktop is plain; format 0 gives 16, or 32 when
    // plain. Format 2 gives 24, or 16 when plain, so a plain desktop differs from the display in
    // each format.
    const int bits = format_ <= 1 ? 16 : format_ == 2 ? 24 : 32;
    return plain_ ? (bits == 16 ? 32 : 16) : bits;
  }
  // Events logged before set_hooks() has been called carry frame number 0.
  std::uint32_t frames() const { return hooks_.frames_stepped ? hooks_.frames_stepped() : 0; }

  void log_event(const std::string& text) {
    if (log_ == nullptr) return;
    errno = 0;
    std::fprintf(log_, "%u %s\n", frames(), text.c_str());
    if (std::fflush(log_) != 0 || std::ferror(log_)) {
      report_output_failure(log_name_, errno != 0 ? std::strerror(errno) : "write error");
    }
  }

  bool use_picture(std::size_t index);
  void fill_junk();
  void execute(const ScriptCommand& c);
  void post_keys(const ScriptCommand& c);
  void write_shot(const ScriptCommand& c);
  bool wait_reached(const ScriptCommand& c) const;

  // Configuration
  const int format_;
  // 64 bits wide so that the product with the clock in wait_vertical_blank() does not wrap at 32
  // bits.
  const std::uint64_t refresh_;
  const int joysticks_;
  const std::set<std::string> persistent_faults_;
  std::map<std::string, unsigned> armed_faults_;

  ProgramHooks hooks_;
  // Kept in 64 bits; clock_ms() hands out the low 32, so the program sees its clock wrap while the
  // vblank arithmetic does not.
  std::uint64_t now_ms_ = 0;

  // Script progress
  std::vector<ScriptCommand> script_;
  std::size_t next_ = 0;
  std::uint32_t turns_ = 0;              // frame turns left of `frames N`
  const ScriptCommand* wait_ = nullptr;  // the `wait` running, if any
  std::uint32_t wait_turns_ = 0;
  bool end_posted_ = false;  // the close request that ends every run
  bool quit_posted_ = false;
  bool quit_pending_ = false;  // posted and not taken yet
  bool wait_ran_out_ = false;

  std::deque<Message> queue_;
  // The MK_ bits of the mouse buttons now held, carried from one press or release command to the
  // next.
  std::uint32_t buttons_ = 0;
  std::uint32_t popup_answer_ = 0;
  std::uint32_t joy_position_ = position_word(JOY_CENTRE, JOY_CENTRE);
  // The captured id, or -1 for none; the script's joystick commands do nothing while it is -1.
  int joystick_ = -1;

  // Window and display
  Point window_pos_;
  bool shown_ = false;
  bool display_ = false, primary_ = false, offscreen_ = false, locked_ = false;
  std::vector<std::uint8_t> surface_;  // kept after a release, for a last screenshot
  int surface_width_ = 0, surface_height_ = 0;
  std::uint32_t pitch_ = 0;

  RgbImage desktop_;
  bool plain_ = false;                      // a desktop of this size with no picture
  std::vector<Picture> pictures_;           // of the script's desktop lines
  std::deque<std::size_t> next_pictures_;   // for the captures to come
  std::size_t current_picture_ = SIZE_MAX;  // the one desktop_ holds decoded
  bool picture_failed_ = false;             // a later picture could not be decoded
  bool has_seed_ = false;
  std::uint32_t seed_ = 0;
  bool has_words_ = false;
  std::string words_;
  bool recorded_store_ = false;
  bool store_open_ = false;
  std::vector<std::pair<std::string, std::uint32_t>> recorded_values_;
  std::FILE* log_;
  bool own_log_;
  std::string log_name_;
  SettingsStore store_;
};

bool HeadlessPlatform::peek_message(Message& m) {
  for (;;) {
    if (!queue_.empty() && !quit_pending_) {
      m = queue_.front();
      queue_.pop_front();
      return true;
    }
    // After the program's quit, or after the closing request went
    // unanswered, the loop is told to end.
    if (quit_posted_ || end_posted_) {
      quit_pending_ = false;
      m = {WM_QUIT, 0, 0};
      return true;
    }
    // A signal ends the script where it stands, as its end does.
    if (stop_requested()) {
      turns_ = 0;
      wait_ = nullptr;
      next_ = script_.size();
    }
    if (turns_ > 0) {
      --turns_;
      return false;
    }
    if (wait_ != nullptr) {
      if (wait_reached(*wait_)) {
        wait_ = nullptr;
      } else if (wait_turns_ >= wait_->a) {
        wait_ = nullptr;
        wait_ran_out_ = true;
        next_ = script_.size();
        end_posted_ = true;
        post_message({WM_CLOSE, 0, 0});
      } else {
        ++wait_turns_;
        return false;
      }
      continue;
    }
    if (next_ < script_.size()) {
      execute(script_[next_++]);
      continue;
    }
    // A replay still playing goes on past the script, unless a signal
    // ended the run: then it ends now, as Esc ends it.
    if (!stop_requested() && hooks_.keep_running && hooks_.keep_running()) return false;
    end_posted_ = true;
    post_message({WM_CLOSE, 0, 0});
  }
}

bool HeadlessPlatform::use_picture(std::size_t index) {
  const Picture& p = pictures_[index];
  plain_ = p.plain;
  if (p.path.empty()) {
    desktop_ = p.image;
    current_picture_ = SIZE_MAX;
    return true;
  }
  if (current_picture_ == index) return true;  // a repeat of the picture in use
  // The picture it replaces goes first, so only one is ever held.
  desktop_ = {};
  current_picture_ = SIZE_MAX;
  std::string error;
  if (!headless::load_picture(p.path, desktop_, error)) {
    std::fprintf(stderr, "murel: script line %d: cannot read desktop picture %s: %s\n", p.line,
                 p.path.c_str(), error.c_str());
    picture_failed_ = true;
    desktop_ = {};
    return false;
  }
  current_picture_ = index;
  return true;
}

bool HeadlessPlatform::wait_reached(const ScriptCommand& c) const {
  const int state = hooks_.game_state ? hooks_.game_state() : 0;
  // A calibration wait accepts any state from -100 to -95; any other wait needs the exact state.
  // Without a hook the state counts as 0.
  return c.calibration ? state >= -100 && state <= -95 : state == c.state;
}

void HeadlessPlatform::post_keys(const ScriptCommand& c) {
  for (const headless::KeyStroke& k : c.keys) {
    post_message({k.down ? WM_KEYDOWN : WM_KEYUP, k.vk, k.down ? KEY_DOWN_LPARAM : KEY_UP_LPARAM});
  }
}

void HeadlessPlatform::execute(const ScriptCommand& c) {
  switch (c.op) {
    case Op::frames: turns_ = c.a; break;
    case Op::wait:
      wait_ = &c;
      wait_turns_ = 0;
      break;
    case Op::down:
    case Op::up:
    case Op::key:
    case Op::type: post_keys(c); break;
    case Op::mouse: post_message({WM_MOUSEMOVE, c.c, position_word(c.a, c.b)}); break;
    case Op::press:
    case Op::release: {
      const std::uint32_t bit = c.flag ? MK_RBUTTON : MK_LBUTTON;
      buttons_ = c.op == Op::press ? buttons_ | bit : buttons_ & ~bit;
      if (c.buttons) buttons_ = c.c;
      const std::uint32_t id = c.flag ? (c.op == Op::press ? WM_RBUTTONDOWN : WM_RBUTTONUP)
                                      : (c.op == Op::press ? WM_LBUTTONDOWN : WM_LBUTTONUP);
      post_message({id, buttons_, position_word(c.a, c.b)});
      break;
    }
    case Op::popup: popup_answer_ = c.a; break;
    case Op::menu: post_message({WM_COMMAND, c.a, 0}); break;
    case Op::joy:
      if (joystick_ < 0) break;
      joy_position_ = position_word(c.a, c.b);
      post_message({MM_JOY1MOVE + static_cast<std::uint32_t>(joystick_), 0, joy_position_});
      break;
    case Op::joybutton: {
      if (joystick_ < 0) break;
      const std::uint32_t id = static_cast<std::uint32_t>(joystick_);
      post_message(
          c.flag ? Message{MM_JOY1BUTTONDOWN + id, JOY_BUTTON1 | JOY_BUTTON1CHG, joy_position_}
                 : Message{MM_JOY1BUTTONUP + id, JOY_BUTTON1CHG, joy_position_});
      break;
    }
    case Op::activate: post_message({WM_ACTIVATE, c.a, 0}); break;
    case Op::close: post_message({WM_CLOSE, 0, 0}); break;
    case Op::move:
      window_pos_ = {static_cast<std::int16_t>(c.a), static_cast<std::int16_t>(c.b)};
      post_message({WM_MOVE, 0, c.a | c.b << 16});
      break;
    case Op::fail: ++armed_faults_[c.text]; break;
    case Op::dump: {
      const std::string json = (hooks_.dump_json ? hooks_.dump_json() : std::string("{}")) + "\n";
      if (!write_file(c.text, reinterpret_cast<const std::uint8_t*>(json.data()), json.size())) {
        std::fprintf(stderr, "murel: script line %d: cannot write %s\n", c.line, c.text.c_str());
      }
      break;
    }
    case Op::screenshot:
    case Op::rawshot: write_shot(c); break;
    case Op::clock: now_ms_ = c.a; break;
    case Op::post: post_message({c.a, c.b, c.c}); break;
    case Op::desktop:
    case Op::desktop_size:
      // The start's picture was taken before the script ran.
      if (!c.flag) next_pictures_.push_back(c.c);
      break;
    case Op::seed:
    case Op::pixel_format:
    case Op::joysticks:
    case Op::setting:
    case Op::store_empty:
    case Op::words: break;
  }
}

void HeadlessPlatform::write_shot(const ScriptCommand& c) {
  const int bpp = headless::format_bytes_per_pixel(format_);
  // The frame as the surface holds it; black where there is no surface.
  std::vector<std::uint8_t> raw(static_cast<std::size_t>(SHOT_WIDTH) * SHOT_HEIGHT * bpp, 0);
  const int rows = std::min(surface_height_, SHOT_HEIGHT);
  const int columns = std::min(surface_width_, SHOT_WIDTH);
  for (int y = 0; y < rows; ++y) {
    std::memcpy(raw.data() + static_cast<std::size_t>(y) * SHOT_WIDTH * bpp,
                surface_.data() + static_cast<std::size_t>(y) * pitch_,
                static_cast<std::size_t>(columns) * bpp);
  }
  bool ok = false;
  if (c.op == Op::rawshot) {
    ok = write_file(c.text, raw.data(), raw.size());
  } else {
    RgbImage image{SHOT_WIDTH, SHOT_HEIGHT,
                   std::vector<std::uint8_t>(SHOT_WIDTH * SHOT_HEIGHT * 3)};
    for (std::size_t i = 0; i < static_cast<std::size_t>(SHOT_WIDTH) * SHOT_HEIGHT; ++i) {
      headless::pixel_to_rgb(format_, raw.data() + i * bpp, image.rgb.data() + i * 3);
    }
    ok = write_png(c.text, image);
  }
  if (!ok) std::fprintf(stderr, "murel: script line %d: cannot write %s\n", c.line, c.text.c_str());
}

std::uint32_t HeadlessPlatform::create_offscreen_surface(int width, int height) {
  if (fails("offscreen_surface") || !display_) return RESULT_FAIL;
  if (width < 1 || height < 1 || width > MAX_SURFACE_SIDE || height > MAX_SURFACE_SIDE) {
    return RESULT_FAIL;
  }
  const int bpp = headless::format_bytes_per_pixel(format_);
  surface_width_ = width;
  surface_height_ = height;
  // In bytes: 640 pixels wide at 4 bytes a pixel gives (640 + 24) * 4 = 2656. A program that took
  // width times pixel size for the pitch would draw a slanted picture.
  pitch_ = static_cast<std::uint32_t>((width + SURFACE_SLACK) * bpp);
  surface_.assign(static_cast<std::size_t>(pitch_) * height, 0);
  // Uses the size and pitch set above and writes into surface_, so it has to come after all of
  // them.
  fill_junk();
  offscreen_ = true;
  locked_ = false;
  return RESULT_OK;
}

void HeadlessPlatform::fill_junk() {
  // Magenta and dark green squares of 8 pixels, loud enough that any pixel
  // left undrawn shows in a screenshot; the row slack past the width gets
  // a byte pattern that no format reads as black.
  // Rows come in two kinds, by the parity of y / 8: each is made once and
  // copied.
  const int bpp = headless::format_bytes_per_pixel(format_);
  const std::uint8_t magenta[3] = {0xF8, 0x00, 0xF8}, green[3] = {0x10, 0x60, 0x10};
  std::uint8_t pixels[2][4] = {};
  headless::rgb_to_pixel(format_, magenta, pixels[0]);
  headless::rgb_to_pixel(format_, green, pixels[1]);
  std::vector<std::uint8_t> rows[2];
  for (int kind = 0; kind < 2; ++kind) {
    rows[kind].assign(pitch_, std::uint8_t{0xA5});
    for (int x = 0; x < surface_width_; ++x) {
      std::memcpy(rows[kind].data() + static_cast<std::size_t>(x) * bpp,
                  pixels[((x >> 3) ^ kind) & 1], static_cast<std::size_t>(bpp));
    }
  }
  for (int y = 0; y < surface_height_; ++y) {
    std::memcpy(surface_.data() + static_cast<std::size_t>(y) * pitch_, rows[(y >> 3) & 1].data(),
                pitch_);
  }
}

std::uint32_t HeadlessPlatform::get_surface_desc(SurfaceDesc& desc) {
  if (fails("surface_desc") || !offscreen_) return RESULT_FAIL;
  const FormatMasks& f = FORMAT_MASKS[format_];
  desc.pitch = pitch_;
  // This fault does not fail the call: it succeeds and describes a surface that is not RGB, which
  // tests the program's own check.
  desc.rgb = !fails("color_model");
  desc.bit_count = f.bit_count;
  desc.red_mask = f.red;
  desc.green_mask = f.green;
  desc.blue_mask = f.blue;
  // Reports a 15-bit layout with the masks of format 0 while the surface itself keeps its real
  // format, so only the description changes.
  if (fails("surface_format")) {
    desc.bit_count = 15;
    desc.red_mask = FORMAT_MASKS[0].red;
    desc.green_mask = FORMAT_MASKS[0].green;
    desc.blue_mask = FORMAT_MASKS[0].blue;
  }
  return RESULT_OK;
}

bool read_script(const std::string& source, std::string& text, std::string& error) {
  // No script is not an error: text stays empty, and the run goes straight to its closing request
  // unless the keep_running hook holds it.
  if (source.empty()) return true;
  if (source == "-") {
    std::ostringstream all;
    all << std::cin.rdbuf();
    text = all.str();
    return true;
  }
  std::FILE* f = std::fopen(source.c_str(), "rb");
  if (f == nullptr) {
    error = "cannot read script " + source + ": " + std::strerror(errno);
    return false;
  }
  char buffer[65536];
  std::size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
  // The error flag has to be read before fclose(), after which f may no longer be used.
  const bool ok = !std::ferror(f);
  std::fclose(f);
  if (!ok) error = "cannot read script " + source;
  return ok;
}

}  // namespace

std::unique_ptr<Platform> make_headless_platform(const BackendOptions& cmd, std::string& error) {
  if (cmd.pixel_format < -1 || cmd.pixel_format > 3) {
    error = "pixel format " + std::to_string(cmd.pixel_format) + " out of range (0 to 3)";
    return nullptr;
  }
  if (cmd.refresh < 1) {
    error = "refresh rate " + std::to_string(cmd.refresh) + " out of range (at least 1 Hz)";
    return nullptr;
  }
  if (cmd.joysticks < 0 || cmd.joysticks > 2) {
    error = "joystick count " + std::to_string(cmd.joysticks) + " out of range (0 to 2)";
    return nullptr;
  }
  for (const std::string& f : cmd.faults) {
    if (!is_fault_name(f)) {
      error = "unknown fault name '" + f + "'";
      return nullptr;
    }
  }

  std::string text;
  std::vector<ScriptCommand> script;
  if (!read_script(cmd.script, text, error) || !headless::parse_script(text, script, error)) {
    return nullptr;
  }

  RgbImage desktop;
  if (cmd.desktop_file.empty()) {
    desktop = headless::builtin_desktop();
  } else if (!headless::load_picture(cmd.desktop_file, desktop, error)) {
    error = "cannot read desktop picture " + cmd.desktop_file + ": " + error;
    return nullptr;
  }

  // The pictures a script names, checked now so that a bad one stops the
  // run before it starts: the start's picture is read whole, the others by
  // their header, to be decoded when a capture takes them; a file named
  // again is the same picture. Those before the script's first command are
  // the start's desktop (unless --desktop names one); later ones are the
  // pictures the next captures take. A relative name is taken from the
  // script's folder.
  std::vector<Picture> pictures;
  std::map<std::string, std::size_t> named;
  std::string folder;
  if (!cmd.script.empty() && cmd.script != "-") {
    const std::size_t slash = cmd.script.rfind('/');
    if (slash != std::string::npos) folder = cmd.script.substr(0, slash + 1);
  }
  bool leading = true;
  for (ScriptCommand& c : script) {
    if (c.op != Op::desktop && c.op != Op::desktop_size) {
      if (!headless::is_start_option(c.op)) leading = false;
      continue;
    }
    c.flag = leading && cmd.desktop_file.empty();
    Picture p;
    p.line = c.line;
    if (c.op == Op::desktop_size) {
      p.image.width = static_cast<int>(c.a);
      p.image.height = static_cast<int>(c.b);
      p.plain = true;
    } else {
      const std::string path = c.text[0] == '/' ? c.text : folder + c.text;
      auto refuse = [&] {
        error = "script line " + std::to_string(c.line) + ": cannot read desktop picture " + path +
                ": " + error;
      };
      const auto seen = named.find(path);
      if (seen != named.end()) {
        Picture& earlier = pictures[seen->second];
        if (c.flag && !earlier.path.empty() &&
            !headless::load_picture(earlier.path, earlier.image, error)) {
          refuse();
          return nullptr;
        }
        if (c.flag) earlier.path.clear();
        c.c = static_cast<std::uint32_t>(seen->second);
        continue;
      }
      const headless::PictureCheck check =
          c.flag ? headless::PictureCheck::load_now
                 : headless::check_picture(path, p.image.width, p.image.height, error);
      if (check == headless::PictureCheck::bad || (check == headless::PictureCheck::load_now &&
                                                   !headless::load_picture(path, p.image, error))) {
        refuse();
        return nullptr;
      }
      if (check == headless::PictureCheck::good) p.path = path;
      named.emplace(path, pictures.size());
    }
    c.c = static_cast<std::uint32_t>(pictures.size());
    pictures.push_back(std::move(p));
  }

  std::FILE* log = nullptr;
  bool own_log = false;
  if (cmd.log_file == "-") {
    log = stderr;
  } else if (!cmd.log_file.empty()) {
    log = std::fopen(cmd.log_file.c_str(), "w");
    if (log == nullptr) {
      error = "cannot write log " + cmd.log_file + ": " + std::strerror(errno);
      return nullptr;
    }
    own_log = true;
  }
  return std::make_unique<HeadlessPlatform>(cmd, std::move(script), std::move(desktop),
                                            std::move(pictures), log, own_log);
}

}  // namespace murel
