// The replay file: a small line-based text, written and read here, and the
// state snapshot it carries.
#include <charconv>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "bgfx/bgfx.h"
#include "dd/dd.h"
#include "game/game.h"
#include "input/input.h"
#include "replay/replay.h"
#include "term/term.h"
#include "windoze/windoze.h"

namespace murel {

namespace {

constexpr const char* MAGIC = "murel replay";
constexpr const char* TRAILER = "end-of-replay";
constexpr int FRACTAL_ENTRIES = PARTICLES;
constexpr int DUST_ENTRIES = 1024;
constexpr int SWARM_ENTRIES = 4 * SWARM_SIZE;

int entries_in_use(std::uint32_t options) {
  switch (options & OPT_ANIM_MASK) {
    case OPT_ANIM_FRACTAL: return FRACTAL_ENTRIES;
    case OPT_ANIM_DUST: return DUST_ENTRIES;
    case OPT_ANIM_SWARM: return SWARM_ENTRIES;
    default: return 0;
  }
}

// ---- Writing --------------------------------------------------------------

void hex_bytes(std::string& out, const char* bytes, std::size_t n) {
  static const char digits[] = "0123456789abcdef";
  for (std::size_t i = 0; i < n; ++i) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    out += digits[b >> 4];
    out += digits[b & 15];
  }
}

// A NUL-terminated text of at most `limit` bytes, "-" when empty.
void hex_text(std::string& out, const char* text, std::size_t limit) {
  const std::size_t n = strnlen(text, limit);
  if (n == 0) {
    out += '-';
  } else {
    hex_bytes(out, text, n);
  }
}

class Writer {
 public:
  std::string text;
  Writer& word(const char* w) {
    space();
    text += w;
    return *this;
  }
  Writer& num(long long v) {
    space();
    text += std::to_string(v);
    return *this;
  }
  Writer& record(const PlayerRecord& r) {
    space();
    hex_bytes(text, r.name, NAME_SIZE);
    PlayerRecord copy = r;
    for (int k = 0; k < 8; ++k) num(record_stat(copy, k));
    return *this;
  }
  Writer& hex(const char* s, std::size_t limit) {
    space();
    hex_text(text, s, limit);
    return *this;
  }
  void end() {
    text += '\n';
    fresh_ = true;
  }

 private:
  void space() {
    if (!fresh_) text += ' ';
    fresh_ = false;
  }
  bool fresh_ = true;
};

// ---- Reading --------------------------------------------------------------

class Reader {
 public:
  explicit Reader(const std::string& text) : text_(text) {}

  // The next line's words; false at the end of the text.
  bool next_line() {
    if (pos_ >= text_.size()) return false;
    std::size_t end = text_.find('\n', pos_);
    if (end == std::string::npos) end = text_.size();
    std::string_view line(text_.data() + pos_, end - pos_);
    pos_ = end + 1;
    ++line_number_;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    words_.clear();
    word_ = 0;
    std::size_t i = 0;
    while (i < line.size()) {
      while (i < line.size() && line[i] == ' ') ++i;
      std::size_t j = i;
      while (j < line.size() && line[j] != ' ') ++j;
      if (j > i) words_.push_back(line.substr(i, j - i));
      i = j;
    }
    return true;
  }

  // The next line must start with `keyword`.
  bool expect(const char* keyword) {
    if (!next_line()) return fail(std::string("the file ends before its '") + keyword + "' line");
    if (words_.empty() || words_[0] != keyword) {
      return fail(std::string("'") + keyword + "' expected");
    }
    word_ = 1;
    return true;
  }

  bool number(std::int64_t low, std::int64_t high, std::int64_t& out) {
    if (word_ >= words_.size()) return fail("a number is missing");
    const std::string_view w = words_[word_++];
    const char* first = w.data();
    const char* last = first + w.size();
    auto [end, ec] = std::from_chars(first, last, out);
    if (ec != std::errc() || end != last) return fail("'" + std::string(w) + "' is not a number");
    if (out < low || out > high) {
      return fail(std::string(w) + " is out of range (" + std::to_string(low) + " to " +
                  std::to_string(high) + ")");
    }
    return true;
  }
  template <typename T>
  bool get(std::int64_t low, std::int64_t high, T& out) {
    std::int64_t v = 0;
    if (!number(low, high, v)) return false;
    out = static_cast<T>(v);
    return true;
  }
  bool i32(std::int32_t& out) { return get(INT32_MIN, INT32_MAX, out); }
  bool u32(std::uint32_t& out) { return get(0, UINT32_MAX, out); }

  // Hex bytes of exactly `size` bytes (`exact`) or a text of fewer than
  // `size` bytes without NUL ("-" empty), NUL-terminated into `out`.
  bool hex(char* out, std::size_t size, bool exact) {
    if (word_ >= words_.size()) return fail("a text is missing");
    const std::string_view w = words_[word_++];
    std::memset(out, 0, size);
    if (!exact && w == "-") return true;
    const std::size_t n = w.size() / 2;
    if (w.size() % 2 != 0 || n == 0 || (exact ? n != size : n >= size)) {
      return fail("'" + std::string(w.substr(0, 16)) + "' is not a text of this field");
    }
    for (std::size_t i = 0; i < n; ++i) {
      const int hi = digit(w[2 * i]);
      const int lo = digit(w[2 * i + 1]);
      if (hi < 0 || lo < 0) return fail("bad hex digit");
      out[i] = static_cast<char>(hi * 16 + lo);
      if (!exact && out[i] == 0) return fail("a text holds a NUL byte");
    }
    return true;
  }

  bool record(PlayerRecord& r) {
    r = PlayerRecord{};
    if (!hex(r.name, NAME_SIZE, true)) return false;
    for (int k = 0; k < 8; ++k) {
      if (!u32(record_stat(r, k))) return false;
    }
    const std::uint32_t crc = r.crc;
    if (update_crc(r) != crc) return fail("a record's checksum does not match");
    if (std::memchr(r.name, 0, NAME_SIZE) == nullptr) return fail("a name has no end");
    return true;
  }

  bool done() {
    if (word_ != words_.size()) return fail("the line has more than it should");
    return true;
  }

  bool fail(const std::string& what) {
    if (error_.empty()) error_ = "line " + std::to_string(line_number_) + ": " + what;
    return false;
  }
  std::size_t words_left() const { return words_.size() - word_; }
  std::string_view word(std::size_t i) const { return words_[i]; }
  std::size_t word_count() const { return words_.size(); }
  void skip(std::size_t n) { word_ += n; }
  const std::string& error() const { return error_; }

 private:
  static int digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  }

  const std::string& text_;
  std::size_t pos_ = 0;
  int line_number_ = 0;
  std::vector<std::string_view> words_;
  std::size_t word_ = 0;
  std::string error_;
};

bool header(Reader& in, PlayerRecord& record) {
  std::int64_t version = 0;
  if (!in.next_line()) return in.fail("the file is empty");
  if (in.word_count() != 3 || in.word(0) != "murel" || in.word(1) != "replay") {
    return in.fail("not a murel replay");
  }
  in.skip(2);
  if (!in.number(1, 1000000, version)) return false;
  if (version != REPLAY_VERSION) {
    return in.fail("a replay of format " + std::to_string(version) + ", this build reads " +
                   std::to_string(REPLAY_VERSION));
  }
  return in.expect("record") && in.record(record) && in.done();
}

bool is_replayed_message(std::uint32_t id) {
  switch (id) {
    case WM_MOVE:
    case WM_ACTIVATE:
    case WM_CLOSE:
    case WM_KEYDOWN:
    case WM_KEYUP:
    case WM_COMMAND:
    case WM_MOUSEMOVE:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
    case MM_JOY1MOVE:
    case MM_JOY2MOVE:
    case MM_JOY1BUTTONDOWN:
    case MM_JOY2BUTTONDOWN:
    case MM_JOY1BUTTONUP:
    case MM_JOY2BUTTONUP: return true;
    default: return false;
  }
}

}  // namespace

bool same_record(const PlayerRecord& a, const PlayerRecord& b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

std::string replay_record_key(const PlayerRecord& record) {
  // FNV-1a over the 64 bytes of the record, as stored.
  std::uint64_t h = 0xcbf29ce484222325ull;
  const auto* bytes = reinterpret_cast<const unsigned char*>(&record);
  for (std::size_t i = 0; i < sizeof record; ++i) {
    h ^= bytes[i];
    h *= 0x100000001b3ull;
  }
  char out[24];
  std::snprintf(out, sizeof out, "%016llx", static_cast<unsigned long long>(h));
  return out;
}

std::string replay_file_name(const PlayerRecord& record, std::uint32_t unique) {
  char tail[24];
  std::snprintf(tail, sizeof tail, "-%08x.replay", unique);
  return replay_record_key(record) + tail;
}

std::string format_replay(const Replay& r) {
  const GameSnapshot& s = r.start;
  Writer w;
  w.word(MAGIC).num(REPLAY_VERSION).end();
  w.word("record").record(r.record).end();
  w.word("end").num(r.end_state).num(r.end_frame).end();
  w.word("random").num(s.random_state).end();
  w.word("rate").num(s.fps).num(s.max_frames).end();
  w.word("options").num(s.options).end();
  w.word("exec_count").num(s.exec_count).end();
  w.word("frame_counter").num(s.frame_counter).end();
  w.word("timers").num(s.state_timer).num(s.drop_timer).num(s.chain_multiplier).end();
  w.word("input");
  for (std::int32_t h : s.hold) w.num(h);
  w.num(s.shift_down).num(s.saved_state).num(s.mouse_buttons);
  w.num(s.cursor_pos.x).num(s.cursor_pos.y).end();
  w.word("joystick").num(s.joystick[0]).num(s.joystick[1]).num(s.joystick[2]).end();
  w.word("window").num(s.window_active).num(s.window_pos.x).num(s.window_pos.y).end();
  for (int i = 0; i < HIGH_SCORES; ++i) w.word("table").num(i).record(s.table[i]).end();
  w.word("console");
  for (std::int32_t v : s.console) w.num(v);
  w.end();
  for (int i = 0; i < CONSOLE_LINES; ++i) {
    w.word("line").num(i).hex(s.console_ring[i], CONSOLE_LINE_SIZE).end();
  }
  w.word("history").hex(s.history_line, CONSOLE_LINE_SIZE).end();
  w.word("argument").hex(s.argument_buffer, CONSOLE_LINE_SIZE).end();
  w.word("animation").num(s.map_count).num(s.step_count);
  w.num(s.wind.start_x).num(s.wind.start_y).num(s.wind.target_x).num(s.wind.target_y).end();
  for (int i = 0; i < 3; ++i) {
    w.word("map").num(i);
    for (std::int32_t c : s.maps[i].c) w.num(c);
    for (std::int32_t d : s.maps[i].d) w.num(d);
    w.end();
  }
  w.word("swarm").num(static_cast<long long>(s.swarm.size() / 2));
  for (std::int32_t v : s.swarm) w.num(v);
  w.end();
  w.word("particles").num(static_cast<long long>(s.particles.size() / 2));
  for (std::int32_t v : s.particles) w.num(v);
  w.end();
  w.word("events").num(static_cast<long long>(r.events.size())).end();
  for (const ReplayEvent& e : r.events) {
    const char kind[2] = {static_cast<char>(e.kind), 0};
    w.num(e.frame).word(kind);
    if (e.kind != ReplayEvent::posted) w.num(e.id);
    if (e.kind == ReplayEvent::message || e.kind == ReplayEvent::taken) {
      w.num(e.wparam).num(e.lparam);
    }
    w.end();
  }
  w.word(TRAILER).end();
  return w.text;
}

Result parse_replay_record(const std::string& text, PlayerRecord& out) {
  Reader in(text);
  return header(in, out);
}

Result parse_replay(const std::string& text, Replay& out, std::string& error) {
  Reader in(text);
  Replay r;
  GameSnapshot& s = r.start;
  auto failed = [&] {
    error = in.error();
    return false;
  };
  if (!header(in, r.record)) return failed();
  if (!in.expect("end") || !in.i32(r.end_state) || !in.u32(r.end_frame) || !in.done()) {
    return failed();
  }
  if (r.end_state != ENTER_NAME && r.end_state != SHOW_STATS) {
    in.fail("a game ends in ENTER_NAME or SHOW_STATS");
    return failed();
  }
  const bool ok =
      in.expect("random") && in.u32(s.random_state) && in.done() && in.expect("rate") &&
      in.get(2, INT32_MAX, s.fps) && in.i32(s.max_frames) && in.done() && in.expect("options") &&
      in.u32(s.options) && in.done() && in.expect("exec_count") && in.i32(s.exec_count) &&
      in.done() && in.expect("frame_counter") && in.i32(s.frame_counter) && in.done() &&
      in.expect("timers") && in.i32(s.state_timer) && in.i32(s.drop_timer) &&
      in.i32(s.chain_multiplier) && in.done() && in.expect("input") && in.i32(s.hold[0]) &&
      in.i32(s.hold[1]) && in.i32(s.hold[2]) && in.i32(s.hold[3]) && in.get(0, 1, s.shift_down) &&
      in.i32(s.saved_state) && in.get(0, 3, s.mouse_buttons) && in.i32(s.cursor_pos.x) &&
      in.i32(s.cursor_pos.y) && in.done() && in.expect("joystick") && in.get(0, 1, s.joystick[0]) &&
      in.get(0, 1, s.joystick[1]) && in.get(0, 1, s.joystick[2]) && in.done() &&
      in.expect("window") && in.i32(s.window_active) && in.i32(s.window_pos.x) &&
      in.i32(s.window_pos.y) && in.done();
  if (!ok) return failed();
  for (int i = 0; i < HIGH_SCORES; ++i) {
    std::int64_t index = 0;
    if (!in.expect("table") || !in.number(i, i, index) || !in.record(s.table[i]) || !in.done()) {
      return failed();
    }
  }
  if (!in.expect("console") || !in.get(CONSOLE_NORMAL, CONSOLE_BLUE_SCREEN, s.console[0]) ||
      !in.get(0, CONSOLE_LINES - 1, s.console[1]) || !in.get(0, CONSOLE_INPUT_MAX, s.console[2]) ||
      !in.get(0, FILE_COUNT - 1, s.console[3]) || !in.get(-1, 6, s.console[4]) ||
      !in.get(-1, HIGH_SCORES, s.console[5]) || !in.done()) {
    return failed();
  }
  for (int i = 0; i < CONSOLE_LINES; ++i) {
    std::int64_t index = 0;
    if (!in.expect("line") || !in.number(i, i, index) ||
        !in.hex(s.console_ring[i], CONSOLE_LINE_SIZE, false) || !in.done()) {
      return failed();
    }
  }
  if (!in.expect("history") || !in.hex(s.history_line, CONSOLE_LINE_SIZE, false) || !in.done() ||
      !in.expect("argument") || !in.hex(s.argument_buffer, CONSOLE_LINE_SIZE, false) ||
      !in.done()) {
    return failed();
  }
  // The fractal's draws take a remainder by the map count; its points and
  // speeds stay in the ranges its own steps keep them in.
  if (!in.expect("animation") || !in.get(2, 3, s.map_count) ||
      !in.get(0, INT32_MAX, s.step_count) || !in.get(-16, 16, s.wind.start_x) ||
      !in.get(-16, 16, s.wind.start_y) || !in.get(-16, 16, s.wind.target_x) ||
      !in.get(-16, 16, s.wind.target_y) || !in.done()) {
    return failed();
  }
  for (int i = 0; i < 3; ++i) {
    std::int64_t index = 0;
    if (!in.expect("map") || !in.number(i, i, index)) return failed();
    for (std::int32_t& c : s.maps[i].c) {
      if (!in.get(0, 2047, c)) return failed();
    }
    for (std::int32_t& d : s.maps[i].d) {
      if (!in.get(-16, 16, d)) return failed();
    }
    if (!in.done()) return failed();
  }
  std::int64_t count = 0;
  const bool swarm = (s.options & OPT_ANIM_MASK) == OPT_ANIM_SWARM;
  if (!in.expect("swarm") || !in.number(swarm ? SWARM_SIZE : 0, swarm ? SWARM_SIZE : 0, count)) {
    return failed();
  }
  s.swarm.resize(static_cast<std::size_t>(2 * count));
  for (std::size_t i = 0; i < s.swarm.size(); ++i) {
    // The leader's speed is kept within 10, the followers' within 12.
    const std::int32_t limit = i < 2 ? 10 : 12;
    if (!in.get(-limit, limit, s.swarm[i])) return failed();
  }
  if (!in.done()) return failed();
  const int entries = entries_in_use(s.options);
  if (!in.expect("particles") || !in.number(entries, entries, count)) return failed();
  s.particles.resize(static_cast<std::size_t>(2 * count));
  for (std::int32_t& v : s.particles) {
    if (!in.i32(v)) return failed();
  }
  if (!in.done()) return failed();
  // The events: no more than the text can hold, in frame order, each a
  // message the game takes from outside.
  if (!in.expect("events") || !in.number(0, static_cast<std::int64_t>(text.size() / 8), count) ||
      !in.done()) {
    return failed();
  }
  r.events.reserve(static_cast<std::size_t>(count));
  for (std::int64_t i = 0; i < count; ++i) {
    ReplayEvent e;
    if (!in.next_line()) {
      in.fail("the file ends inside its events");
      return failed();
    }
    if (!in.u32(e.frame)) return failed();
    if (in.words_left() < 1) {
      in.fail("an event is incomplete");
      return failed();
    }
    const std::string_view kind = in.word(in.word_count() - in.words_left());
    in.skip(1);
    if (kind == "q") {
      e.kind = ReplayEvent::posted;
      if (!in.done()) return failed();
    } else if (kind == "p") {
      e.kind = ReplayEvent::popup;
      if (!in.u32(e.id) || !in.done()) return failed();
    } else if (kind == "m" || kind == "t") {
      e.kind = kind == "m" ? ReplayEvent::message : ReplayEvent::taken;
      if (!in.u32(e.id) || !in.u32(e.wparam) || !in.u32(e.lparam) || !in.done()) return failed();
      if (!is_replayed_message(e.id)) {
        in.fail("message " + std::to_string(e.id) + " does not come from outside the game");
        return failed();
      }
    } else {
      in.fail("unknown event '" + std::string(kind) + "'");
      return failed();
    }
    if (e.frame > r.end_frame || (!r.events.empty() && e.frame < r.events.back().frame)) {
      in.fail("events out of frame order");
      return failed();
    }
    r.events.push_back(e);
  }
  if (!in.expect(TRAILER) || !in.done()) return failed();
  if (in.next_line()) {
    in.fail("text after the end of the replay");
    return failed();
  }
  out = std::move(r);
  return true;
}

void capture_snapshot(GameSnapshot& s) {
  s.random_state = random_state;
  s.fps = fps;
  s.max_frames = max_frames;
  s.options = options;
  s.exec_count = exec_count;
  s.frame_counter = frame_counter;
  s.state_timer = state_timer;
  s.drop_timer = drop_timer;
  s.chain_multiplier = chain_multiplier;
  s.hold[0] = hold_left;
  s.hold[1] = hold_right;
  s.hold[2] = hold_up;
  s.hold[3] = hold_down;
  s.shift_down = shift_down;
  s.saved_state = saved_state;
  s.mouse_buttons = mouse_buttons & 3;
  s.cursor_pos = cursor_pos;
  s.joystick[0] = joystick_available != 0;
  s.joystick[1] = joystick_captured != 0;
  s.joystick[2] = joystick_id != 0;
  s.window_active = window_active;
  s.window_pos = window_pos;
  std::memcpy(s.table, high_scores, sizeof s.table);
  int record = -1;
  for (int i = 0; i < HIGH_SCORES; ++i) {
    if (edit_record == &high_scores[i]) record = i;
  }
  if (edit_record == &current_record) record = HIGH_SCORES;
  const std::int32_t console[6] = {console_mode, top_line,  prompt_length,
                                   edit_file,    edit_step, record};
  std::memcpy(s.console, console, sizeof console);
  std::memcpy(s.console_ring, console_ring, sizeof s.console_ring);
  for (auto& line : s.console_ring) line[CONSOLE_LINE_SIZE - 1] = 0;
  std::memcpy(s.history_line, history_line, sizeof s.history_line);
  s.history_line[CONSOLE_LINE_SIZE - 1] = 0;
  std::memcpy(s.argument_buffer, argument_buffer, sizeof s.argument_buffer);
  s.argument_buffer[CONSOLE_LINE_SIZE - 1] = 0;
  s.map_count = map_count;
  s.step_count = step_count;
  std::memcpy(s.maps, maps, sizeof s.maps);
  s.wind = wind;
  s.swarm.clear();
  if ((options & OPT_ANIM_MASK) == OPT_ANIM_SWARM) {
    for (int i = 0; i < SWARM_SIZE; ++i) {
      s.swarm.push_back(swarm_vx[i]);
      s.swarm.push_back(swarm_vy[i]);
    }
  }
  const int entries = entries_in_use(options);
  s.particles.resize(static_cast<std::size_t>(2 * entries));
  for (int i = 0; i < entries; ++i) {
    s.particles[2 * static_cast<std::size_t>(i)] = particles.x[i];
    s.particles[2 * static_cast<std::size_t>(i) + 1] = particles.y[i];
  }
}

void start_from_snapshot(const GameSnapshot& s) {
  // The options choose the art and the drawing routines first: choosing
  // them starts the animated background afresh, which the recorded fields
  // then replace.
  options = s.options;
  if (render_slots.convert_art) static_cast<void>(render_slots.convert_art());
  if (render_slots.select_render_slots) render_slots.select_render_slots();
  random_state = s.random_state;
  fps = s.fps;
  max_frames = s.max_frames;
  exec_count = s.exec_count;
  frame_counter = s.frame_counter;
  hold_left = s.hold[0];
  hold_right = s.hold[1];
  hold_up = s.hold[2];
  hold_down = s.hold[3];
  shift_down = s.shift_down;
  saved_state = s.saved_state;
  mouse_buttons = s.mouse_buttons;
  cursor_pos = s.cursor_pos;
  joystick_available = s.joystick[0];
  joystick_captured = s.joystick[1];
  joystick_id = s.joystick[2];
  window_active = s.window_active;
  std::memcpy(high_scores, s.table, sizeof s.table);
  console_mode = s.console[0];
  top_line = s.console[1];
  prompt_length = s.console[2];
  edit_file = s.console[3];
  edit_step = s.console[4];
  edit_record = s.console[5] < 0             ? nullptr
                : s.console[5] < HIGH_SCORES ? &high_scores[s.console[5]]
                                             : &current_record;
  std::memcpy(console_ring, s.console_ring, sizeof console_ring);
  std::memcpy(history_line, s.history_line, sizeof history_line);
  std::memcpy(argument_buffer, s.argument_buffer, sizeof argument_buffer);
  last_drawn_top = -1;
  map_count = s.map_count;
  step_count = s.step_count;
  std::memcpy(maps, s.maps, sizeof maps);
  wind = s.wind;
  for (std::size_t i = 0; 2 * i + 1 < s.swarm.size() && i < SWARM_SIZE; ++i) {
    swarm_vx[i] = s.swarm[2 * i];
    swarm_vy[i] = s.swarm[2 * i + 1];
  }
  for (int i = 0; i < PARTICLES; ++i) {
    const std::size_t at = 2 * static_cast<std::size_t>(i);
    const bool kept = at + 1 < s.particles.size();
    particles.x[i] = kept ? s.particles[at] : -1;
    particles.y[i] = kept ? s.particles[at + 1] : -1;
  }
  particles_moved();

  GameState = WAIT_START;
  new_game();
  state_timer = s.state_timer;
  drop_timer = s.drop_timer;
  chain_multiplier = s.chain_multiplier;
  RedrawFlag = 1;
}

}  // namespace murel
