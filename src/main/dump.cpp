// The state as one JSON object, named as the program's own variables. Byte
// strings map byte for byte to U+0000..U+00FF.
#include <cstdio>
#include <string>

#include "bg/bg.h"
#include "dd/dd.h"
#include "game/game.h"
#include "input/input.h"
#include "main/main.h"
#include "term/term.h"
#include "windoze/windoze.h"

namespace murel {
namespace {

// Builds JSON text in one pass and leaves the nesting to the caller: each open() needs its own
// close(), and inside an object each value needs a key() before it. The methods return *this so
// that calls can be chained.
class Json {
 public:
  std::string text;

  Json& key(const char* name) {
    comma();
    text += '"';
    text += name;
    text += "\":";
    // The value after the colon counts as a first item, so the comma() inside number(), bytes() or
    // open() adds nothing there: key("a").number(1).key("b").number(2) gives "a":1,"b":2.
    fresh_ = true;
    return *this;
  }
  Json& number(long long v) {
    comma();
    text += std::to_string(v);
    return *this;
  }
  // At most `limit` bytes, up to the first NUL.
  Json& bytes(const char* s, std::size_t limit) {
    comma();
    text += '"';
    for (std::size_t i = 0; i < limit && s[i]; ++i) {
      const unsigned char c = static_cast<unsigned char>(s[i]);
      if (c == '"' || c == '\\') {
        text += '\\';
        text += static_cast<char>(c);
      } else if (c >= 0x20 && c < 0x7F) {
        text += static_cast<char>(c);
      } else {
        char escape[8];
        std::snprintf(escape, sizeof escape, "\\u%04x", c);
        text += escape;
      }
    }
    text += '"';
    return *this;
  }
  Json& open(char bracket) {
    comma();
    text += bracket;
    fresh_ = true;
    return *this;
  }
  Json& close(char bracket) {
    text += bracket;
    // The closed object or array was itself an item, so whatever follows it in its parent needs a
    // comma, even when it was empty.
    fresh_ = false;
    return *this;
  }
  Json& pair(int a, int b) { return open('[').number(a).number(b).close(']'); }

 private:
  // Runs before each item but not before a closing bracket, so no trailing comma can arise.
  // Clearing fresh_ makes the next sibling put its comma.
  void comma() {
    if (!fresh_) text += ',';
    fresh_ = false;
  }
  bool fresh_ = true;
};

void record(Json& j, PlayerRecord& r) {
  j.open('{').key("name").bytes(r.name, NAME_SIZE);
  // Position k here is the index handed to record_stat(), so the order of the names has to match
  // that function's.
  static const char* const names[8] = {"score",     "cells",       "blocks", "clusters",
                                       "max_chain", "max_cluster", "time",   "crc"};
  for (int k = 0; k < 8; ++k) j.key(names[k]).number(record_stat(r, k));
  j.close('}');
}

}  // namespace

std::string dump_state() {
  Json j;
  j.open('{');
  j.key("GameState").number(GameState);
  const char* name = state_name(GameState);
  j.key("state_name").bytes(name, 64);
  j.key("state_timer").number(state_timer);
  j.key("drop_timer").number(drop_timer);
  j.key("fps").number(fps);
  j.key("max_frames").number(max_frames);
  j.key("level").number(level);
  j.key("chain_multiplier").number(chain_multiplier);
  j.key("paused").number(paused);
  j.key("forced_column").number(forced_column);
  j.key("force_special").number(force_special);
  j.key("RedrawFlag").number(RedrawFlag);
  j.key("block").open('{');
  j.key("column").number(block.column).key("height").number(block.height);
  j.key("lower").number(block.lower).key("upper").number(block.upper);
  j.close('}');
  j.key("board").open('[');
  for (const auto& column : board) {
    j.open('[');
    for (Cell c : column) j.number(c);
    j.close(']');
  }
  j.close(']');
  j.key("current");
  record(j, current_record);
  j.key("high_scores").open('[');
  for (PlayerRecord& r : high_scores) record(j, r);
  j.close(']');
  j.key("options").number(options);
  j.key("exec_count").number(exec_count);
  j.key("frame_counter").number(frame_counter);
  j.key("fps_history").open('[');
  // Starts at fps_history_index and wraps round the four slots with & 3: index 2 gives slots 2, 3,
  // 0, 1.
  for (int i = 0; i < 4; ++i) j.number(fps_history[(fps_history_index + i) & 3]);
  j.close(']');
  j.key("saved_state").number(saved_state);
  j.key("shift_down").number(shift_down);
  j.key("random_state").number(random_state);
  j.key("console").open('{');
  j.key("mode").number(console_mode);
  j.key("top_line").number(top_line);
  j.key("prompt_length").number(prompt_length);
  j.key("rows").open('[');
  for (int r = 0; r < CONSOLE_LINES; ++r) j.bytes(console_row(r), CONSOLE_LINE_SIZE);
  j.close(']');
  j.close('}');
  j.key("joystick").open('{');
  j.key("available").number(joystick_available);
  j.key("captured").number(joystick_captured);
  j.key("id").number(joystick_id);
  j.close('}');
  j.key("window_pos").pair(window_pos.x, window_pos.y);
  j.key("cursor_pos").pair(cursor_pos.x, cursor_pos.y);
  j.key("desktop").pair(desktop_width, desktop_height);
  j.key("pixel_format").number(pixel_format);
  // run_program() clears g_platform at its end; a dump made without a platform reports 0.
  j.key("clock_ms").number(g_platform ? g_platform->clock_ms() : 0);
  j.close('}');
  return j.text;
}

}  // namespace murel
