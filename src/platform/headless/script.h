// The headless run's script: one command a line, parsed completely before
// the program starts so that a bad line stops the run with its line number
// before anything happens. This module only reads the text; the backend
// carries the commands out as the frame loop asks for its messages.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace murel::headless {

enum class Op {
  frames,
  wait,
  down,
  up,
  key,
  type,
  mouse,
  press,
  release,
  popup,
  menu,
  joy,
  joybutton,
  activate,
  close,
  move,
  fail,
  dump,
  screenshot,
  rawshot,
  // Additions for recorded sessions (docs/replays.md).
  clock,         // a: the clock reading from now on, in ms
  post,          // a, b, c: message id, wparam, lparam
  desktop,       // text: the picture of the start, or of the next capture
  desktop_size,  // a, b: a plain picture of this size, likewise
  // Start options, only before every other command.
  seed,          // a
  pixel_format,  // a
  joysticks,     // a
  setting,       // text: value name, a: the value
  store_empty,   // the store holds nothing: a first run
  words,         // text: the command line's other words
};

// Whether `op` is a start option (a line that must come first).
bool is_start_option(Op op);

// One key message a keyboard command posts.
struct KeyStroke {
  std::uint32_t vk = 0;
  bool down = false;
};

struct ScriptCommand {
  Op op = Op::frames;
  int line = 0;
  // frames: count; wait: limit; mouse, press, release, joy: x, y;
  // mouse: buttons; popup, menu: command id; activate: 0 or 1; move: the
  // window's new screen position as signed 16-bit values.
  std::uint32_t a = 0;
  std::uint32_t b = 0;
  std::uint32_t c = 0;
  // press, release: the right button; joybutton: down.
  bool flag = false;
  // press, release: `c` is the button state word the message carries.
  bool buttons = false;
  // wait: the state wanted; any of the calibration states when
  // `calibration` is set.
  int state = 0;
  bool calibration = false;
  std::vector<KeyStroke> keys;  // down, up, key, type
  std::string text;             // fail: fault name; dump, screenshot, rawshot: file
};

// False with "script line N: ..." in `error` at the first bad line.
bool parse_script(const std::string& text, std::vector<ScriptCommand>& out, std::string& error);

// The virtual-key code of a key name or 0x code; false when it names none.
bool parse_key(const std::string& word, std::uint32_t& vk);
// The key that types character `c` on a US keyboard, and whether Shift is
// held for it; false when no key types it.
bool us_key_for(char c, std::uint32_t& vk, bool& shift);

// Default frame limit of a wait.
constexpr std::uint32_t DEFAULT_WAIT_LIMIT = 100000;

}  // namespace murel::headless
