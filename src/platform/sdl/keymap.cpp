/*
 * Turns an SDL key into a virtual-key code through a chain of lookups, where 0 means "not mine"
 * and lets the next one try. Keys with a fixed function, the keypad and the number row are settled
 * by scancode, the key's place. Letters and punctuation go first by keycode, the character the
 * layout puts on the key, and by place when that finds nothing. No state is kept between calls,
 * but the order of the lookups decides the result.
 */
#include "platform/sdl/keymap.h"

#include "platform/platform.h"

namespace murel::sdl {

namespace {

// Codes of keys the program's header does not name.
constexpr std::uint32_t VK_CLEAR = 0x0C;
constexpr std::uint32_t VK_CAPITAL = 0x14;
constexpr std::uint32_t VK_PRIOR = 0x21;
constexpr std::uint32_t VK_NEXT = 0x22;
constexpr std::uint32_t VK_END = 0x23;
constexpr std::uint32_t VK_HOME = 0x24;
constexpr std::uint32_t VK_SNAPSHOT = 0x2C;
constexpr std::uint32_t VK_INSERT = 0x2D;
constexpr std::uint32_t VK_LWIN = 0x5B;
constexpr std::uint32_t VK_RWIN = 0x5C;
constexpr std::uint32_t VK_MULTIPLY = 0x6A;
constexpr std::uint32_t VK_ADD = 0x6B;
constexpr std::uint32_t VK_SUBTRACT = 0x6D;
constexpr std::uint32_t VK_DECIMAL = 0x6E;
constexpr std::uint32_t VK_DIVIDE = 0x6F;
constexpr std::uint32_t VK_NUMLOCK = 0x90;
constexpr std::uint32_t VK_SCROLL = 0x91;
constexpr std::uint32_t VK_OEM_102 = 0xE2;

// The US-layout punctuation keys by the character they type.
std::uint32_t punctuation_key(SDL_Keycode c) {
  switch (c) {
    case ';': return 0xBA;
    case '=': return 0xBB;
    case ',': return 0xBC;
    case '-': return 0xBD;
    case '.': return 0xBE;
    case '/': return 0xBF;
    case '`': return 0xC0;
    case '[': return 0xDB;
    case '\\': return 0xDC;
    case ']': return 0xDD;
    case '\'': return 0xDE;
    default: return 0;
  }
}

// The same keys by their place, for layouts whose characters there are
// not ASCII.
std::uint32_t punctuation_place(SDL_Scancode s) {
  // Reached after the keycode lookups have failed: a key in the semicolon's place that types a
  // non-ASCII letter still gets 0xBA. The extra key of non-US keyboards gets VK_OEM_102 here when
  // it types, say, '<', which punctuation_key does not list.
  switch (s) {
    case SDL_SCANCODE_SEMICOLON: return 0xBA;
    case SDL_SCANCODE_EQUALS: return 0xBB;
    case SDL_SCANCODE_COMMA: return 0xBC;
    case SDL_SCANCODE_MINUS: return 0xBD;
    case SDL_SCANCODE_PERIOD: return 0xBE;
    case SDL_SCANCODE_SLASH: return 0xBF;
    case SDL_SCANCODE_GRAVE: return 0xC0;
    case SDL_SCANCODE_LEFTBRACKET: return 0xDB;
    case SDL_SCANCODE_BACKSLASH: return 0xDC;
    case SDL_SCANCODE_RIGHTBRACKET: return 0xDD;
    case SDL_SCANCODE_APOSTROPHE: return 0xDE;
    case SDL_SCANCODE_NONUSBACKSLASH: return VK_OEM_102;
    default: return 0;
  }
}

// The keypad gives digits with Num Lock on and moves the caret with it off.
std::uint32_t keypad_key(SDL_Scancode s, bool num_lock) {
  // Indexed by the digit on the key, so the order must stay 0 to 9; 5, which has no caret
  // movement, gives VK_CLEAR.
  static constexpr std::uint32_t caret[10] = {VK_INSERT, VK_END,   VK_DOWN, VK_NEXT, VK_LEFT,
                                              VK_CLEAR,  VK_RIGHT, VK_HOME, VK_UP,   VK_PRIOR};
  int digit = -1;
  if (s == SDL_SCANCODE_KP_0) {
    digit = 0;
  } else if (s >= SDL_SCANCODE_KP_1 && s <= SDL_SCANCODE_KP_9) {
    // SDL numbers the keypad 1 to 9 and then 0, hence the separate test for KP_0. KP_7 gives 1 + 6
    // = 7, then VK_NUMPAD0 + 7 or caret[7], VK_HOME.
    digit = 1 + (s - SDL_SCANCODE_KP_1);
  }
  if (digit >= 0) return num_lock ? VK_NUMPAD0 + digit : caret[digit];
  switch (s) {
    case SDL_SCANCODE_KP_PERIOD: return num_lock ? VK_DECIMAL : VK_DELETE;
    case SDL_SCANCODE_KP_MULTIPLY: return VK_MULTIPLY;
    case SDL_SCANCODE_KP_PLUS: return VK_ADD;
    case SDL_SCANCODE_KP_MINUS: return VK_SUBTRACT;
    case SDL_SCANCODE_KP_DIVIDE: return VK_DIVIDE;
    case SDL_SCANCODE_KP_ENTER: return VK_RETURN;
    default: return 0;
  }
}

std::uint32_t named_key(SDL_Scancode s) {
  if (s >= SDL_SCANCODE_F1 && s <= SDL_SCANCODE_F12) return VK_F1 + (s - SDL_SCANCODE_F1);
  // SDL's scancodes for F13 to F24 do not follow on from F12, so they need a range of their own;
  // the virtual-key codes do run on, and F14 becomes VK_F12 + 2.
  if (s >= SDL_SCANCODE_F13 && s <= SDL_SCANCODE_F24) return VK_F12 + 1 + (s - SDL_SCANCODE_F13);
  switch (s) {
    case SDL_SCANCODE_BACKSPACE: return VK_BACK;
    case SDL_SCANCODE_TAB: return VK_TAB;
    case SDL_SCANCODE_RETURN:
    case SDL_SCANCODE_RETURN2: return VK_RETURN;
    // Left and right Shift, Ctrl and Alt share one code each, so a caller cannot tell the sides
    // apart; the two GUI keys below stay distinct.
    case SDL_SCANCODE_LSHIFT:
    case SDL_SCANCODE_RSHIFT: return VK_SHIFT;
    case SDL_SCANCODE_LCTRL:
    case SDL_SCANCODE_RCTRL: return VK_CONTROL;
    case SDL_SCANCODE_LALT:
    case SDL_SCANCODE_RALT: return VK_MENU;
    case SDL_SCANCODE_PAUSE: return VK_PAUSE;
    case SDL_SCANCODE_CAPSLOCK: return VK_CAPITAL;
    case SDL_SCANCODE_ESCAPE: return VK_ESCAPE;
    case SDL_SCANCODE_SPACE: return VK_SPACE;
    case SDL_SCANCODE_PAGEUP: return VK_PRIOR;
    case SDL_SCANCODE_PAGEDOWN: return VK_NEXT;
    case SDL_SCANCODE_END: return VK_END;
    case SDL_SCANCODE_HOME: return VK_HOME;
    case SDL_SCANCODE_LEFT: return VK_LEFT;
    case SDL_SCANCODE_UP: return VK_UP;
    case SDL_SCANCODE_RIGHT: return VK_RIGHT;
    case SDL_SCANCODE_DOWN: return VK_DOWN;
    case SDL_SCANCODE_PRINTSCREEN: return VK_SNAPSHOT;
    case SDL_SCANCODE_INSERT: return VK_INSERT;
    case SDL_SCANCODE_DELETE: return VK_DELETE;
    case SDL_SCANCODE_LGUI: return VK_LWIN;
    case SDL_SCANCODE_RGUI: return VK_RWIN;
    case SDL_SCANCODE_APPLICATION:
    case SDL_SCANCODE_MENU: return VK_APPS;
    case SDL_SCANCODE_NUMLOCKCLEAR: return VK_NUMLOCK;
    case SDL_SCANCODE_SCROLLLOCK: return VK_SCROLL;
    default: return 0;
  }
}

}  // namespace

std::uint32_t virtual_key(const SDL_Keysym& key) {
  const SDL_Scancode s = key.scancode;
  if (const std::uint32_t vk = named_key(s)) return vk;
  if (const std::uint32_t vk = keypad_key(s, (key.mod & KMOD_NUM) != 0)) return vk;
  // By place because a layout may type something else there unshifted: the French 1 key reports
  // '&' but must still give '1'. The 0 key needs its own line since its scancode comes after that
  // of 9.
  if (s >= SDL_SCANCODE_1 && s <= SDL_SCANCODE_9) return '1' + (s - SDL_SCANCODE_1);
  if (s == SDL_SCANCODE_0) return '0';
  const SDL_Keycode c = key.sym;
  // Letter codes are the upper-case ASCII values, while SDL reports the unshifted, lower-case
  // character.
  if (c >= 'a' && c <= 'z') return static_cast<std::uint32_t>(c - 'a' + 'A');
  if (const std::uint32_t vk = punctuation_key(c)) return vk;
  // Must come after both keycode lookups: on a French keyboard the key in the US M place types a
  // comma and has to give 0xBC, not 'M'. A Cyrillic layout matches neither lookup, so its letters
  // take the US letter of their place.
  if (s >= SDL_SCANCODE_A && s <= SDL_SCANCODE_Z) return 'A' + (s - SDL_SCANCODE_A);
  return punctuation_place(s);
}

}  // namespace murel::sdl
