// The journal: a layer over the run's backend that sees everything the
// backend gives the program (messages, the popup menu's answers, clock
// readings, the desktop photo, the stored settings) and keeps
//  - the recording of the game being played, from new_game to its end;
//    one that enters the high-score table is saved beside the table;
//  - with --record, the whole session as a headless script.
// Nothing here changes what the program sees.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/texts.h"
#include "dd/dd.h"
#include "game/game.h"
#include "image/image.h"
#include "input/input.h"
#include "platform/forwarding_platform.h"
#include "platform/output_files.h"
#include "replay/replay.h"
#include "windoze/windoze.h"

namespace murel {

namespace {

bool calibrating(std::int32_t state) {
  return state >= CALIBRATION_START && state <= CALIBRATION_END;
}

std::string hex32(std::uint32_t v) {
  char out[16];
  std::snprintf(out, sizeof out, "0x%08x", v);
  return out;
}

std::string base_name(const std::string& path) {
  return std::filesystem::path(path).filename().string();
}

// The raw capture layout as a PNG, the picture `desktop` reads back to the
// same raw bytes.
bool write_photo(const std::string& path, int width, int height, int bits,
                 const std::uint8_t* raw) {
  return write_png(path, read_capture_layout(raw, width, height, bits), true);
}

// What tells two photos apart: their size and depth, and two independent
// 64-bit hashes of their bytes.
struct PhotoKey {
  int width = 0, height = 0, bits = 0;
  std::uint64_t fnv = 0, mix = 0;
  auto operator<=>(const PhotoKey&) const = default;
};

PhotoKey photo_key(int width, int height, int bits, const std::uint8_t* raw) {
  PhotoKey k{width, height, bits, 14695981039346656037ull, 0x9E3779B97F4A7C15ull};
  const std::size_t size = static_cast<std::size_t>(width) * height * (bits / 8);
  for (std::size_t i = 0; i < size; ++i) {
    k.fnv = (k.fnv ^ raw[i]) * 1099511628211ull;
    k.mix = (k.mix + raw[i] + 1) * 0xC2B2AE3D27D4EB4Full;
    k.mix ^= k.mix >> 29;
  }
  return k;
}

// ---- The session as a headless script -------------------------------------

class SessionScript {
 public:
  SessionScript(std::FILE* file, std::string path, bool photo)
      : file_(file), path_(std::move(path)), photo_(photo) {}
  ~SessionScript() {
    finish();
    if (std::fclose(file_) != 0) failed(errno);
  }

  void seed(std::uint32_t s) { seed_ = s; }
  void words(const std::string& w) { words_ = w; }
  void setting(const std::string& name, std::uint32_t value) {
    settings_.push_back("setting " + name + " " + hex32(value));
  }
  void joystick(bool ok) { joystick_ = joystick_ || ok; }

  // A desktop photograph: the first sets the picture of the start, each
  // later one the picture of the next recapture.
  void photo(int width, int height, int bits, const std::uint8_t* raw) {
    const std::string plain =
        "desktop-size " + std::to_string(width) + " " + std::to_string(height);
    std::string line = plain;
    // Before the display exists its depth is not known yet; a capture in
    // another depth is a screen that could not be photographed.
    const bool usable = !started_ || bits == raw_bits();
    if (photo_ && usable && (bits == 16 || bits == 24 || bits == 32)) {
      // A photo like one written before refers to that file: a long
      // session's recaptures of an unchanged screen make one file.
      const PhotoKey key = photo_key(width, height, bits, raw);
      const auto earlier = written_.find(key);
      if (earlier != written_.end()) {
        line = "desktop " + earlier->second;
      } else {
        const std::string file = path_ + ".desktop-" + std::to_string(++files_) + ".png";
        if (write_photo(file, width, height, bits, raw)) {
          line = "desktop " + base_name(file);
          written_.emplace(key, base_name(file));
        } else {
          report_output_failure(file, "the photo of the screen could not be written");
        }
      }
    }
    if (!started_) {
      start_photo_ = line;
      start_plain_ = plain;
      start_bits_ = bits;
    } else {
      // Before every message since the last frame: the capture happens
      // while one of them is handled.
      lines_.insert(lines_.begin(), line);
    }
  }

  void begin() {
    if (started_) return;
    started_ = true;
    std::fprintf(file_,
                 "# murel session recording: murel --headless --script FILE plays it again\n"
                 "# %s; messages at the frames they reached the game\n",
                 VERSION_TEXT);
    std::fprintf(file_, "seed %u\npixel-format %d\njoysticks %d\n", seed_, pixel_format,
                 joystick_ ? 1 : 0);
    if (!words_.empty()) std::fprintf(file_, "words %s\n", words_.c_str());
    // The values the start read from the store; none is a first run.
    if (settings_.empty()) std::fputs("store empty\n", file_);
    for (const std::string& s : settings_) std::fprintf(file_, "%s\n", s.c_str());
    if (!start_photo_.empty()) {
      std::fprintf(file_, "%s\n",
                   (start_bits_ == raw_bits() ? start_photo_ : start_plain_).c_str());
    }
  }

  void message(const Message& m) {
    flush_frames();
    lines_.push_back(command_for(m));
  }
  // The answer of the popup menu the last message opened.
  void popup(std::uint32_t id) {
    const std::string line = id == 0 ? "popup none" : "popup " + std::to_string(id);
    lines_.insert(lines_.empty() ? lines_.end() : lines_.end() - 1, line);
  }
  void frame() { ++frames_; }
  // The clock as the calibration of the frame just begun read it.
  void clock(std::uint32_t ms) {
    const std::uint32_t before = frames_ > 0 ? frames_ - 1 : 0;
    frames_ = before;
    flush_frames();
    lines_.push_back("clock " + std::to_string(ms));
    frames_ = 1;
  }

  void finish() {
    if (finished_) return;
    begin();
    flush_frames();
    write_lines();
    flush();
    finished_ = true;
  }

 private:
  void flush_frames() {
    if (frames_ == 0) return;
    const bool news = !lines_.empty();
    write_lines();
    std::fprintf(file_, "frames %u\n", frames_);
    frames_ = 0;
    // Out with every message, so a session that ends in a crash keeps
    // what led to it; frames alone wait for the next one.
    if (news) flush();
  }
  void flush() {
    if (std::fflush(file_) != 0 || std::ferror(file_)) failed(errno);
  }
  void failed(int error) {
    report_output_failure(path_, error != 0 ? std::strerror(error) : "write error");
  }
  void write_lines() {
    for (const std::string& l : lines_) std::fprintf(file_, "%s\n", l.c_str());
    lines_.clear();
  }

  static int raw_bits() { return pixel_format <= 1 ? 16 : pixel_format == 2 ? 24 : 32; }

  std::string command_for(const Message& m) {
    const std::uint32_t x = m.lparam & 0xFFFF, y = m.lparam >> 16;
    const std::string at = std::to_string(x) + " " + std::to_string(y);
    switch (m.id) {
      case WM_KEYDOWN:
      case WM_KEYUP:
        if (m.wparam == 0 || m.wparam > 0xFF) break;
        return std::string(m.id == WM_KEYDOWN ? "down " : "up ") + hex_key(m.wparam);
      case WM_MOUSEMOVE:
        if (m.wparam > 3) break;
        return "mouse " + at + " " + std::to_string(m.wparam);
      case WM_LBUTTONDOWN:
      case WM_LBUTTONUP:
      case WM_RBUTTONDOWN:
      case WM_RBUTTONUP: {
        // The script keeps its own button state; say it when it differs.
        const bool right = m.id == WM_RBUTTONDOWN || m.id == WM_RBUTTONUP;
        const bool down = m.id == WM_LBUTTONDOWN || m.id == WM_RBUTTONDOWN;
        const std::uint32_t bit = right ? MK_RBUTTON : MK_LBUTTON;
        const std::uint32_t model = down ? buttons_ | bit : buttons_ & ~bit;
        buttons_ = m.wparam & 3;
        std::string line =
            std::string(down ? "press " : "release ") + (right ? "right " : "left ") + at;
        if (m.wparam != model) line += " " + std::to_string(m.wparam);
        return line;
      }
      case WM_COMMAND: return "menu " + std::to_string(m.wparam);
      case WM_ACTIVATE:
        if (m.wparam > 1) break;
        return "activate " + std::to_string(m.wparam);
      case WM_CLOSE: return "close";
      case WM_MOVE:
        // Moved by the window system: the corner as signed 16-bit halves.
        return "move " + std::to_string(static_cast<std::int16_t>(x)) + " " +
               std::to_string(static_cast<std::int16_t>(y));
      default: break;
    }
    return "post " + hex32(m.id) + " " + hex32(m.wparam) + " " + hex32(m.lparam);
  }
  static std::string hex_key(std::uint32_t vk) {
    char out[8];
    std::snprintf(out, sizeof out, "0x%02X", vk);
    return out;
  }

  std::FILE* file_;
  std::string path_;
  bool photo_;
  bool started_ = false;
  bool finished_ = false;
  std::uint32_t seed_ = 0;
  std::string words_;
  std::vector<std::string> settings_;
  bool joystick_ = false;
  int files_ = 0;                            // photo files written
  std::map<PhotoKey, std::string> written_;  // their names, by content
  std::string start_photo_, start_plain_;
  int start_bits_ = 0;
  std::vector<std::string> lines_;  // since the last frame
  std::uint32_t frames_ = 0;        // stepped since those lines
  std::uint32_t buttons_ = 0;
};

// ---- The games ------------------------------------------------------------

// Games longer than this many events are not kept (hours of joystick).
constexpr std::size_t MAX_EVENTS = 4u << 20;

class Journal;
Journal* g_journal = nullptr;

class Journal final : public ForwardingPlatform {
 public:
  Journal(Platform& inner, std::unique_ptr<SessionScript> session)
      : ForwardingPlatform(inner), session_(std::move(session)) {
    g_journal = this;
  }
  ~Journal() override {
    if (g_journal == this) g_journal = nullptr;
  }

  void set_hooks(ProgramHooks hooks) override {
    frames_ = hooks.frames_stepped;
    inner_->set_hooks(std::move(hooks));
  }

  void post_message(const Message& m) override {
    Message own = m;
    own.from_program = true;
    inner_->post_message(own);
  }

  bool peek_message(Message& m) override {
    if (session_) session_->begin();
    if (inner_->peek_message(m)) {
      noted(m, ReplayEvent::message);
      return true;
    }
    if (window_active) {
      // The loop steps a frame now.
      if (session_) session_->frame();
      pin_clock_ = session_ && calibrating(GameState);
    }
    return false;
  }

  bool take_waiting_message(Message& m) override {
    if (!inner_->take_waiting_message(m)) return false;
    noted(m, ReplayEvent::taken);
    return true;
  }

  std::uint32_t track_popup_menu(const std::vector<MenuItem>& items, Point at) override {
    const std::uint32_t id = inner_->track_popup_menu(items, at);
    if (session_) session_->popup(id);
    if (game_) add({frame(), ReplayEvent::popup, id, 0, 0});
    return id;
  }

  std::uint32_t clock_ms() override {
    const std::uint32_t now = inner_->clock_ms();
    if (pin_clock_) {
      pin_clock_ = false;
      session_->clock(now);
    }
    return now;
  }

  bool capture_open(int& width, int& height, int& bits) override {
    const bool ok = inner_->capture_open(width, height, bits);
    capture_ = {width, height, bits};
    return ok;
  }
  void capture_read(std::uint8_t* pixels) override {
    inner_->capture_read(pixels);
    if (session_) session_->photo(capture_.x, capture_.y, capture_bits(), pixels);
  }

  bool store_read(const std::string& name, std::uint32_t& value) override {
    const bool ok = inner_->store_read(name, value);
    if (ok && session_ && !loaded_) session_->setting(name, value);
    return ok;
  }
  // The start's load is the only one a script needs.
  bool store_close() override {
    loaded_ = true;
    return inner_->store_close();
  }
  bool store_create() override {
    loaded_ = true;
    return inner_->store_create();
  }

  bool joystick_capture(int id) override {
    const bool ok = inner_->joystick_capture(id);
    if (session_) session_->joystick(ok);
    return ok;
  }

  void seed(std::uint32_t s) {
    if (session_) session_->seed(s);
  }
  void finish_session() {
    if (session_) session_->finish();
  }

  // The recordings of games that entered the table in this run.
  std::vector<Replay> finished;
  bool keep_files = false;

 private:
  struct Capture {
    int x = 0, y = 0, bits = 0;
  };
  int capture_bits() const { return capture_.bits; }

  std::uint32_t frames() const { return frames_ ? frames_() : 0; }
  std::uint32_t frame() const { return frames() - start_frame_; }

  void noted(const Message& m, ReplayEvent::Kind kind) {
    if (m.id == WM_QUIT) return;
    if (m.from_program) {
      // Played back, the program posts it again; only its place is kept.
      if (game_) add({frame(), ReplayEvent::posted, 0, 0, 0});
      return;
    }
    if (session_) session_->message(m);
    if (game_) add({frame(), kind, m.id, m.wparam, m.lparam});
  }

  void add(const ReplayEvent& e) {
    if (game_->events.size() >= MAX_EVENTS) {
      game_.reset();
      return;
    }
    game_->events.push_back(e);
  }

  // What the game says of its games (RecordingSink).
 public:
  void game_started() {
    // The recording starts from what new_game left.
    game_ = std::make_unique<Replay>();
    capture_snapshot(game_->start);
    start_frame_ = frames();
    naming_.reset();
  }
  void game_ended() {
    naming_.reset();
    if (!game_) return;
    if (GameState == ENTER_NAME) {
      game_->end_state = GameState;
      game_->end_frame = frame();
      naming_ = std::move(game_);
    }
    game_.reset();  // reset, recalibrated, or ended without a place
  }
  void game_placed() {
    if (!naming_) return;
    // insert_high_score put the current record into the table.
    naming_->record = current_record;
    finished.push_back(std::move(*naming_));
    naming_.reset();
  }

 private:
  std::unique_ptr<SessionScript> session_;
  std::function<std::uint32_t()> frames_;
  std::unique_ptr<Replay> game_;    // being played
  std::unique_ptr<Replay> naming_;  // ended in ENTER_NAME, its name being typed
  std::uint32_t start_frame_ = 0;
  bool pin_clock_ = false;
  bool loaded_ = false;
  Capture capture_;
};

}  // namespace

std::unique_ptr<Platform> make_journal(Platform& inner, const ReplayOptions& cmd,
                                       const std::string& words, std::string& error) {
  std::unique_ptr<SessionScript> session;
  if (!cmd.record_file.empty()) {
    // The session and its photos are the player's alone, like the replays:
    // the photo shows whatever was on the screen.
    const int fd = ::open(cmd.record_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    struct stat mode {};
    if (fd >= 0 && ::fstat(fd, &mode) == 0 && S_ISREG(mode.st_mode)) ::fchmod(fd, 0600);
    std::FILE* f = fd < 0 ? nullptr : ::fdopen(fd, "w");
    if (fd >= 0 && f == nullptr) ::close(fd);
    if (f == nullptr) {
      error = "cannot write the recording " + cmd.record_file + ": " + std::strerror(errno);
      return nullptr;
    }
    // Photos go beside a file of ours; beside a device or a pipe
    // (/dev/stdout, /dev/full) there is no such place.
    struct stat st {};
    const bool regular = ::fstat(::fileno(f), &st) == 0 && S_ISREG(st.st_mode);
    const bool photo = !cmd.record_no_desktop && regular;
    session = std::make_unique<SessionScript>(f, cmd.record_file, photo);
    session->words(words);
    if (photo) {
      std::fprintf(stderr,
                   "murel: recording this session to %s, with a photo of your screen beside it "
                   "(%s.desktop-*.png); --record-no-desktop leaves the photo out\n",
                   cmd.record_file.c_str(), cmd.record_file.c_str());
    } else if (cmd.record_no_desktop) {
      std::fprintf(stderr, "murel: recording this session to %s\n", cmd.record_file.c_str());
    } else {
      std::fprintf(stderr,
                   "murel: recording this session to %s, without a photo of your screen (it is "
                   "not a plain file to put one beside)\n",
                   cmd.record_file.c_str());
    }
  }
  return std::make_unique<Journal>(inner, std::move(session));
}

RecordingSink recording_sink() {
  if (g_journal == nullptr) return {};
  return {[] {
            if (g_journal != nullptr) g_journal->game_started();
          },
          [] {
            if (g_journal != nullptr) g_journal->game_ended();
          },
          [] {
            if (g_journal != nullptr) g_journal->game_placed();
          },
          save_replays};
}

void journal_seed(std::uint32_t seed) {
  if (g_journal != nullptr) g_journal->seed(seed);
}

void journal_table_rejected() {
  if (g_journal != nullptr) g_journal->keep_files = true;
}

void save_replays() {
  if (g_journal == nullptr || replay_running()) return;
  g_journal->finish_session();
  Platform& p = *g_platform;
  // No folder of replays is made before there is one to keep.
  if (g_journal->finished.empty() && p.replay_names().empty()) return;
  const bool locked = p.replay_lock();
  // The table as it now stands in the store decides, so that a second copy
  // of the program that saved meanwhile keeps its own entries' replays.
  PlayerRecord table[HIGH_SCORES];
  if (!read_stored_table(table)) std::memcpy(table, high_scores, sizeof table);
  auto in_table = [&](const PlayerRecord& r) {
    for (const PlayerRecord& entry : table) {
      if (same_record(entry, r)) return true;
    }
    return false;
  };
  // The files there are, by the record their header holds.
  std::vector<std::pair<std::string, PlayerRecord>> files;
  for (const std::string& name : p.replay_names()) {
    std::string text;
    PlayerRecord record;
    if (p.replay_read(name, text) && parse_replay_record(text, record)) {
      files.emplace_back(name, record);
    }
  }
  auto has_file = [&](const PlayerRecord& r) {
    for (const auto& f : files) {
      if (same_record(f.second, r)) return true;
    }
    return false;
  };
  // This run's games in the table get their file, also when another copy's
  // save took it away and this copy's next save brings the entry back.
  std::uint32_t unique = random_state ^ p.time_seconds() * 2654435761u ^ p.clock_ms();
  std::vector<Replay>& finished = g_journal->finished;
  for (const Replay& r : finished) {
    if (!in_table(r.record) || has_file(r.record)) continue;
    unique = unique * 1664525u + 1013904223u;
    const std::string name = replay_file_name(r.record, unique);
    if (p.replay_write(name, format_replay(r))) files.emplace_back(name, r.record);
  }
  // Only a file of ours whose entry has gone goes: a damaged or foreign one
  // is left for its owner to look at.
  for (const auto& [name, record] : files) {
    if (!in_table(record) && !g_journal->keep_files) p.replay_remove(name);
  }
  // A game pushed off both tables will not come back.
  std::erase_if(finished, [&](const Replay& r) {
    if (in_table(r.record)) return false;
    for (const PlayerRecord& entry : high_scores) {
      if (same_record(entry, r.record)) return false;
    }
    return true;
  });
  if (locked) p.replay_unlock();
}

}  // namespace murel
