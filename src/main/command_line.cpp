// The command line: one table of options, each with its usage line and what
// it sets. A new option is one more row of OPTIONS.
#include "main/command_line.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <string_view>

#include "platform/faults.h"
#include "platform/video/video.h"

namespace murel {

namespace {

// A whole number in decimal or 0x hex, within [low, high].
bool parse_number(const std::string& text, long long low, long long high, long long& value) {
  const char* first = text.data();
  const char* last = first + text.size();
  int base = 10;
  // The size test leaves a bare "0x" to the decimal path, where it fails at the x.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    first += 2;
    base = 16;
  }
  if (first == last) return false;
  auto [end, ec] = std::from_chars(first, last, value, base);
  // The whole text must be used up, so "7x" is refused, and a number too large for long long fails
  // through ec.
  return ec == std::errc() && end == last && value >= low && value <= high;
}

// What an option's row is handed: the option as written, its value (for
// an option that takes one) and the command line to fill in.
struct OptionUse {
  // These refer to the parser's own variables and hold only during the apply call, so a row copies
  // what it wants to keep.
  const std::string& word;
  const std::string& value;
  CommandLine& cmd;
  // Being a reference, this can be written even though the rows receive a const OptionUse.
  std::string& error;

  // The value as a number within [low, high], or an error naming both.
  bool number(long long low, long long high, long long& out) const {
    // A --scale of 9 gives "--scale: '9' is not a number from 1 to 8".
    if (parse_number(value, low, high, out)) return true;
    error = word + ": '" + value + "' is not a number from " + std::to_string(low) + " to " +
            std::to_string(high);
    return false;
  }
};

// The scope is checked after the whole command line is read, so --headless may come after an
// option that needs it.
enum class Scope { any, headless_only, desktop_only };

// One row of the table. `argument` is more than usage text: nullptr makes the parser refuse a
// value, and names_a_file looks for FILE or DIR in it. `apply` returns false only after it has set
// the error.
struct Option {
  const char* name;      // "--seed"
  const char* argument;  // the value's name in the usage ("N"), nullptr for none
  Scope scope;
  const char* help;  // the usage text; a '\n' continues it on the next line
  bool (*apply)(const OptionUse& use);
};

// The usage lists the rows in this order, and the lookup takes the first row with a matching name,
// so names must be unique. The rows for plain flags return the value of their assignment, which is
// true and so counts as success.
const Option OPTIONS[] = {
    {"--headless", nullptr, Scope::any, "run without a window, driven by a script",
     [](const OptionUse& u) { return u.cmd.headless = true; }},
    {"--script", "FILE", Scope::headless_only,
     "the script to run (- for standard input); headless only",
     [](const OptionUse& u) {
       u.cmd.script = u.value;
       return true;
     }},
    {"--seed", "N", Scope::any, "seed of the random generator (default: the time)",
     [](const OptionUse& u) {
       long long n = 0;
       // The upper bound is the largest 32-bit value, so the cast below loses nothing. Because 0
       // is a valid seed, has_seed records separately that one was given.
       if (!u.number(0, 0xFFFFFFFFll, n)) return false;
       u.cmd.has_seed = true;
       u.cmd.seed = static_cast<std::uint32_t>(n);
       return true;
     }},
    {"--pixel-format", "N", Scope::any, "0 1:5:5:5, 1 5:6:5, 2 8:8:8, 3 8:8:8:8",
     [](const OptionUse& u) {
       long long n = 0;
       if (!u.number(0, 3, n)) return false;
       u.cmd.pixel_format = static_cast<int>(n);
       return true;
     }},
    {"--scale", "N", Scope::desktop_only,
     "desktop: window pixels per game pixel, 1 to 8 (default: the\n"
     "largest that fits a 640N x 480N window in half the screen);\n"
     "headless runs are always 640 x 480",
     [](const OptionUse& u) {
       long long n = 0;
       // Zero is refused here, which lets the parser read a scale of 0 as not given when it checks
       // --video.
       if (!u.number(1, 8, n)) return false;
       u.cmd.scale = static_cast<int>(n);
       return true;
     }},
    {"--refresh", "HZ", Scope::headless_only,
     "headless: refresh rate of the virtual screen (default 60)",
     [](const OptionUse& u) {
       long long n = 0;
       if (!u.number(1, 1000, n)) return false;
       u.cmd.refresh = static_cast<int>(n);
       return true;
     }},
    {"--desktop", "FILE", Scope::headless_only,
     "headless: desktop picture, binary PPM or PNG, at most\n"
     "16384 pixels a side and 256 MiB decoded",
     [](const OptionUse& u) {
       u.cmd.desktop_file = u.value;
       return true;
     }},
    {"--joysticks", "N", Scope::headless_only, "headless: joysticks attached, 0 to 2",
     [](const OptionUse& u) {
       long long n = 0;
       if (!u.number(0, 2, n)) return false;
       u.cmd.joysticks = static_cast<int>(n);
       return true;
     }},
    {"--config-dir", "DIR", Scope::any,
     "folder of the settings store murel.reg (headless without\n"
     "it: a store of the run's own, never saved)",
     [](const OptionUse& u) {
       u.cmd.config_dir = u.value;
       return true;
     }},
    {"--log", "FILE", Scope::headless_only,
     "headless: write the event log to FILE (- standard error)",
     [](const OptionUse& u) {
       u.cmd.log_file = u.value;
       return true;
     }},
    {"--fail", "NAME", Scope::headless_only,
     "headless: make the platform operation NAME fail (repeatable)",
     [](const OptionUse& u) {
       // The name is checked while parsing, so a misspelt one ends the parse with an error. Each
       // use adds to the list.
       if (!is_fault_name(u.value)) {
         u.error =
             u.word + ": '" + u.value + "' names no platform operation that can be made to fail";
         return false;
       }
       u.cmd.faults.push_back(u.value);
       return true;
     }},
    {"--replay", "N|FILE", Scope::any,
     "watch the game of high-score entry N (1 to 10) or of a replay\n"
     "file again; Esc or Q ends it, Space pauses; nothing is saved;\n"
     "exit 4 when the game ends otherwise than its record",
     [](const OptionUse& u) {
       long long entry = 0;
       // Any whole number from 0 to 0x7FFFFFFF is read as a table entry, also in hex: 3 and 0x3
       // are entry 3, while 12 is an error rather than a file name. Other text, a negative or
       // larger number included, is a file name.
       if (parse_number(u.value, 0, 0x7FFFFFFF, entry)) {
         if (entry < 1 || entry > 10) {
           u.error = "--replay: the high-score table has entries 1 to 10 (a file named " + u.value +
                     " is ./" + u.value + ")";
           return false;
         }
         u.cmd.replay_entry = static_cast<int>(entry);
         // Each branch clears the other's field, so after a repeated --replay only the last one
         // counts.
         u.cmd.replay_file.clear();
       } else {
         u.cmd.replay_file = u.value;
         u.cmd.replay_entry = 0;
       }
       return true;
     }},
    {"--record", "FILE", Scope::any,
     "write this session to FILE as a headless script that plays\n"
     "it again (with a photo of your screen beside it)",
     [](const OptionUse& u) {
       u.cmd.record_file = u.value;
       return true;
     }},
    {"--record-no-desktop", nullptr, Scope::any, "leave the photo of your screen out of a --record",
     [](const OptionUse& u) { return u.cmd.record_no_desktop = true; }},
    {"--exit-dump", "FILE", Scope::any,
     "write the state as a headless dump (JSON) to FILE when the\n"
     "window goes away (- standard output)",
     [](const OptionUse& u) {
       u.cmd.exit_dump = u.value;
       return true;
     }},
    {"--video", "OUT", Scope::any,
     "write the run (a --replay, or a headless --script) as a video\n"
     "file, without a window, as fast as the machine goes: .mp4\n"
     "(H.264, AAC), .webm (VP9, Opus) or .mkv (lossless FFV1, FLAC)",
     [](const OptionUse& u) {
       u.cmd.video_file = u.value;
       return true;
     }},
    {"--video-scale", "N", Scope::any,
     "with --video: each game pixel an N x N block, 1 to 4 (default 2)",
     [](const OptionUse& u) {
       long long n = 0;
       if (!u.number(1, 4, n)) return false;
       u.cmd.video_scale = static_cast<int>(n);
       return true;
     }},
    {"--video-fps", "N", Scope::any,
     "with --video: at most N frames a second (frames dropped evenly;\n"
     "default the run's own rate, at most 60 for .mp4 and .webm)",
     [](const OptionUse& u) {
       long long n = 0;
       if (!u.number(1, 1000, n)) return false;
       u.cmd.video_fps = static_cast<int>(n);
       return true;
     }},
    {"--help", nullptr, Scope::any, "show this text",
     [](const OptionUse& u) { return u.cmd.help = true; }},
    {"--version", nullptr, Scope::any, "show the version",
     [](const OptionUse& u) { return u.cmd.version = true; }},
};

// Names must match exactly; abbreviations are not recognised. The result points into the static
// table, and nullptr means there is no such option.
const Option* find_option(std::string_view name) {
  for (const Option& o : OPTIONS) {
    if (name == o.name) return &o;
  }
  return nullptr;
}

// Whether the option's value names a file or a folder (which is never "").
bool names_a_file(const Option& o) {
  if (o.argument == nullptr) return false;
  const std::string_view argument = o.argument;
  // A search within the text is needed because --replay shows its value as "N|FILE".
  return argument.find("FILE") != std::string_view::npos ||
         argument.find("DIR") != std::string_view::npos;
}

// The width of the usage's left column; help texts and their continuation lines start after it.
constexpr std::size_t HELP_COLUMN = 22;

std::string make_usage() {
  std::string text =
      "usage: murel [options] [words...]\n"
      "\n"
      "A falling-block puzzle that floats over your desktop.\n"
      "Any word containing \"term\" starts the program in its terminal.\n"
      "\n";
  for (const Option& o : OPTIONS) {
    std::string left = std::string("  ") + o.name;
    if (o.argument != nullptr) left += std::string(" ") + o.argument;
    // Short entries are padded to 22 characters. A long one still gets two spaces:
    // "--record-no-desktop" with its indent takes 21, so its help starts after 23.
    left.resize(std::max<std::size_t>(left.size() + 2, HELP_COLUMN), ' ');
    text += left;
    for (const char* c = o.help; *c != '\0'; ++c) {
      text += *c;
      // Continuation lines are indented here, so a help text holds only the bare line break.
      if (*c == '\n') text += std::string(HELP_COLUMN, ' ');
    }
    text += "\n";
  }
  text +=
      "\n"
      "An option's value may also follow it after '=' (--seed=7).\n"
      "Scores and replays: $XDG_CONFIG_HOME/Vantoril, else ~/.config/Vantoril.\n"
      "\n"
      "Exit status:\n"
      "  0  a normal end, also after a start that failed with an error box\n"
      "  1  the connection to the display was lost (the settings saved first)\n"
      "  2  a bad command line, a script that does not parse, an input file\n"
      "     that cannot be used, or no window system to open a window on\n"
      "  3  a headless wait ran out\n"
      "  4  a replayed game ended otherwise than its record\n"
      "  5  an output file could not be written whole (--record and its\n"
      "     photos, --exit-dump, --log, --video; the settings saved first)\n"
      "When several apply, the first of 1, 5, 4, 3 is the status.\n";
  return text;
}

}  // namespace

const std::string& usage_text() {
  // The text is built on the first call and kept, so the returned reference stays valid
  // afterwards.
  static const std::string text = make_usage();
  return text;
}

// Works in two passes: the loop applies the options one by one, then the checks below compare them
// with each other. Results are added to `cmd`, which should arrive with its defaults. On false,
// `error` holds the message and `cmd` may be partly filled.
bool parse_command_line(const std::vector<std::string>& args, CommandLine& cmd,
                        std::string& error) {
  // Only the first name of each kind is kept, because the error message names just one option.
  std::string headless_option;  // the first option that needs --headless
  std::string desktop_option;   // the first option that a headless run refuses
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& word = args[i];
    // Words without a leading "--", even "-x", are not options; they are joined with single spaces
    // into cmd.text.
    if (word.rfind("--", 0) != 0) {
      if (!cmd.text.empty()) cmd.text += ' ';
      cmd.text += word;
      continue;
    }
    const std::size_t equals = word.find('=');
    // Without a '=' the position is npos and substr returns the whole word; "--seed=7" gives
    // "--seed".
    const std::string name = word.substr(0, equals);
    const Option* option = find_option(name);
    if (option == nullptr) {
      // "--terminal" and the like keep their old meaning: a word with
      // "term" in it.
      if (word.find("term") != std::string::npos) {
        if (!cmd.text.empty()) cmd.text += ' ';
        cmd.text += word;
        continue;
      }
      error = "unknown option " + word;
      return false;
    }
    std::string value;
    if (option->argument == nullptr) {
      if (equals != std::string::npos) {
        error = name + " takes no value: " + word;
        return false;
      }
    } else if (equals != std::string::npos) {
      // Only the first '=' separates, so --script=a=b gives the value "a=b".
      value = word.substr(equals + 1);
    } else if (i + 1 < args.size()) {
      // Advancing i uses up the next argument, so the loop does not read it again as a word.
      value = args[++i];
      // "--record --script F" is an option forgotten, not a file named
      // "--script"; such a value is given as --record=--script.
      if (value.rfind("--", 0) == 0) {
        error = name + " needs a value, and " + value + " is an option (" + name + "=" + value +
                " gives that value)";
        return false;
      }
    } else {
      error = name + " needs a value";
      return false;
    }
    // An empty number needs no test here, since parse_number refuses it.
    if (value.empty() && names_a_file(*option)) {
      error = name + ": the name is empty";
      return false;
    }
    if (!option->apply(OptionUse{name, value, cmd, error})) return false;
    // Noted only after the row has accepted its value, and judged after the loop, when it is known
    // whether the run is headless.
    if (option->scope == Scope::headless_only && headless_option.empty()) headless_option = name;
    if (option->scope == Scope::desktop_only && desktop_option.empty()) desktop_option = name;
  }
  // These checks stand after the loop so that the order of the options does not matter.
  if ((cmd.replay_entry > 0 || !cmd.replay_file.empty()) && !cmd.record_file.empty()) {
    error = "--replay and --record cannot be used together (a replay records nothing)";
    return false;
  }
  if (cmd.record_no_desktop && cmd.record_file.empty()) {
    error = "--record-no-desktop goes with --record FILE";
    return false;
  }
  // This block must stay ahead of the scope checks, because it makes the run headless: --video
  // out.mp4 --script F then passes without --headless.
  if (!cmd.video_file.empty()) {
    // Only the yes or no of the call is used here; the container it fills in is dropped.
    video::Container container;
    if (!video::container_for(cmd.video_file, container)) {
      error = "--video " + cmd.video_file + ": the name must end in .mp4, .webm or .mkv";
      return false;
    }
    if (!cmd.record_file.empty()) {
      error =
          "--video and --record cannot be used together (record the session, then make its video)";
      return false;
    }
    // Tested here, before the general check on desktop options, so that the message can point to
    // --video-scale.
    if (cmd.scale != 0) {
      error =
          "--video writes no window: --scale is the window's enlargement, --video-scale the "
          "video's";
      return false;
    }
    // A video is made off screen: the run is a headless one.
    cmd.headless = true;
  } else if (cmd.video_scale != 2 || cmd.video_fps != 0) {
    // The values 2 and 0 stand for options not given. When both differ from that, --video-fps is
    // the one named.
    error = std::string(cmd.video_fps != 0 ? "--video-fps" : "--video-scale") +
            " goes with --video OUT";
    return false;
  }
  // --help and --version lift the scope rules, so --refresh 50 --help is accepted without
  // --headless.
  if (!headless_option.empty() && !cmd.headless && !cmd.help && !cmd.version) {
    error = headless_option + " is for headless runs only (add --headless)";
    return false;
  }
  // The reverse case: --headless --scale 2 is refused, in whichever order the two are written.
  if (!desktop_option.empty() && cmd.headless && !cmd.help && !cmd.version) {
    error = desktop_option + " is for the desktop only (headless runs are always 640 x 480)";
    return false;
  }
  return true;
}

}  // namespace murel
