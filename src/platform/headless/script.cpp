/*
 * Turns the text of a script into a list of ScriptCommand records and stops at the first line that
 * is wrong; nothing is carried out here. parse_script cuts the text into lines, drops blank and #
 * lines, and gives each remaining one to a new LineParser, which chooses the op by the first word
 * and fills the fields that op uses. The small parsers above the class turn words into numbers,
 * and parse_key and us_key_for turn names and characters into key codes. A failure becomes one
 * message with its line number and travels back up as false. Order between lines is checked in
 * parse_script alone, since a LineParser sees a single line.
 */
#include "platform/headless/script.h"

#include <cstdio>
#include <string_view>

#include "platform/faults.h"
#include "platform/platform.h"

namespace murel::headless {

namespace {

// GameState values by the names the terminal shows (the game module owns
// the type; the backend only needs the names a script may wait for).
constexpr const char* STATE_NAMES[] = {
    "WAIT_START",     "SHOW_HISTORY", "GENERATE_BLOCK", "INPUT_LOOP", "CLEAR_SPECIAL",
    "REMOVE_CLUSTER", "MARK_CLUSTER", "GAME_OVER0",     "GAME_OVER1", "GAME_OVER2",
    "GAME_OVER3",     "ENTER_NAME",   "SHOW_STATS",     "SYS_STATE",
};

struct NamedKey {
  const char* name;
  std::uint32_t vk;
};

// Matched exactly, capitals included. Letters, digits, F1 to F12, NUM0 to NUM9 and 0x codes are
// worked out in parse_key and need no row here.
constexpr NamedKey KEY_NAMES[] = {
    {"LEFT", VK_LEFT},     {"UP", VK_UP},       {"RIGHT", VK_RIGHT}, {"DOWN", VK_DOWN},
    {"ESC", VK_ESCAPE},    {"APPS", VK_APPS},   {"SHIFT", VK_SHIFT}, {"CTRL", VK_CONTROL},
    {"ENTER", VK_RETURN},  {"BACK", VK_BACK},   {"TAB", VK_TAB},     {"SPACE", VK_SPACE},
    {"DELETE", VK_DELETE}, {"PAUSE", VK_PAUSE},
};

// The punctuation keys of a US layout: unshifted character, shifted
// character, virtual-key code.
struct PunctuationKey {
  char plain;
  char shifted;
  std::uint32_t vk;
};

// One row serves two characters of the same key, so '/' and '?' both give 0xBF and differ only in
// the shift flag.
constexpr PunctuationKey PUNCTUATION[] = {
    {';', ':', 0xBA},  {'=', '+', 0xBB}, {',', '<', 0xBC},  {'-', '_', 0xBD},
    {'.', '>', 0xBE},  {'/', '?', 0xBF}, {'`', '~', 0xC0},  {'[', '{', 0xDB},
    {'\\', '|', 0xDC}, {']', '}', 0xDD}, {'\'', '"', 0xDE},
};

// Shifted digits, from ')' over '0' to '(' over '9'.
constexpr std::string_view SHIFTED_DIGITS = ")!@#$%^&*(";

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// A run of blanks counts as one separator, so no word is ever empty, and a text of blanks alone
// gives an empty list.
std::vector<std::string> split_words(std::string_view s) {
  std::vector<std::string> words;
  std::size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && is_blank(s[i])) ++i;
    std::size_t j = i;
    while (j < s.size() && !is_blank(s[j])) ++j;
    // j equals i only when trailing blanks ran to the end of the text.
    if (j > i) words.emplace_back(s.substr(i, j - i));
    i = j;
  }
  return words;
}

// The result points into the caller's characters, so it must be copied if it is to outlive them.
std::string_view trim(std::string_view s) {
  while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_blank(s.back())) s.remove_suffix(1);
  return s;
}

// Decimal or 0x hex, at most `max`.
bool parse_unsigned(const std::string& word, std::uint32_t max, std::uint32_t& out) {
  // Wider than the result: value is at most `max` before each step, so value * 16 + 15 cannot wrap
  // before the check against `max`.
  std::uint64_t value = 0;
  std::size_t i = 0;
  unsigned base = 10;
  // A bare "0x" is too short for this branch and fails below as decimal, at the 'x'.
  if (word.size() > 2 && word[0] == '0' && (word[1] == 'x' || word[1] == 'X')) {
    base = 16;
    i = 2;
  }
  if (i >= word.size()) return false;
  for (; i < word.size(); ++i) {
    const char c = word[i];
    unsigned digit = 0;
    if (c >= '0' && c <= '9') {
      digit = static_cast<unsigned>(c - '0');
    } else if (base == 16 && c >= 'a' && c <= 'f') {
      digit = static_cast<unsigned>(c - 'a' + 10);
    } else if (base == 16 && c >= 'A' && c <= 'F') {
      digit = static_cast<unsigned>(c - 'A' + 10);
    } else {
      return false;
    }
    value = value * base + digit;
    if (value > max) return false;
  }
  // Written on success only, so a caller's default survives a bad word.
  out = static_cast<std::uint32_t>(value);
  return true;
}

// A number that may be negative, in [min, max].
bool parse_signed(const std::string& word, std::int64_t min, std::int64_t max, std::int64_t& out) {
  // The sign is taken off first, so "-0x10" is -16, while "-" alone leaves an empty magnitude and
  // is refused.
  const bool negative = !word.empty() && word[0] == '-';
  std::uint32_t magnitude = 0;
  if (!parse_unsigned(negative ? word.substr(1) : word, 0xFFFFFFFFu, magnitude)) return false;
  out = negative ? -static_cast<std::int64_t>(magnitude) : magnitude;
  // `out` already holds the value even when the range check fails; callers use it only after true.
  return out >= min && out <= max;
}

// A window pixel coordinate: 16 bits of the message word, which a
// negative position (a drag past the left edge) fills in two's complement.
bool parse_coordinate(const std::string& word, std::uint32_t& out) {
  std::int64_t v = 0;
  // The range joins the signed and the unsigned reading of 16 bits, so -1 and 65535 are both
  // accepted and both become 0xFFFF.
  if (!parse_signed(word, -32768, 65535, v)) return false;
  out = static_cast<std::uint32_t>(v) & 0xFFFF;
  return true;
}

// Parser for one script line. It holds a reference to the caller's error string, which must
// outlive it. The checks return false through fail(), so a chain of && stops at the first problem
// and that message is the one kept.
class LineParser {
 public:
  LineParser(int line, std::string& error) : line_(line), error_(error) {}

  bool fail(const std::string& what) {
    error_ = "script line " + std::to_string(line_) + ": " + what;
    return false;
  }

  // `body` must be non-empty and start with a non-blank, or the command word comes out empty. `c`
  // should be freshly made: keys are appended, and optional arguments left out keep their
  // defaults.
  bool parse(std::string_view body, ScriptCommand& c) {
    c.line = line_;
    std::size_t end = 0;
    while (end < body.size() && !is_blank(body[end])) ++end;
    const std::string word(body.substr(0, end));
    // What follows the first blank, as `type` takes it.
    const std::string_view rest = end < body.size() ? body.substr(end + 1) : std::string_view();
    // Commands whose argument may hold blanks, such as typed text and file names, use `rest`
    // instead of these words.
    const std::vector<std::string> args = split_words(rest);

    if (word == "type") {
      c.op = Op::type;
      // Only a missing blank after the word is an error. "type" followed by one blank passes with
      // no keys, and further blanks are typed as keys, trailing ones too.
      if (end >= body.size()) return fail("type needs the text to type");
      for (char ch : rest) {
        std::uint32_t vk = 0;
        bool shift = false;
        if (!us_key_for(ch, vk, shift)) {
          char hex[8];
          // The cast keeps a byte of 0x80 or more at two hex digits; a negative char would be
          // widened to eight and cut off by the buffer.
          std::snprintf(hex, sizeof hex, "0x%02X", static_cast<unsigned char>(ch));
          return fail(std::string("type: no key types the character ") + hex);
        }
        // Shift is pressed and released around each character on its own: "Ab" gives shift down, A
        // down, A up, shift up, B down, B up.
        if (shift) c.keys.push_back({VK_SHIFT, true});
        c.keys.push_back({vk, true});
        c.keys.push_back({vk, false});
        if (shift) c.keys.push_back({VK_SHIFT, false});
      }
      return true;
    }
    if (word == "dump" || word == "screenshot" || word == "rawshot") {
      c.op = word == "dump" ? Op::dump : word == "screenshot" ? Op::screenshot : Op::rawshot;
      c.text = std::string(trim(rest));
      if (c.text.empty()) return fail(word + " needs a file name (- for standard output)");
      return true;
    }
    if (word == "frames") {
      c.op = Op::frames;
      // count() has to come first: it guarantees that args[0] exists. The other commands follow
      // the same order.
      return count(word, args, 1, 1) && number(args[0], 0xFFFFFFFFu, c.a, "frame count");
    }
    if (word == "wait") {
      c.op = Op::wait;
      if (!count(word, args, 1, 2) || !state(args[0], c)) return false;
      // Set before the optional limit is read, which then overwrites it.
      c.a = DEFAULT_WAIT_LIMIT;
      return args.size() < 2 || number(args[1], 0xFFFFFFFFu, c.a, "frame limit");
    }
    if (word == "down" || word == "up" || word == "key") {
      c.op = word == "down" ? Op::down : word == "up" ? Op::up : Op::key;
      std::uint32_t vk = 0;
      if (!count(word, args, 1, 1)) return false;
      if (!parse_key(args[0], vk)) return fail("unknown key '" + args[0] + "'");
      // `key` passes both tests and gets a press followed by a release; `down` and `up` get one
      // event each.
      if (c.op != Op::up) c.keys.push_back({vk, true});
      if (c.op != Op::down) c.keys.push_back({vk, false});
      return true;
    }
    if (word == "mouse") {
      c.op = Op::mouse;
      if (!count(word, args, 2, 3) || !coordinates(args, 0, c)) return false;
      // The two flags are the lowest bits, so their union, 3, also works as the upper limit: 0 to
      // 3 covers every combination.
      return args.size() < 3 || number(args[2], MK_LBUTTON | MK_RBUTTON, c.c, "button state");
    }
    if (word == "press" || word == "release") {
      c.op = word == "press" ? Op::press : Op::release;
      if (!count(word, args, 3, 4)) return false;
      if (args[0] != "left" && args[0] != "right") return fail(word + ": left or right expected");
      c.flag = args[0] == "right";
      if (!coordinates(args, 1, c)) return false;
      // Records that a button state was given, so an explicit 0 differs from none.
      c.buttons = args.size() == 4;
      return !c.buttons || number(args[3], MK_LBUTTON | MK_RBUTTON, c.c, "button state");
    }
    if (word == "clock") {
      c.op = Op::clock;
      return count(word, args, 1, 1) && number(args[0], 0xFFFFFFFFu, c.a, "clock reading");
    }
    if (word == "post") {
      c.op = Op::post;
      return count(word, args, 3, 3) && number(args[0], 0xFFFFFFFFu, c.a, "message id") &&
             number(args[1], 0xFFFFFFFFu, c.b, "wparam") &&
             number(args[2], 0xFFFFFFFFu, c.c, "lparam");
    }
    if (word == "desktop") {
      c.op = Op::desktop;
      c.text = std::string(trim(rest));
      if (c.text.empty()) return fail("desktop needs a picture file");
      return true;
    }
    if (word == "desktop-size") {
      c.op = Op::desktop_size;
      if (!count(word, args, 2, 2) || !number(args[0], 16384, c.a, "width") ||
          !number(args[1], 16384, c.b, "height")) {
        return false;
      }
      // number() limits a side only from above, so zero is caught here. 16384 x 2048 is exactly 32
      // Mi and still passes; 16384 x 2049 does not.
      if (c.a == 0 || c.b == 0 || static_cast<std::uint64_t>(c.a) * c.b > (32u << 20)) {
        return fail("desktop-size: at most 32 Mi pixels, each side 1 to 16384");
      }
      return true;
    }
    if (word == "seed") {
      c.op = Op::seed;
      return count(word, args, 1, 1) && number(args[0], 0xFFFFFFFFu, c.a, "seed");
    }
    if (word == "pixel-format") {
      c.op = Op::pixel_format;
      return count(word, args, 1, 1) && number(args[0], 3, c.a, "pixel format (0 to 3)");
    }
    if (word == "joysticks") {
      c.op = Op::joysticks;
      return count(word, args, 1, 1) && number(args[0], 2, c.a, "joystick count (0 to 2)");
    }
    if (word == "setting") {
      c.op = Op::setting;
      if (!count(word, args, 2, 2)) return false;
      for (char ch : args[0]) {
        // Compared as unsigned, so bytes from 0x80 up are allowed in a name while control
        // characters, quotes and DEL are not.
        if (static_cast<unsigned char>(ch) < 0x21 || ch == '"' || ch == 0x7F) {
          return fail("setting: bad value name");
        }
      }
      c.text = args[0];
      return number(args[1], 0xFFFFFFFFu, c.a, "setting value");
    }
    if (word == "words") {
      c.op = Op::words;
      // Empty text is accepted here, unlike for the commands that take a file name.
      c.text = std::string(trim(rest));
      return true;
    }
    if (word == "store") {
      c.op = Op::store_empty;
      if (!count(word, args, 1, 1)) return false;
      if (args[0] != "empty") return fail("store: only 'store empty' is known");
      return true;
    }
    if (word == "popup") {
      c.op = Op::popup;
      if (!count(word, args, 1, 1)) return false;
      if (args[0] == "none") return true;  // dismissed: the answer 0
      return number(args[0], 0xFFFFFFFFu, c.a, "command id");
    }
    if (word == "menu") {
      c.op = Op::menu;
      return count(word, args, 1, 1) && number(args[0], 0xFFFFFFFFu, c.a, "command id");
    }
    if (word == "joy") {
      c.op = Op::joy;
      return count(word, args, 2, 2) && number(args[0], 0xFFFF, c.a, "joystick position") &&
             number(args[1], 0xFFFF, c.b, "joystick position");
    }
    if (word == "joybutton") {
      c.op = Op::joybutton;
      if (!count(word, args, 1, 1)) return false;
      if (args[0] != "down" && args[0] != "up") return fail("joybutton: down or up expected");
      // What flag means depends on the op: down here, the right button for press and release.
      c.flag = args[0] == "down";
      return true;
    }
    if (word == "activate") {
      c.op = Op::activate;
      return count(word, args, 1, 1) && number(args[0], 1, c.a, "activation (0 or 1)");
    }
    if (word == "close") {
      c.op = Op::close;
      return count(word, args, 0, 0);
    }
    if (word == "move") {
      // The window system moves the window, as a compositor or the player
      // through the window manager would.
      c.op = Op::move;
      return count(word, args, 2, 2) && screen_position(args, c);
    }
    if (word == "fail") {
      c.op = Op::fail;
      if (!count(word, args, 1, 1)) return false;
      // Checked while parsing, so a misspelt fault name is reported with its line.
      if (!is_fault_name(args[0])) return fail("unknown fault name '" + args[0] + "'");
      c.text = args[0];
      return true;
    }
    return fail("unknown command '" + word + "'");
  }

 private:
  bool count(const std::string& word, const std::vector<std::string>& args, std::size_t min,
             std::size_t max) {
    if (args.size() < min) return fail(word + ": missing argument");
    if (args.size() > max) return fail(word + ": too many arguments");
    return true;
  }

  // `what` names the value in the message, which is the same for a malformed number and one above
  // `max`.
  bool number(const std::string& word, std::uint32_t max, std::uint32_t& out, const char* what) {
    if (parse_unsigned(word, max, out)) return true;
    return fail("bad " + std::string(what) + " '" + word + "'");
  }

  // Reads args[first] and args[first + 1], so the caller must have checked the count.
  bool coordinates(const std::vector<std::string>& args, std::size_t first, ScriptCommand& c) {
    if (!parse_coordinate(args[first], c.a)) return fail("bad coordinate '" + args[first] + "'");
    if (!parse_coordinate(args[first + 1], c.b)) {
      return fail("bad coordinate '" + args[first + 1] + "'");
    }
    return true;
  }

  // Stored as 16 bits like coordinates(), so -10 becomes 65526, but the input must be a signed
  // 16-bit value: 40000 is refused here and accepted there.
  bool screen_position(const std::vector<std::string>& args, ScriptCommand& c) {
    std::uint32_t* const out[2] = {&c.a, &c.b};
    for (int i = 0; i < 2; ++i) {
      std::int64_t v = 0;
      if (!parse_signed(args[i], -32768, 32767, v)) {
        return fail("bad screen position '" + args[i] + "'");
      }
      *out[i] = static_cast<std::uint32_t>(v) & 0xFFFF;
    }
    return true;
  }

  // A name stands for its position in STATE_NAMES, so INPUT_LOOP is 3 and the table's order must
  // match the state values. CALIBRATION sets its own flag and leaves state alone. A plain number
  // need not be in the table.
  bool state(const std::string& word, ScriptCommand& c) {
    if (word == "CALIBRATION") {
      c.calibration = true;
      return true;
    }
    for (int i = 0; i < static_cast<int>(std::size(STATE_NAMES)); ++i) {
      if (word == STATE_NAMES[i]) {
        c.state = i;
        return true;
      }
    }
    std::int64_t v = 0;
    if (!parse_signed(word, INT32_MIN, INT32_MAX, v)) return fail("unknown state '" + word + "'");
    c.state = static_cast<int>(v);
    return true;
  }

  int line_;
  std::string& error_;
};

}  // namespace

// A single character is the key itself: "8" is the digit key, while "0x08" is the code 8, and "F"
// is the letter. Lower-case letters are refused. `vk` may be changed even when the result is
// false.
bool parse_key(const std::string& word, std::uint32_t& vk) {
  if (word.size() == 1 &&
      ((word[0] >= 'A' && word[0] <= 'Z') || (word[0] >= '0' && word[0] <= '9'))) {
    vk = static_cast<std::uint32_t>(word[0]);
    return true;
  }
  if (word.size() > 2 && word[0] == '0' && (word[1] == 'x' || word[1] == 'X')) {
    // Returns at once, so a bad hex word is not tried as a name; codes run from 1 to 255.
    return parse_unsigned(word, 0xFF, vk) && vk != 0;
  }
  for (const NamedKey& k : KEY_NAMES) {
    if (word == k.name) {
      vk = k.vk;
      return true;
    }
  }
  std::uint32_t n = 0;
  // A leading zero is refused because parse_unsigned would accept "F01", and would read "F0x5" as
  // hex. "F12" gives VK_F1 + 11.
  if (word.size() >= 2 && word[0] == 'F' && word[1] != '0' &&
      parse_unsigned(word.substr(1), 12, n) && n >= 1) {
    vk = VK_F1 + n - 1;
    return true;
  }
  if (word.size() == 4 && word.compare(0, 3, "NUM") == 0 && word[3] >= '0' && word[3] <= '9') {
    vk = VK_NUMPAD0 + static_cast<std::uint32_t>(word[3] - '0');
    return true;
  }
  return false;
}

// `shift` is set whatever the result; `vk` only when a key is found.
bool us_key_for(char c, std::uint32_t& vk, bool& shift) {
  shift = false;
  if (c >= 'a' && c <= 'z') {
    // Letter keys have the codes of the capital letters, so 'a' and 'A' share one key.
    vk = static_cast<std::uint32_t>(c - 'a' + 'A');
    return true;
  }
  if (c >= 'A' && c <= 'Z') {
    vk = static_cast<std::uint32_t>(c);
    shift = true;
    return true;
  }
  if (c >= '0' && c <= '9') {
    vk = static_cast<std::uint32_t>(c);
    return true;
  }
  if (const std::size_t d = SHIFTED_DIGITS.find(c); c != '\0' && d != std::string_view::npos) {
    // The position in SHIFTED_DIGITS is the digit: '%' is found at 5 and gives the '5' key with
    // shift.
    vk = static_cast<std::uint32_t>('0' + d);
    shift = true;
    return true;
  }
  if (c == ' ' || c == '\t') {
    vk = c == ' ' ? VK_SPACE : VK_TAB;
    return true;
  }
  for (const PunctuationKey& k : PUNCTUATION) {
    if (c == k.plain || c == k.shifted) {
      vk = k.vk;
      shift = c == k.shifted;
      return true;
    }
  }
  return false;
}

// The desktop commands are not in this list; parse_script lets them stand before or after start
// options.
bool is_start_option(Op op) {
  return op == Op::seed || op == Op::pixel_format || op == Op::joysticks || op == Op::setting ||
         op == Op::store_empty || op == Op::words;
}

// On failure `out` still holds the commands of the earlier lines, so it is of use only after true.
bool parse_script(const std::string& text, std::vector<ScriptCommand>& out, std::string& error) {
  out.clear();
  bool commands_seen = false;
  std::size_t start = 0;
  // Counts blank and comment lines too, so the number in a message is that of the line in the
  // script's text.
  for (int line = 1; start < text.size(); ++line) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string_view body(text.data() + start, end - start);
    // Moved on before any `continue` below, which would otherwise repeat the same line forever.
    // After a last line without a newline it lies past the end and stops the loop.
    start = end + 1;
    // is_blank does not cover the '\r' of a CRLF ending; left in place, it would become part of
    // the last argument or a character to type.
    if (!body.empty() && body.back() == '\r') body.remove_suffix(1);
    while (!body.empty() && is_blank(body.front())) body.remove_prefix(1);
    // '#' opens a comment only as the first non-blank character, so "type #" still types it.
    if (body.empty() || body.front() == '#') continue;
    LineParser parser(line, error);
    ScriptCommand command;
    if (!parser.parse(body, command)) return false;
    if (is_start_option(command.op)) {
      if (commands_seen) return parser.fail("a start option comes before every command");
    } else if (command.op != Op::desktop && command.op != Op::desktop_size) {
      // Desktop lines do not get here, so a seed or setting may still follow them.
      commands_seen = true;
    }
    out.push_back(std::move(command));
  }
  return true;
}

}  // namespace murel::headless
