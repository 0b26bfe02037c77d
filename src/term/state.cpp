// The terminal's variables: this one list gives their definitions and
// reset_term_state().

#include "base/state.h"

#include "term/term.h"

namespace murel {

using ConsoleRing = char[CONSOLE_LINES][CONSOLE_LINE_SIZE];
using ConsoleLine = char[CONSOLE_LINE_SIZE];
using RecordPointer = PlayerRecord*;

// Braces do not shield commas from the preprocessor, so a macro passed as X must take the initial
// value as variadic arguments; the history_line row has three. The aliases exist because an array
// type cannot be written whole in front of a name.
#define TERM_STATE(X)                             \
  X(ConsoleRing, console_ring, {})                \
  X(std::int32_t, top_line, {0})                  \
  X(std::int32_t, prompt_length, {2})             \
  X(std::int32_t, console_mode, {CONSOLE_NORMAL}) \
  X(std::int32_t, last_drawn_top, {-1})           \
  X(ConsoleLine, history_line, {'?', '?', '?'})   \
  X(ConsoleLine, argument_buffer, {})             \
  X(std::int32_t, edit_file, {0})                 \
  X(std::int32_t, edit_step, {-1})                \
  X(RecordPointer, edit_record, {nullptr})
TERM_STATE(MUREL_DEFINE_STATE)

void reset_term_state() { TERM_STATE(MUREL_RESET_STATE) }

}  // namespace murel
