// The system screen: a 22-line ring of text over the background, its input
// line with the prompt, the interpreter and the virtual files.
#pragma once

#include <cstdint>

namespace murel {

constexpr int CONSOLE_LINES = 22;
constexpr int CONSOLE_LINE_SIZE = 64;
constexpr int CONSOLE_INPUT_MAX = 43;

enum ConsoleMode : std::int32_t {
  CONSOLE_NORMAL = 0,
  CONSOLE_EDIT = 1,
  CONSOLE_BLUE_SCREEN = 2,
};

extern char console_ring[CONSOLE_LINES][CONSOLE_LINE_SIZE];
extern std::int32_t top_line;
extern std::int32_t prompt_length;
extern std::int32_t console_mode;
extern std::int32_t last_drawn_top;

// Row r (0 top .. 21 the input line) as shown.
const char* console_row(int r);
char* console_input_line();

void console_reset();
void console_print(const char* text);
void console_key(std::uint32_t key);
void console_draw(std::uint8_t* surface);
void console_execute(char* line);

}  // namespace murel
