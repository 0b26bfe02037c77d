// The headless script parser on any text. A script either parses into
// commands that make sense (lines in order, keys that exist, fault names
// that exist, balanced key strokes for `type`) or is refused with the
// number of a line it has. Every character `type` accepts must come out
// of the game's own key translation as the character typed.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "input/input.h"
#include "platform/faults.h"
#include "platform/headless/script.h"
#include "program.h"

namespace murel::fuzz {
namespace {

using headless::Op;
using headless::ScriptCommand;

bool is_blank(char c) { return c == ' ' || c == '\t'; }

int count_lines(const std::string& text) {
  int lines = 0;
  std::size_t start = 0;
  while (start < text.size()) {
    ++lines;
    const std::size_t end = text.find('\n', start);
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return lines;
}

void check_keys(const ScriptCommand& c) {
  for (const headless::KeyStroke& k : c.keys) MUREL_FUZZ_CHECK(k.vk >= 1 && k.vk <= 0xFF, k.vk);
  switch (c.op) {
    case Op::down:
    case Op::up:
      MUREL_FUZZ_CHECK(c.keys.size() == 1 && c.keys[0].down == (c.op == Op::down),
                       static_cast<long long>(c.keys.size()));
      break;
    case Op::key:
      MUREL_FUZZ_CHECK(
          c.keys.size() == 2 && c.keys[0].down && !c.keys[1].down && c.keys[0].vk == c.keys[1].vk,
          static_cast<long long>(c.keys.size()));
      break;
    case Op::type: {
      // Every press is released, and Shift is up again at the end.
      int held = 0;
      bool shift = false;
      for (const headless::KeyStroke& k : c.keys) {
        if (k.vk == VK_SHIFT) {
          MUREL_FUZZ_CHECK(shift != k.down, k.vk);
          shift = k.down;
        } else {
          held += k.down ? 1 : -1;
          MUREL_FUZZ_CHECK(held == 0 || held == 1, held);
        }
      }
      MUREL_FUZZ_CHECK(held == 0 && !shift, held);
      break;
    }
    default: MUREL_FUZZ_CHECK(c.keys.empty(), static_cast<long long>(c.keys.size()));
  }
}

void check_command(const ScriptCommand& c) {
  check_keys(c);
  switch (c.op) {
    case Op::fail: MUREL_FUZZ_CHECK(is_fault_name(c.text), 0); break;
    case Op::dump:
    case Op::screenshot:
    case Op::rawshot:
      MUREL_FUZZ_CHECK(!c.text.empty() && !is_blank(c.text.front()) && !is_blank(c.text.back()), 0);
      break;
    case Op::mouse: MUREL_FUZZ_CHECK(c.a <= 0xFFFF && c.b <= 0xFFFF && c.c <= 3, c.c); break;
    case Op::press:
    case Op::release:
      MUREL_FUZZ_CHECK(c.a <= 0xFFFF && c.b <= 0xFFFF && (!c.buttons || c.c <= 3), c.c);
      break;
    case Op::joy: MUREL_FUZZ_CHECK(c.a <= 0xFFFF && c.b <= 0xFFFF, c.a); break;
    case Op::activate: MUREL_FUZZ_CHECK(c.a <= 1, c.a); break;
    case Op::desktop:
      MUREL_FUZZ_CHECK(!c.text.empty() && !is_blank(c.text.front()) && !is_blank(c.text.back()), 0);
      break;
    case Op::desktop_size:
      MUREL_FUZZ_CHECK(c.a >= 1 && c.b >= 1 && c.a <= 16384 && c.b <= 16384 &&
                           static_cast<std::uint64_t>(c.a) * c.b <= (32u << 20),
                       c.a);
      break;
    case Op::pixel_format: MUREL_FUZZ_CHECK(c.a <= 3, c.a); break;
    case Op::joysticks: MUREL_FUZZ_CHECK(c.a <= 2, c.a); break;
    case Op::setting: MUREL_FUZZ_CHECK(!c.text.empty(), 0); break;
    default: break;
  }
}

// The character the game makes of a key typed for `ch`: letters come out
// in capitals, Tab as a blank, and Shift leaves the bracket keys alone.
char typed_as(char ch) {
  if (ch >= 'a' && ch <= 'z') return static_cast<char>(ch - 'a' + 'A');
  if (ch == '\t') return ' ';
  if (ch == '{') return '[';
  if (ch == '}') return ']';
  return ch;
}

}  // namespace
}  // namespace murel::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace murel;
  using namespace murel::fuzz;
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::vector<headless::ScriptCommand> commands;
  std::string error;
  const bool ok = headless::parse_script(text, commands, error);
  const int lines = count_lines(text);
  if (ok) {
    MUREL_FUZZ_CHECK(error.empty(), 0);
    int previous = 0;
    bool commands_seen = false;
    for (const auto& c : commands) {
      MUREL_FUZZ_CHECK(c.line > previous && c.line <= lines, c.line);
      previous = c.line;
      check_command(c);
      // The start options come before every command.
      if (headless::is_start_option(c.op)) MUREL_FUZZ_CHECK(!commands_seen, c.line);
      if (!headless::is_start_option(c.op) && c.op != Op::desktop && c.op != Op::desktop_size) {
        commands_seen = true;
      }
    }
  } else {
    const std::string head = "script line ";
    MUREL_FUZZ_CHECK(error.compare(0, head.size(), head) == 0, 0);
    const int line = std::atoi(error.c_str() + head.size());
    MUREL_FUZZ_CHECK(line >= 1 && line <= lines, line);
    MUREL_FUZZ_CHECK(error.find(": ", head.size()) != std::string::npos, line);
  }
  // The same text parses the same way twice.
  std::vector<headless::ScriptCommand> again;
  std::string error_again;
  MUREL_FUZZ_CHECK(headless::parse_script(text, again, error_again) == ok, 0);
  MUREL_FUZZ_CHECK(again.size() == commands.size() && error_again == error, 0);

  // Every word a key name, every byte a character to type.
  for (std::size_t i = 0; i < size && i < 64; ++i) {
    std::uint32_t vk = 0;
    bool shift = false;
    const char ch = static_cast<char>(data[i]);
    if (headless::us_key_for(ch, vk, shift)) {
      MUREL_FUZZ_CHECK(vk >= 1 && vk <= 0xFF, vk);
      shift_down = shift;
      MUREL_FUZZ_CHECK(translate_key(vk) == typed_as(ch), data[i]);
    }
  }
  shift_down = 0;
  std::uint32_t vk = 0;
  if (headless::parse_key(text, vk)) MUREL_FUZZ_CHECK(vk >= 1 && vk <= 0xFF, vk);
  return 0;
}
