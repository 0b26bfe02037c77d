// A terminal freshly reset over the fake platform, with recording stand-ins
// for the art conversion and the routine selection, and helpers that type
// a line key by key and read the rows back.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "dd/dd.h"
#include "fake_platform.h"
#include "game/game.h"
#include "input/input.h"
#include "term/term.h"

namespace murel::testing {

// What the option-dependent preparations were asked to do, in order.
inline std::vector<std::string>& slot_calls() {
  static std::vector<std::string> calls;
  return calls;
}

class TermTest : public CoreTest {
 protected:
  TermTest() : saved_slots_(render_slots) {
    slot_calls().clear();
    render_slots.convert_art = []() -> Result {
      slot_calls().push_back("convert_art");
      return true;
    };
    render_slots.select_render_slots = [] { slot_calls().push_back("select_render_slots"); };
    std::strcpy(history_line, "???");
    GameState = SYS_STATE;
    console_reset();
  }
  ~TermTest() override { render_slots = saved_slots_; }

  // Presses nothing: the terminal acts on releases only, so a character is
  // its key's release (with Shift held for the shifted signs).
  static void type(const std::string& text) {
    for (char c : text) {
      std::uint32_t key = static_cast<unsigned char>(c);
      bool shifted = false;
      if (c >= 'a' && c <= 'z') key = static_cast<std::uint32_t>(c - 'a' + 'A');
      if (c == '.') key = 0xBE;
      if (c == '-') key = 0xBD;
      if (c == '!') key = '1', shifted = true;
      shift_down = shifted ? 1 : 0;
      console_key(key);
      shift_down = 0;
    }
  }
  // Types a command line and finishes it with Enter.
  static void enter(const std::string& text) {
    type(text);
    console_key(VK_RETURN);
  }

  static std::vector<std::string> rows() {
    std::vector<std::string> all;
    for (int r = 0; r < CONSOLE_LINES; ++r) all.emplace_back(console_row(r));
    return all;
  }
  // The n rows just above the input row, top to bottom.
  static std::vector<std::string> above(int n) {
    const std::vector<std::string> all = rows();
    return {all.end() - 1 - n, all.end() - 1};
  }
  static std::string input() { return console_input_line(); }

 private:
  RenderSlots saved_slots_;
};

}  // namespace murel::testing
