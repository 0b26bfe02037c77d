// The command interpreter: one character picks the command, capital words
// anywhere in the line pick between the two commands sharing it.
#include <cstdio>
#include <cstring>
#include <ctime>

#include "dd/dd.h"
#include "game/game.h"
#include "input/input.h"
#include "platform/platform.h"
#include "term/term.h"
#include "windoze/windoze.h"

namespace murel {

namespace {

// The match is case-sensitive and accepts the word wherever it stands, so "CAT CLEAR" clears the
// console and shows no file.
bool contains(const char* line, const char* word) { return std::strstr(line, word) != nullptr; }

// The argument is the empty string (every name matches) or a prefix.
bool prefix_matches(const char* argument, const char* name) {
  return std::strncmp(name, argument, std::strlen(argument)) == 0;
}

void show_files(const char* line) {
  const char* argument = console_argument(line);
  // Without a space after the command there is no argument, while a space followed by no letter or
  // digit gives an empty one: "CAT" is refused, but "CAT *" shows all 42 files.
  if (argument == nullptr) {
    console_print("missing arg");
    return;
  }
  int matches = 0;
  int lines = 0;
  for (int i = 0; i < FILE_COUNT; ++i) {
    const VirtualFile& file = file_table[i];
    if (!prefix_matches(argument, file.name)) continue;
    ++matches;
    console_printf("%s:", file.name);
    switch (file.kind) {
      // Only this kind adds to the line count, so the total below covers module files alone and is
      // left out when it is zero.
      case MODULE_FILE: lines += show_module_file(i); break;
      case PLAYER_FILE: show_player_file(i); break;
      case IMAGE_FILE: show_image_file(i); break;
      case TEXT_FILE: show_text_file(i); break;
    }
  }
  if (matches == 0) {
    console_print("no match");
  } else if (matches >= 2) {
    console_printf("%d objects", matches);
    if (lines > 0) console_printf("\t\tlines = %d", lines);
  }
}

void list_files(const char* line) {
  const char* argument = console_argument(line);
  const char* names[FILE_COUNT];
  int n = 0;
  for (const VirtualFile& file : file_table) {
    if (argument == nullptr || prefix_matches(argument, file.name)) names[n++] = file.name;
  }
  if (n == 0) {
    console_print("no match");
    return;
  }
  constexpr int row_cells = 42;
  // Rounds up to fill four columns: 42 names give 45 / 4 = 11 rows, which is the height of text,
  // and 5 names give 2. More than 44 files would need a taller text.
  const int rows = (n + 3) / 4;
  char text[11][CONSOLE_LINE_SIZE];
  for (int r = 0; r < rows; ++r) {
    // Tabs fill the whole row first; the names are then copied over them without terminators, so
    // each row stays one string of 42 characters.
    std::memset(text[r], '\t', row_cells);
    text[r][row_cells] = 0;
  }
  for (int k = 0; k < n; ++k) {
    // Names run down the columns, each 10 cells wide: with 11 rows, k = 12 lands in row 1 at cell
    // 10. Cutting at 8 characters keeps two tabs between neighbours, and since k / rows is at most
    // 3, no name passes cell 38.
    const std::size_t length = strnlen(names[k], 8);
    std::memcpy(&text[k % rows][10 * (k / rows)], names[k], length);
  }
  for (int r = 0; r < rows; ++r) console_print(text[r]);
}

void print_date() {
  char text[32];
  format_date(g_platform->time_seconds(), text);
  console_print(text);
}

void reset_everything() {
  reset_scores();
  // Going through apply_options instead of assigning options makes the converted art and the
  // drawing routines follow the defaults too.
  apply_options(OPT_DEFAULT);
}

void print_help() {
  console_print("\t\t!!\t\t\t\t\tdate\t\tgo\t\t\t\tquit\t\t\tstart");
  console_print("\t\tcat\t\t\t\ted\t\t\t\tinfo\t\trank\t\t\ttime");
  console_print("\t\tclear\t\texit\t\tls\t\t\t\treset\t\tvi");
  console_print("\t\tblue screen of death");
}

// Letters are expected in upper case; a lower-case one, an unlisted one or the 0 of an empty line
// ends in the help.
void run_command(char command, const char* line) {
  switch (command) {
    case '!':
    case '1':
      // The history never starts its command with ! or 1, so this runs once.
      console_print(strnlen(history_line, 2) == 2 ? history_line + 2 : "");
      console_execute(history_line);
      break;
    case 'B': console_mode = CONSOLE_BLUE_SCREEN; break;
    case 'C':
    case 'I':
      if (contains(line, "CLEAR")) {
        console_reset();
      } else {
        show_files(line);
      }
      break;
    case 'D':
    case 'T': print_date(); break;
    case 'E':
    case 'V':
      if (contains(line, "EXIT")) {
        destroy_window();
      } else {
        console_edit(line);
      }
      break;
    case 'G':
      GameState = saved_state;
      RedrawFlag = 1;
      break;
    case 'L': list_files(line); break;
    case 'Q': destroy_window(); break;
    case 'R':
      if (contains(line, "RESET")) {
        reset_everything();
      } else {
        console_rank(line);
      }
      break;
    case 'S': GameState = CALIBRATION_START; break;
    default: print_help(); break;
  }
}

}  // namespace

// The result points into argument_buffer, so it holds only until the next call. The search starts
// behind the prompt.
const char* console_argument(const char* line) {
  const std::size_t length = strnlen(line, CONSOLE_LINE_SIZE - 1);
  std::size_t i = prompt_length > 0 ? static_cast<std::size_t>(prompt_length) : 0;
  while (i < length && line[i] != ' ') ++i;
  if (i >= length) return nullptr;
  // Clearing the whole buffer also supplies the terminator: at most 62 characters can follow the
  // space, and the buffer holds 64.
  std::memset(argument_buffer, 0, sizeof argument_buffer);
  int n = 0;
  for (++i; i < length; ++i) {
    const char c = line[i];
    // Spaces and punctuation are dropped, not treated as an end: "ED Player 3" gives "player3".
    if (c >= 'A' && c <= 'Z') {
      argument_buffer[n++] = static_cast<char>(c - 'A' + 'a');
    } else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
      argument_buffer[n++] = c;
    }
  }
  return argument_buffer;
}

void format_date(std::uint32_t seconds, char (&out)[32]) {
  static const char* const days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const std::time_t when = static_cast<std::time_t>(seconds);
  const std::tm* t = std::localtime(&when);
  // The range checks protect the two name tables from a bad index; the fallback text has the same
  // length as a real date.
  if (t == nullptr || t->tm_wday < 0 || t->tm_wday > 6 || t->tm_mon < 0 || t->tm_mon > 11) {
    std::snprintf(out, sizeof out, "%s", "??? ??? ?? ??:??:?? ????\n");
    return;
  }
  // The remainders hold every number to its column width, so the text is 25 characters plus the
  // terminator. In UTC, 0 seconds gives "Thu Jan 01 00:00:00 1970".
  std::snprintf(out, sizeof out, "%s %s %02d %02d:%02d:%02d %04d\n", days[t->tm_wday],
                months[t->tm_mon], t->tm_mday % 100, t->tm_hour % 100, t->tm_min % 100,
                t->tm_sec % 100, (t->tm_year + 1900) % 10000);
}

void console_execute(const char* finished) {
  // Output may print over the slot the finished line came from, and a
  // repeat passes history_line itself: work on a copy.
  char line[CONSOLE_LINE_SIZE];
  const std::size_t length = strnlen(finished, CONSOLE_LINE_SIZE - 1);
  std::memcpy(line, finished, length);
  line[length] = 0;

  // While editing, the line is an answer and not a command: it skips the history and the dispatch,
  // and the prompt is left to the editor.
  if (console_mode == CONSOLE_EDIT) {
    const std::size_t start = prompt_length > 0 ? static_cast<std::size_t>(prompt_length) : 0;
    console_edit(start < length ? line + start : "");
    return;
  }
  // Index 2 is the first character behind the two-character shell prompt.
  const char command = length > 2 ? line[2] : 0;
  if (command != '!' && command != '1') std::memcpy(history_line, line, length + 1);
  run_command(command, line);
  // A command may have changed the mode, as B does, and then the shell prompt must not come back.
  // The text and prompt_length are set together because console_set_input does not touch the
  // length.
  if (console_mode == CONSOLE_NORMAL) {
    console_set_input(SHELL_PROMPT);
    prompt_length = 2;
  }
}

}  // namespace murel
