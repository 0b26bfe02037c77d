// The system screen: a 22-line ring of text over the background, its input
// line with the prompt, the interpreter that runs a finished line, and the
// 42 virtual files it lists, shows and edits.
//
// Every output line goes through console_print, which cuts it to 63
// characters; every buffer here is fixed and every copy is bounded.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/game.h"

namespace murel {

// ---- Console screen -----------------------------------------------------
constexpr int CONSOLE_LINES = 22;
constexpr int CONSOLE_LINE_SIZE = 64;
constexpr int CONSOLE_INPUT_MAX = 43;  // prompt included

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

extern const char* const SHELL_PROMPT;  // "%\t"

// Row r (0 top .. 21 the input line) as shown.
const char* console_row(int r);
char* console_input_line();
// Replaces the input line (no line advance); `prompt_length` is the
// caller's business.
void console_set_input(const char* text);

void console_reset();
void console_print(const char* text);
// console_print of a formatted line.
void console_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
void console_key(std::uint32_t key);
void console_draw(std::uint8_t* surface);

// ---- Command interpreter ------------------------------------------------
extern char history_line[CONSOLE_LINE_SIZE];
extern char argument_buffer[CONSOLE_LINE_SIZE];

// `line` is the finished input line, prompt included.
void console_execute(const char* line);
// The argument of `line`: its letters and digits after the first space,
// lower-cased; nullptr when the line has no space after its prompt.
const char* console_argument(const char* line);
// "Www Mmm DD hh:mm:ss YYYY\n" for `seconds` since 1970, in local time.
void format_date(std::uint32_t seconds, char (&out)[32]);

// ---- Virtual files ------------------------------------------------------
enum FileKind : std::int32_t {
  MODULE_FILE = 0,
  PLAYER_FILE = 1,
  IMAGE_FILE = 2,
  TEXT_FILE = 3,
};

struct VirtualFile {
  const char* name;
  FileKind kind;
};

constexpr int FILE_COUNT = 42;
extern const VirtualFile file_table[FILE_COUNT];

// File indexes the editor and the text files are chosen by.
enum : int {
  FILE_CREDITS = 2,
  FILE_CURRENT = 3,
  FILE_DISPLAY = 5,
  FILE_EXEC = 6,
  FILE_FPS = 8,
  FILE_JOYSTICK = 13,
  FILE_LICENSE = 18,
  FILE_OPTIONS = 22,
  FILE_PLAYER0 = 23,
  FILE_PLAYER9 = 32,
  FILE_STATE = 36,
  FILE_VERSION = 40,
};

// Edit state, meaningful only while console_mode is CONSOLE_EDIT.
extern std::int32_t edit_file;
extern std::int32_t edit_step;  // -1 name, 0 score ... 6 time
extern PlayerRecord* edit_record;

// Prints the module's two lines and returns its line count.
int show_module_file(int index);
void show_player_file(int index);
void show_image_file(int index);
void show_text_file(int index);
// In CONSOLE_NORMAL `line` is the whole ed/vi command line; in
// CONSOLE_EDIT it is the answer typed after the field prompt.
void console_edit(const char* line);
void console_rank(const char* line);

// ---- State --------------------------------------------------------------
void reset_term_state();

}  // namespace murel
