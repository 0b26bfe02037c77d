// The virtual files: their table, what each shows, the editor of the
// writable ones and the rank listing of the high-score table.
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "base/texts.h"
#include "bg/bg.h"
#include "dd/dd.h"
#include "game/game.h"
#include "input/input.h"
#include "term/term.h"
#include "windoze/windoze.h"

namespace murel {

// Prints the virtual files on the console, edits those that can be changed and lists the high
// scores by a chosen column. A file is known by its index in this table, and the FILE_ constants
// used below are such indices, so entries and constants must keep the same order. Editing is a
// dialogue spread over many calls: console_edit finds the file and open_for_edit asks the first
// question. Each later line goes through console_edit to an answer function, until finish_edit
// restores the shell prompt. Between calls the dialogue lives in console_mode, edit_file,
// edit_record and edit_step.
const VirtualFile file_table[FILE_COUNT] = {
    {"bg", MODULE_FILE},      {"bgfx", MODULE_FILE},    {"credits", TEXT_FILE},
    {"current", PLAYER_FILE}, {"dd", MODULE_FILE},      {"display", TEXT_FILE},
    {"exec", TEXT_FILE},      {"font", IMAGE_FILE},     {"fps", TEXT_FILE},
    {"game", MODULE_FILE},    {"gfx", MODULE_FILE},     {"global", MODULE_FILE},
    {"input", MODULE_FILE},   {"joystick", TEXT_FILE},  {"label0", IMAGE_FILE},
    {"label1", IMAGE_FILE},   {"label2", IMAGE_FILE},   {"label3", IMAGE_FILE},
    {"license", TEXT_FILE},   {"log", MODULE_FILE},     {"main", MODULE_FILE},
    {"numbers", IMAGE_FILE},  {"options", TEXT_FILE},   {"player0", PLAYER_FILE},
    {"player1", PLAYER_FILE}, {"player2", PLAYER_FILE}, {"player3", PLAYER_FILE},
    {"player4", PLAYER_FILE}, {"player5", PLAYER_FILE}, {"player6", PLAYER_FILE},
    {"player7", PLAYER_FILE}, {"player8", PLAYER_FILE}, {"player9", PLAYER_FILE},
    {"sound", MODULE_FILE},   {"sprite", MODULE_FILE},  {"spritefx", MODULE_FILE},
    {"state", TEXT_FILE},     {"term", MODULE_FILE},    {"tiles", IMAGE_FILE},
    {"title", IMAGE_FILE},    {"version", TEXT_FILE},   {"windoze", MODULE_FILE},
};

namespace {

// The name is the key that ties an entry to file_table; a module file without a matching entry
// here shows nothing and counts 0 lines.
struct ModuleInfo {
  const char* name;
  const char* build_time;
  int lines;
};

// The figures the module files have always shown.
constexpr ModuleInfo module_info[] = {
    {"bg", "00:24:52 May 12 2003", 1634},     {"bgfx", "00:24:53 May 12 2003", 1275},
    {"dd", "00:24:54 May 12 2003", 400},      {"game", "00:24:55 May 12 2003", 883},
    {"gfx", "00:24:56 May 12 2003", 357},     {"global", "00:24:57 May 12 2003", 70},
    {"input", "00:24:58 May 12 2003", 619},   {"log", "00:24:59 May 12 2003", 114},
    {"main", "00:24:59 May 12 2003", 116},    {"sound", "00:25:00 May 12 2003", 113},
    {"sprite", "00:25:02 May 12 2003", 1005}, {"spritefx", "00:25:03 May 12 2003", 871},
    {"term", "00:25:04 May 12 2003", 1063},   {"windoze", "00:25:05 May 12 2003", 226},
};

struct ImageInfo {
  const char* name;
  int width;
  int height;
};

constexpr ImageInfo image_info[] = {
    {"font", 14, 1320}, {"label0", 200, 17},  {"label1", 68, 32}, {"label2", 84, 32},
    {"label3", 84, 32}, {"numbers", 20, 352}, {"tiles", 32, 192}, {"title", 320, 180},
};

// Takes the table by reference so that its length is deduced. The result points into the table
// itself, or is null when no name matches exactly.
template <typename Info, std::size_t N>
const Info* find_info(const Info (&table)[N], const char* name) {
  for (const Info& info : table) {
    if (std::strcmp(info.name, name) == 0) return &info;
  }
  return nullptr;
}

bool valid_index(int index) { return index >= 0 && index < FILE_COUNT; }

// Needs an index that is_player accepts, since it checks nothing itself. The ten player files must
// stay consecutive: FILE_PLAYER0 + 3 gives high_scores[3]. The reference is to the live record, so
// writes through it take effect at once.
PlayerRecord& player_record(int index) {
  return index == FILE_CURRENT ? current_record : high_scores[index - FILE_PLAYER0];
}

bool is_player(int index) {
  return index == FILE_CURRENT || (index >= FILE_PLAYER0 && index <= FILE_PLAYER9);
}

const char* yes_no(bool on) { return on ? "yes" : "no"; }

// The state names the state file knows; every other value reads as the
// terminal's own state.
const char* saved_state_name(std::int32_t state) {
  return state >= WAIT_START && state <= SHOW_STATS ? state_name(state) : "SYS_STATE";
}

// The masked bits are compared as one number, not flag by flag, so a combination of bits can be an
// animation of its own.
const char* animation_name(std::uint32_t bits) {
  switch (bits & OPT_ANIM_MASK) {
    case OPT_ANIM_FRACTAL: return "fractal";
    case OPT_ANIM_DUST: return "dust";
    case OPT_ANIM_SWARM: return "swarm";
    default: return "none";
  }
}

// The typed value as a decimal integer: blanks skipped, an optional sign,
// digits up to the first other character, 0 without digits. A number
// beyond the 32-bit range stops at its end of the range instead of
// overflowing.
std::int32_t read_value(const char* text) {
  const char* c = text;
  while (*c == ' ' || *c == '\t' || *c == '\n' || *c == '\v' || *c == '\f' || *c == '\r') ++c;
  bool negative = false;
  if (*c == '+' || *c == '-') negative = *c++ == '-';
  constexpr std::int64_t limit = std::int64_t{1} << 31;
  std::int64_t v = 0;
  for (; *c >= '0' && *c <= '9'; ++c) {
    v = v * 10 + (*c - '0');
    // Clamping after every digit keeps v at 2^31 or less, so the next v * 10 + 9 fits easily in 64
    // bits however many digits follow.
    if (v > limit) v = limit;
  }
  // The limit 2^31 is itself a valid negative result but one too large for a positive one:
  // "-3000000000" gives -2147483648, "3000000000" gives 2147483647.
  if (negative) return static_cast<std::int32_t>(-v);
  return static_cast<std::int32_t>(v == limit ? limit - 1 : v);
}

// These two keep the bits and change only the reading: -1 is stored as 4294967295 and comes back
// as -1.
std::uint32_t as_stat(std::int32_t v) { return static_cast<std::uint32_t>(v); }
std::int32_t as_signed(std::uint32_t v) { return static_cast<std::int32_t>(v); }

// The prompt is part of the input line, and prompt_length is what stops backspace from eating into
// it. Both must change together: "\t\tname =\t" sets the length to 9.
void ask(const char* prompt) {
  console_set_input(prompt);
  prompt_length = static_cast<std::int32_t>(std::strlen(prompt));
}

void finish_edit() {
  console_mode = CONSOLE_NORMAL;
  ask(SHELL_PROMPT);
}

// The name the player typed, cut to what a name may hold; the bytes after
// it are cleared so that the record's checksum covers no stale bytes.
void set_name(PlayerRecord& record, const char* text) {
  const std::size_t length = strnlen(text, NAME_TYPED_MAX);
  // Clearing comes before copying, so text must not point into record.name.
  std::memset(record.name, 0, sizeof record.name);
  std::memcpy(record.name, text, length);
}

// Only sets up the dialogue; the answer arrives in a later call. For a player file, edit_step -1
// stands for the name, which comes before the numbered statistics. A file that can't be edited
// leaves console_mode as it was.
void open_for_edit(int index) {
  if (is_player(index)) {
    edit_record = &player_record(index);
    console_mode = CONSOLE_EDIT;
    edit_step = -1;
    ask("\t\tname =\t");
    return;
  }
  switch (index) {
    case FILE_OPTIONS:
      console_mode = CONSOLE_EDIT;
      ask("\t\toptions =\t");
      return;
    case FILE_FPS:
      console_mode = CONSOLE_EDIT;
      ask("\t\texpected fps =\t");
      return;
    case FILE_EXEC:
      console_mode = CONSOLE_EDIT;
      ask("\t\texec count =\t");
      return;
    default: console_print("\t\tPermission denied"); return;
  }
}

// An empty answer keeps the options, and a negative one restores OPT_DEFAULT. Text without digits
// reads as 0 and is applied as 0. The listing comes after apply_options so that it shows the
// resulting value.
void answer_options(const char* text) {
  if (*text != 0) {
    const std::int32_t v = read_value(text);
    apply_options(v >= 0 ? static_cast<std::uint32_t>(v) : OPT_DEFAULT);
  }
  show_text_file(FILE_OPTIONS);
  finish_edit();
}

// An empty answer stands for the present value, which goes through the same check. After a refusal
// the mode stays CONSOLE_EDIT, so the next line is taken as a new answer.
void answer_fps(const char* text) {
  const std::int32_t v = *text != 0 ? read_value(text) : fps;
  if (v < 2) {
    console_print("\t\tinvalid value");
    ask("\t\texpected fps =\t");
    return;
  }
  fps = v;
  // The frame limit follows the rate: 60 gives 360000. Multiplying as unsigned makes a very large
  // rate wrap instead of overflowing a signed integer.
  max_frames = as_signed(as_stat(v) * 6000u);
  show_text_file(FILE_FPS);
  finish_edit();
}

void answer_exec(const char* text) {
  const std::int32_t v = *text != 0 ? read_value(text) : exec_count;
  if (v < 0) {
    console_print("\t\tinvalid value");
    ask("\t\texec count =\t");
    return;
  }
  exec_count = v;
  show_text_file(FILE_EXEC);
  finish_edit();
}

// Handles one answer per call and then asks for the next field. Each value goes straight into the
// live record, and an empty answer leaves its field alone. With edit_step at -1 the name is
// stored, the step becomes 0 and next_prompt[0] asks for the score; the answer at step 6, the
// time, ends the dialogue.
void answer_player(const char* text) {
  static const char* const next_prompt[] = {
      "\t\tscore =\t",     "\t\tcells =\t",       "\t\tblocks =\t", "\t\tclusters =\t",
      "\t\tmax chain =\t", "\t\tmax cluster =\t", "\t\ttime =\t",
  };
  PlayerRecord& record = *edit_record;
  const bool empty = *text == 0;
  if (edit_step == -1) {
    if (!empty) set_name(record, text);
  } else if (edit_step >= 0 && edit_step <= 6) {
    // Statistics 0 (score) to 6 (time) in record order.
    std::uint32_t& field = record_stat(record, edit_step);
    if (!empty) field = as_stat(read_value(text));
    // The comparison is unsigned, so a typed -1, stored as 4294967295, also ends up as SCORE_MAX.
    if (edit_step == 0 && record.score > SCORE_MAX) record.score = SCORE_MAX;
  }
  // The checksum is computed once, after the last field is in. Leaving here also keeps the index
  // into next_prompt between 0 and 6 below.
  if (edit_step >= 6 || edit_step < -1) {
    console_printf("\t\tcrc = 0x%08x", update_crc(record));
    finish_edit();
    return;
  }
  ++edit_step;
  ask(next_prompt[edit_step]);
}

}  // namespace

// Returns the line count it printed, or 0 if the index or the name is unknown, so a caller can add
// up results without checking them.
int show_module_file(int index) {
  if (!valid_index(index)) return 0;
  const ModuleInfo* info = find_info(module_info, file_table[index].name);
  if (info == nullptr) return 0;
  console_printf("\t\ttime = %s", info->build_time);
  console_printf("\t\tlines = %d", info->lines);
  return info->lines;
}

void show_image_file(int index) {
  if (!valid_index(index)) return;
  const ImageInfo* info = find_info(image_info, file_table[index].name);
  if (info == nullptr) return;
  console_printf("\t\twidth = %d", info->width);
  console_printf("\t\theight = %d", info->height);
}

void show_player_file(int index) {
  if (!is_player(index)) return;
  PlayerRecord& r = player_record(index);
  // The length is bounded and passed as a precision, so printing doesn't depend on a terminator
  // within the name.
  const int name_length = static_cast<int>(strnlen(r.name, NAME_SIZE - 1));
  console_printf("\t\tname = %.*s", name_length, r.name);
  console_printf("\t\tscore = %d", as_signed(r.score));
  console_printf("\t\tcells = %d", as_signed(r.cells));
  console_printf("\t\tblocks = %d", as_signed(r.blocks));
  console_printf("\t\tclusters = %d", as_signed(r.clusters));
  console_printf("\t\tmax chain = %d", as_signed(r.max_chain));
  console_printf("\t\tmax cluster = %d", as_signed(r.max_cluster));
  console_printf("\t\ttime = %d", as_signed(r.time));
  // The running game's record carries no checksum until it is asked for.
  console_printf("\t\tcrc = 0x%08x", update_crc(r));
}

void show_text_file(int index) {
  switch (index) {
    case FILE_CREDITS:
      console_print("\t\tMany thanks to the people who tested");
      console_print("\t\tMurel, including:");
      console_print("\t\t\t\tevery player who sent a report,");
      console_print("\t\t\t\tthe players who kept their replays,");
      console_print("\t\t\t\tthe testers of every pixel format,");
      console_print("\t\t\t\tthe chasers of the longest chains");
      console_print("\t\t\t\tand all who ever pressed F12.");
      console_print("");
      console_print("\t\tThe murel project thanks its players.");
      return;
    case FILE_DISPLAY:
      console_printf("\t\tsize = (%d, %d)", desktop_width, desktop_height);
      console_printf("\t\tpixel format = %s", pixel_format_name(pixel_format));
      return;
    case FILE_EXEC: console_printf("\t\texecute count = %d", exec_count); return;
    case FILE_FPS: {
      console_printf("\t\texpected fps = %d", fps);
      console_printf("\t\tmaximum frames = %d", max_frames);
      // The history is a ring of four, and the mask wraps each position: an index of 6 starts at
      // slot 2 and prints slots 2, 3, 0, 1.
      const int oldest = fps_history_index & 3;
      console_printf("\t\tactual fps = %d, %d, %d, %d", fps_history[oldest],
                     fps_history[(oldest + 1) & 3], fps_history[(oldest + 2) & 3],
                     fps_history[(oldest + 3) & 3]);
      return;
    }
    case FILE_JOYSTICK:
      if (joystick_captured) {
        console_printf("\t\tjoystick %d captured", joystick_id + 1);
      } else if (joystick_available) {
        console_print("\t\tjoystick not captured");
      } else {
        console_print("\t\tjoystick not available");
      }
      return;
    case FILE_LICENSE:
      console_print("\t\tMIT License");
      console_print("\t\tCopyright (c) 2026 the murel project");
      console_print("\t\tFree to use, copy, change, merge and");
      console_print("\t\tshare, with this notice kept in copies.");
      console_print("\t\tProvided as is, without any warranty.");
      return;
    case FILE_OPTIONS:
      console_printf("\t\toptions = %d", as_signed(options));
      console_printf("\t\tsound enabled (1) =\t\t\t\t\t\t\t\t\t\t%s", yes_no(options & OPT_SOUND));
      // The single sounds count as enabled only together with the main sound bit: options of 2
      // show "no" here, options of 3 show "yes".
      console_printf("\t\tblip sound enabled (2) =\t\t\t\t\t%s",
                     yes_no((options & OPT_SOUND) && (options & OPT_BLIP)));
      console_printf("\t\tclear sound enabled (4) =\t\t\t\t%s",
                     yes_no((options & OPT_SOUND) && (options & OPT_CLEAR)));
      console_printf("\t\tspecial sound enabled (8) =\t\t%s",
                     yes_no((options & OPT_SOUND) && (options & OPT_SPECIAL)));
      console_printf("\t\ttransparency enabled (16) =\t\t%s", yes_no(options & OPT_TRANSPARENCY));
      console_printf("\t\ttranslucency enabled (32) =\t\t%s", yes_no(options & OPT_TRANSLUCENCY));
      console_printf("\t\tbackground enabled (64) =\t\t\t\t%s", yes_no(options & OPT_BACKGROUND));
      console_printf("\t\tanimated bg (128, 256) =\t\t\t\t\t%s", animation_name(options));
      console_printf("\t\twhite particles (512) =\t\t\t\t\t\t%s",
                     yes_no(options & OPT_WHITE_PARTICLES));
      return;
    case FILE_STATE: console_printf("\t\tstate = %s", saved_state_name(saved_state)); return;
    case FILE_VERSION:
      console_printf("\t\t%s", VERSION_TEXT);
      console_printf("\t\t%s", CREDIT_TEXT);
      return;
    default: return;
  }
}

// Serves both as the edit command and as the receiver of answers, depending on console_mode. In
// edit mode the whole line is the answer and isn't searched for a file name. A state that fits no
// editable file ends the dialogue, so the console can't stay stuck in it.
void console_edit(const char* line) {
  if (console_mode == CONSOLE_EDIT) {
    if (is_player(edit_file) && edit_record != nullptr) {
      answer_player(line);
    } else if (edit_file == FILE_OPTIONS) {
      answer_options(line);
    } else if (edit_file == FILE_FPS) {
      answer_fps(line);
    } else if (edit_file == FILE_EXEC) {
      answer_exec(line);
    } else {
      finish_edit();
    }
    return;
  }
  const char* argument = console_argument(line);
  if (argument == nullptr) {
    console_print("missing arg");
    return;
  }
  for (int i = 0; i < FILE_COUNT; ++i) {
    if (std::strcmp(file_table[i].name, argument) != 0) continue;
    console_printf("%s:", file_table[i].name);
    // Kept for the following calls, whose lines hold just the answer and not the file's name.
    edit_file = i;
    open_for_edit(i);
    return;
  }
  console_print("no match");
}

void console_rank(const char* line) {
  // The values serve as indices into words and as statistic numbers for record_stat, so all three
  // must keep the same order.
  enum Column { SCORE, CELLS, BLOCKS, CLUSTERS, MAX_CHAIN, MAX_CLUSTER, TIME, CRC };
  static const char* const words[] = {"score",     "cells",       "blocks", "cluster",
                                      "max chain", "max cluster", "time",   "crc"};
  Column column = SCORE;
  if (const char* argument = console_argument(line)) {
    const auto has = [argument](const char* word) {
      return std::strstr(argument, word) != nullptr;
    };
    // Words are found anywhere in the argument, and a later match replaces an earlier one: "cell
    // time" ranks by time. "max" has to be tested first, because "max cluster" also contains
    // "cluster". With no known word the column stays SCORE.
    if (has("max")) {
      if (has("cluster")) column = MAX_CLUSTER;
      if (has("chain")) column = MAX_CHAIN;
    } else {
      if (has("cell")) column = CELLS;
      if (has("block")) column = BLOCKS;
      if (has("cluster")) column = CLUSTERS;
      if (has("chain")) column = MAX_CHAIN;
      if (has("time")) column = TIME;
      if (has("crc")) column = CRC;
    }
  }
  // Six tabs, "name" and 22 tabs make 32 characters, which puts the column's title right above the
  // values at value_at.
  static constexpr char header[] = "\t\t\t\t\t\tname\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t";
  static_assert(sizeof header - 1 == 32);
  console_printf("%s%s", header, words[column]);

  constexpr int row_cells = 42;
  constexpr int value_at = 32;
  for (int i = 1; i <= HIGH_SCORES; ++i) {
    PlayerRecord& entry = high_scores[i - 1];
    char row[CONSOLE_LINE_SIZE];
    std::memset(row, '\t', row_cells);
    row[row_cells] = 0;
    // Written over the tabs without their terminators.
    char text[CONSOLE_LINE_SIZE];
    const int name_length = static_cast<int>(strnlen(entry.name, NAME_SIZE - 1));
    std::snprintf(text, sizeof text, "\t\t%2d.\t%.*s", i, name_length, entry.name);
    // The rank takes six characters, so names start under "name" in the header. The bound keeps a
    // long name within the row.
    std::memcpy(row, text, strnlen(text, row_cells));
    const std::uint32_t value = record_stat(entry, static_cast<int>(column));
    if (column == CRC) {
      std::snprintf(text, sizeof text, "0x%08X", value);
    } else {
      std::snprintf(text, sizeof text, "%u", value);
    }
    // Written last, so the value wins over the tail of a long name. Ten characters are left, just
    // enough for 4294967295 or for 0x with eight digits.
    std::memcpy(row + value_at, text, strnlen(text, row_cells - value_at));
    console_print(row);
  }
}

}  // namespace murel
