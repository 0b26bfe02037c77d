#include <charconv>
#include <cstdlib>

#include "main/main.h"

namespace murel {

const char* const USAGE_TEXT =
    "usage: murel [options] [words...]\n"
    "\n"
    "A falling-block puzzle that floats over your desktop.\n"
    "Any word containing \"term\" starts the program in its terminal.\n"
    "\n"
    "  --headless          run without a window, driven by a script\n"
    "  --script FILE       the script to run (- for standard input); headless only\n"
    "  --seed N            seed of the random generator (default: the time)\n"
    "  --pixel-format N    0 1:5:5:5, 1 5:6:5, 2 8:8:8, 3 8:8:8:8\n"
    "  --scale N           desktop: window pixels per game pixel, 1 to 8 (default: the\n"
    "                      largest that fits a 640N x 480N window in half the screen);\n"
    "                      headless runs are always 640 x 480\n"
    "  --refresh HZ        headless: refresh rate of the virtual screen (default 60)\n"
    "  --desktop FILE      headless: desktop picture, binary PPM or PNG, at most\n"
    "                      16384 pixels a side and 256 MiB decoded\n"
    "  --joysticks N       headless: joysticks attached, 0 to 2\n"
    "  --config-dir DIR    folder of the settings store murel.reg (headless without\n"
    "                      it: a store of the run's own, never saved)\n"
    "  --log FILE          headless: write the event log to FILE (- standard error)\n"
    "  --fail NAME         headless: make the platform operation NAME fail (repeatable)\n"
    "  --replay N|FILE     watch the game of high-score entry N (1 to 10) or of a replay\n"
    "                      file again; Esc or Q ends it, Space pauses; nothing is saved;\n"
    "                      exit 4 when the game ends otherwise than its record\n"
    "  --record FILE       write this session to FILE as a headless script that plays\n"
    "                      it again (with a photo of your screen beside it)\n"
    "  --record-no-desktop leave the photo of your screen out of a --record\n"
    "  --exit-dump FILE    write the state as a headless dump (JSON) to FILE when the\n"
    "                      window goes away (- standard output)\n"
    "  --help              show this text\n"
    "  --version           show the version\n";

namespace {

// A whole number in decimal or 0x hex, within [low, high].
bool parse_number(const std::string& text, long long low, long long high, long long& value) {
  const char* first = text.data();
  const char* last = first + text.size();
  int base = 10;
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    first += 2;
    base = 16;
  }
  if (first == last) return false;
  auto [end, ec] = std::from_chars(first, last, value, base);
  return ec == std::errc() && end == last && value >= low && value <= high;
}

}  // namespace

bool parse_command_line(const std::vector<std::string>& args, CommandLine& cmd,
                        std::string& error) {
  bool headless_only = false;
  std::string headless_option;
  std::string desktop_option;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& word = args[i];
    auto value = [&](std::string& out) {
      if (i + 1 >= args.size()) {
        error = word + " needs a value";
        return false;
      }
      out = args[++i];
      return true;
    };
    auto number = [&](long long low, long long high, long long& out) {
      std::string text;
      if (!value(text)) return false;
      if (!parse_number(text, low, high, out)) {
        error = word + ": '" + text + "' is not a number from " + std::to_string(low) + " to " +
                std::to_string(high);
        return false;
      }
      return true;
    };
    auto headless_flag = [&] {
      headless_only = true;
      if (headless_option.empty()) headless_option = word;
    };
    long long n = 0;
    if (word == "--headless") {
      cmd.headless = true;
    } else if (word == "--help") {
      cmd.help = true;
    } else if (word == "--version") {
      cmd.version = true;
    } else if (word == "--script") {
      if (!value(cmd.script)) return false;
      headless_flag();
    } else if (word == "--seed") {
      if (!number(0, 0xFFFFFFFFll, n)) return false;
      cmd.has_seed = true;
      cmd.seed = static_cast<std::uint32_t>(n);
    } else if (word == "--pixel-format") {
      if (!number(0, 3, n)) return false;
      cmd.pixel_format = static_cast<int>(n);
    } else if (word == "--scale") {
      if (!number(1, 8, n)) return false;
      cmd.scale = static_cast<int>(n);
      if (desktop_option.empty()) desktop_option = word;
    } else if (word == "--refresh") {
      if (!number(1, 1000, n)) return false;
      cmd.refresh = static_cast<int>(n);
      headless_flag();
    } else if (word == "--desktop") {
      if (!value(cmd.desktop_file)) return false;
      headless_flag();
    } else if (word == "--joysticks") {
      if (!number(0, 2, n)) return false;
      cmd.joysticks = static_cast<int>(n);
      headless_flag();
    } else if (word == "--config-dir") {
      if (!value(cmd.config_dir)) return false;
    } else if (word == "--log") {
      if (!value(cmd.log_file)) return false;
      headless_flag();
    } else if (word == "--replay") {
      std::string what;
      if (!value(what)) return false;
      long long entry = 0;
      if (parse_number(what, 0, 0x7FFFFFFF, entry)) {
        if (entry < 1 || entry > 10) {
          error = "--replay: the high-score table has entries 1 to 10 (a file named " + what +
                  " is ./" + what + ")";
          return false;
        }
        cmd.replay_entry = static_cast<int>(entry);
        cmd.replay_file.clear();
      } else {
        cmd.replay_file = what;
        cmd.replay_entry = 0;
      }
    } else if (word == "--record") {
      if (!value(cmd.record_file)) return false;
    } else if (word == "--exit-dump") {
      if (!value(cmd.exit_dump)) return false;
    } else if (word == "--record-no-desktop") {
      cmd.record_no_desktop = true;
    } else if (word == "--fail") {
      std::string name;
      if (!value(name)) return false;
      cmd.faults.push_back(name);
      headless_flag();
    } else {
      if (!cmd.text.empty()) cmd.text += ' ';
      cmd.text += word;
    }
  }
  if ((cmd.replay_entry > 0 || !cmd.replay_file.empty()) && !cmd.record_file.empty()) {
    error = "--replay and --record cannot be used together (a replay records nothing)";
    return false;
  }
  if (cmd.record_no_desktop && cmd.record_file.empty()) {
    error = "--record-no-desktop goes with --record FILE";
    return false;
  }
  if (headless_only && !cmd.headless && !cmd.help && !cmd.version) {
    error = headless_option + " is for headless runs only (add --headless)";
    return false;
  }
  if (!desktop_option.empty() && cmd.headless && !cmd.help && !cmd.version) {
    error = desktop_option + " is for the desktop only (headless runs are always 640 x 480)";
    return false;
  }
  return true;
}

}  // namespace murel
