// The line ring, the input line and the drawing of the system screen.
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "base/texts.h"
#include "dd/dd.h"
#include "game/game.h"
#include "input/input.h"
#include "platform/platform.h"
#include "sprite/sprite.h"
#include "term/term.h"
#include "windoze/windoze.h"

namespace murel {

const char* const SHELL_PROMPT = "%\t";

namespace {

// Cuts to 63 characters. The source may lie inside the ring (even in the
// slot being written), hence memmove.
void set_line(int index, const char* text) {
  const std::size_t length = strnlen(text, CONSOLE_LINE_SIZE - 1);
  std::memmove(console_ring[index], text, length);
  console_ring[index][length] = 0;
}

int input_index() { return (top_line + CONSOLE_LINES - 1) % CONSOLE_LINES; }

// Moves everything up one row; the bottom row becomes an empty input line.
// Only the first byte of the new input line is cleared.
void advance_line() {
  top_line = (top_line + 1) % CONSOLE_LINES;
  console_ring[input_index()][0] = 0;
}

}  // namespace

const char* console_row(int r) { return console_ring[(top_line + r) % CONSOLE_LINES]; }
char* console_input_line() { return console_ring[input_index()]; }
void console_set_input(const char* text) { set_line(input_index(), text); }

void console_print(const char* text) {
  set_line(input_index(), text);
  advance_line();
}

void console_printf(const char* format, ...) {
  char text[128];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  console_print(text);
}

void console_reset() {
  std::memset(console_ring, 0, sizeof console_ring);
  // The file tables are constant data; there is nothing to rebuild.
  last_drawn_top = -1;
  console_mode = CONSOLE_NORMAL;
  set_line(21, VERSION_TEXT);
  set_line(0, "Lumi-lumi mode");
  set_line(1, "");
  set_line(2, SHELL_PROMPT);
  top_line = 3;
  prompt_length = 2;
}

void console_key(std::uint32_t key) {
  if (console_mode == CONSOLE_BLUE_SCREEN) {
    console_set_input(SHELL_PROMPT);
    prompt_length = 2;
    console_mode = CONSOLE_NORMAL;
    return;
  }
  char* line = console_input_line();
  const int length = static_cast<int>(strnlen(line, CONSOLE_LINE_SIZE - 1));
  switch (key) {
    case VK_BACK:
      if (length > prompt_length) line[length - 1] = 0;
      return;
    case VK_RETURN: {
      // The finished line keeps its slot, now one row up; the interpreter
      // may print over that slot, so it works on a copy.
      const char* finished = line;
      advance_line();
      console_execute(finished);
      return;
    }
    case VK_F12:
      GameState = saved_state;
      RedrawFlag = 1;
      shift_down = 0;
      return;
    default:
      if (length < CONSOLE_INPUT_MAX) {
        line[length] = translate_key(key);
        line[length + 1] = 0;
      }
      return;
  }
}

void console_draw(std::uint8_t* surface) {
  if (console_mode == CONSOLE_BLUE_SCREEN) {
    render_slots.step_animation();
    render_slots.draw_background(surface);
    return;
  }
  if (frame_counter % 8 == 0) render_slots.step_animation();
  if (RedrawFlag || last_drawn_top != top_line) {
    render_slots.draw_background(surface);
    for (int r = 0; r < CONSOLE_LINES; ++r) draw_text(surface, 16, 16 + 20 * r, console_row(r));
    last_drawn_top = top_line;
    RedrawFlag = 0;
    return;
  }
  render_slots.draw_background_rect(surface, 16, 436, 608, 20);
  draw_text(surface, 16, 436, console_input_line());
}

}  // namespace murel
