#include <cstring>

#include "term/term.h"

namespace murel {

// The command interpreter proper comes with the terminal's commands; until
// then a finished line only gets the shell prompt back.
void console_execute(char* /*line*/) {
  if (console_mode != CONSOLE_NORMAL) return;
  char* input = console_input_line();
  std::strcpy(input, "%\t");
  prompt_length = 2;
}

}  // namespace murel
