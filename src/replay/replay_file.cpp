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

// Turns a Replay into text and back, and derives the key and file name of its record.
// format_replay sends values through a Writer in a fixed order: magic and version, record, end,
// snapshot, events, trailer; parse_replay asks a Reader for the same order, so a change on one
// side needs its twin on the other. Both snapshot halves expand REPLAY_STATE, which keeps their
// fields in step. Reading stops at the first failure, whose reason stays in the Reader until the
// parse hands it out.
constexpr const char* MAGIC = "murel replay";
constexpr const char* TRAILER = "end-of-replay";
// ---- Writing --------------------------------------------------------------

void hex_bytes(std::string& out, const char* bytes, std::size_t n) {
  static const char digits[] = "0123456789abcdef";
  for (std::size_t i = 0; i < n; ++i) {
    // Through unsigned char, since a negative char would shift to a negative index into `digits`.
    // The byte 0xc3 gives 12 and 3, written "c3".
    const auto b = static_cast<unsigned char>(bytes[i]);
    out += digits[b >> 4];
    out += digits[b & 15];
  }
}

// A NUL-terminated text of at most `limit` bytes, "-" when empty.
void hex_text(std::string& out, const char* text, std::size_t limit) {
  const std::size_t n = strnlen(text, limit);
  if (n == 0) {
    // An empty word would vanish between two spaces when the line is split, and the words after it
    // would move up one place; "-" keeps the place.
    out += '-';
  } else {
    hex_bytes(out, text, n);
  }
}

// Builds the text word by word: each word puts a space before itself unless it opens a line, so
// that callers never handle separators. end() closes the line and must follow its last word.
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
    // The whole field goes out, including what lies behind the name's NUL, because same_record and
    // the key compare and hash those bytes too.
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
  // Keeps a reference to the text, and the words are views into it: the string must outlive the
  // Reader and stay unchanged meanwhile.
  explicit Reader(const std::string& text) : text_(text) {}

  // The next line's words; false at the end of the text.
  bool next_line() {
    if (pos_ >= text_.size()) return false;
    std::size_t end = text_.find('\n', pos_);
    if (end == std::string::npos) end = text_.size();
    std::string_view line(text_.data() + pos_, end - pos_);
    // One step past the newline, so a text that ends in a newline yields no further empty line.
    // Without a final newline this lands beyond the size, which the test at the top also takes as
    // the end.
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

  // Takes the next word as a decimal number from `low` to `high`, both included. It works in 64
  // bits so that the full signed and unsigned 32-bit ranges pass through one check before get()
  // narrows the value.
  bool number(std::int64_t low, std::int64_t high, std::int64_t& out) {
    if (word_ >= words_.size()) return fail("a number is missing");
    const std::string_view w = words_[word_++];
    const char* first = w.data();
    const char* last = first + w.size();
    auto [end, ec] = std::from_chars(first, last, out);
    // from_chars stops at the first character it can't use, so "12x" would pass as 12 without the
    // test on `end`.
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
    // A text needs n < size to leave room for its NUL: a field of 4 bytes takes at most 6 digits,
    // while an exact one takes 8 and no fewer.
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
    // Kept before update_crc runs, so that the comparison is with the checksum the file gave even
    // if the call stores its own result in `r`.
    const std::uint32_t crc = r.crc;
    if (update_crc(r) != crc) return fail("a record's checksum does not match");
    if (std::memchr(r.name, 0, NAME_SIZE) == nullptr) return fail("a name has no end");
    return true;
  }

  // Called after the last value of a line; words left over mean that the line doesn't have the
  // expected layout.
  bool done() {
    if (word_ != words_.size()) return fail("the line has more than it should");
    return true;
  }

  // Keeps the first reason only, so callers further out may fail again without hiding the cause.
  // It returns false for use in a return statement.
  bool fail(const std::string& what) {
    if (error_.empty()) error_ = "line " + std::to_string(line_number_) + ": " + what;
    return false;
  }
  std::size_t words_left() const { return words_.size() - word_; }
  std::string_view word(std::size_t i) const { return words_[i]; }
  std::size_t word_count() const { return words_.size(); }
  // Checks no bounds: callers make sure first that so many words are there, as words_left() would
  // wrap around once word_ passed the end.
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

// ---- The snapshot's lines --------------------------------------------------
// A value goes on the line its entry names; the next keyword ends that
// line. A codec of rows writes each element on a line of its own.

class SnapshotWriter {
 public:
  explicit SnapshotWriter(Writer& w) : w_(w) {}
  template <class C>
  void value(const char* line, const typename C::type& v) {
    if constexpr (C::rows) {
      close();
      for (int i = 0; i < C::count; ++i) {
        w_.word(line).num(i);
        C::element::write(w_, v[static_cast<std::size_t>(i)]);
        w_.end();
      }
    } else {
      // Compared as text, since equal keywords from separate macro expansions need not share an
      // address. With fps 18 and max_frames 3, the two `rate` entries give one line, "rate 18 3".
      if (line_ == nullptr || std::strcmp(line_, line) != 0) {
        close();
        w_.word(line);
        line_ = line;
      }
      C::write(w_, v);
    }
  }
  void close() {
    if (line_ != nullptr) w_.end();
    line_ = nullptr;
  }

 private:
  Writer& w_;
  const char* line_ = nullptr;
};

class SnapshotReader {
 public:
  explicit SnapshotReader(Reader& in) : in_(in) {}
  template <class C>
  bool value(const char* line, typename C::type& v, const GameSnapshot& whole) {
    if constexpr (C::rows) {
      if (!close()) return false;
      for (int i = 0; i < C::count; ++i) {
        std::int64_t index = 0;
        // The range i to i makes the index a check: rows must come complete and in order.
        if (!in_.expect(line) || !in_.number(i, i, index) ||
            !C::element::read(in_, v[static_cast<std::size_t>(i)], whole) || !in_.done()) {
          return false;
        }
      }
      return true;
    } else {
      if (line_ == nullptr || std::strcmp(line_, line) != 0) {
        if (!close() || !in_.expect(line)) return false;
        line_ = line;
      }
      return C::read(in_, v, whole);
    }
  }
  // Forgets the open line even when its check fails; with no line open there is nothing to check
  // and it succeeds.
  bool close() {
    const bool open = line_ != nullptr;
    line_ = nullptr;
    return !open || in_.done();
  }

 private:
  Reader& in_;
  const char* line_ = nullptr;
};

void write_snapshot(Writer& w, const GameSnapshot& s) {
  using namespace replay_codec;
  SnapshotWriter lines(w);
// The codec is the variadic part because the commas in a type such as Number<std::int32_t, 0, 1>
// split it into several macro arguments.
#define MUREL_WRITE(line, name, variable, ...) lines.value<__VA_ARGS__>(#line, s.name);
  REPLAY_STATE(MUREL_WRITE)
#undef MUREL_WRITE
  lines.close();
}

bool read_snapshot(Reader& in, GameSnapshot& s) {
  using namespace replay_codec;
  SnapshotReader lines(in);
  bool ok = true;
// `s` is passed twice, as the field to fill and as the snapshot read so far: the swarm and
// particle codecs take their expected counts from `options`, which must therefore come earlier in
// REPLAY_STATE.
#define MUREL_READ(line, name, variable, ...) ok = ok && lines.value<__VA_ARGS__>(#line, s.name, s);
  REPLAY_STATE(MUREL_READ)
#undef MUREL_READ
  return ok && lines.close();
}

bool header(Reader& in, PlayerRecord& record) {
  std::int64_t version = 0;
  if (!in.next_line()) return in.fail("the file is empty");
  // MAGIC is written as one word but holds a space, so with the version it comes back as three.
  if (in.word_count() != 3 || in.word(0) != "murel" || in.word(1) != "replay") {
    return in.fail("not a murel replay");
  }
  in.skip(2);
  if (!in.number(1, 1000000, version)) return false;
  // Tested before the record is read, so that another format is reported as such and not as a
  // broken record line.
  if (version != REPLAY_VERSION) {
    return in.fail("a replay of format " + std::to_string(version) + ", this build reads " +
                   std::to_string(REPLAY_VERSION));
  }
  return in.expect("record") && in.record(record) && in.done();
}

// The messages that 'm' and 't' events may carry; parse_replay refuses a replay with any other id.
// A new kind of input has to be added here before its recordings can be read back.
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
  // Padded with zeros to 16 digits, so that each key has the same length and the rest of a file
  // name starts at a fixed place.
  std::snprintf(out, sizeof out, "%016llx", static_cast<unsigned long long>(h));
  return out;
}

std::string replay_file_name(const PlayerRecord& record, std::uint32_t unique) {
  char tail[24];
  std::snprintf(tail, sizeof tail, "-%08x.replay", unique);
  return replay_record_key(record) + tail;
}

std::string format_replay(const Replay& r) {
  Writer w;
  w.word(MAGIC).num(REPLAY_VERSION).end();
  w.word("record").record(r.record).end();
  w.word("end").num(r.end_state).num(r.end_frame).end();
  write_snapshot(w, r.start);
  w.word("events").num(static_cast<long long>(r.events.size())).end();
  for (const ReplayEvent& e : r.events) {
    const char kind[2] = {static_cast<char>(e.kind), 0};
    w.num(e.frame).word(kind);
    // A posted event is just its frame and kind, "12 q", and its id reads back as 0. A popup adds
    // its command, "12 p 5", and a message all three values, "12 m 256 37 1".
    if (e.kind != ReplayEvent::posted) w.num(e.id);
    if (e.kind == ReplayEvent::message || e.kind == ReplayEvent::taken) {
      w.num(e.wparam).num(e.lparam);
    }
    w.end();
  }
  w.word(TRAILER).end();
  return w.text;
}

// Reads no further than the record line, so true says nothing about the rest of the text. On
// false, `out` may be partly filled.
Result parse_replay_record(const std::string& text, PlayerRecord& out) {
  Reader in(text);
  return header(in, out);
}

Result parse_replay(const std::string& text, Replay& out, std::string& error) {
  Reader in(text);
  // Filled apart from `out`, which is assigned only once the last check has passed; a failed parse
  // leaves the caller's replay as it was.
  Replay r;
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
  if (!read_snapshot(in, r.start)) return failed();
  // The events: no more than the text can hold, in frame order, each a
  // message the game takes from outside.
  std::int64_t count = 0;
  // The bound also limits the reserve below: a text of 8000 bytes can't ask for more than 1000
  // events.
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
    // The count of words less those left is the index of the next unread word, here the kind.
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
    // Several events may share a frame, and the last may fall on end_frame itself. With end_frame
    // 500, the frames 3, 3, 500 pass, while 2 after 3, or 501, fails.
    if (e.frame > r.end_frame || (!r.events.empty() && e.frame < r.events.back().frame)) {
      in.fail("events out of frame order");
      return failed();
    }
    r.events.push_back(e);
  }
  if (!in.expect(TRAILER) || !in.done()) return failed();
  // Even a blank line counts as text here; only the newline that ends the trailer may follow it.
  if (in.next_line()) {
    in.fail("text after the end of the replay");
    return failed();
  }
  out = std::move(r);
  return true;
}

}  // namespace murel
