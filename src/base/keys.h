// Virtual-key codes and key message words, as keyboards send them and the
// input handlers read them. Digits and capital letters are their own
// character codes.
#pragma once

#include <cstdint>

namespace murel {

constexpr std::uint32_t VK_BACK = 0x08;
constexpr std::uint32_t VK_TAB = 0x09;
constexpr std::uint32_t VK_RETURN = 0x0D;
constexpr std::uint32_t VK_SHIFT = 0x10;
constexpr std::uint32_t VK_CONTROL = 0x11;
constexpr std::uint32_t VK_PAUSE = 0x13;
constexpr std::uint32_t VK_ESCAPE = 0x1B;
constexpr std::uint32_t VK_SPACE = 0x20;
constexpr std::uint32_t VK_LEFT = 0x25;
constexpr std::uint32_t VK_UP = 0x26;
constexpr std::uint32_t VK_RIGHT = 0x27;
constexpr std::uint32_t VK_DOWN = 0x28;
constexpr std::uint32_t VK_DELETE = 0x2E;
constexpr std::uint32_t VK_APPS = 0x5D;
constexpr std::uint32_t VK_NUMPAD0 = 0x60;
constexpr std::uint32_t VK_F1 = 0x70;
constexpr std::uint32_t VK_F12 = 0x7B;
constexpr std::uint32_t VK_MENU = 0x12;
constexpr std::uint32_t VK_F10 = 0x79;

// The virtual key of a digit '0'..'9' or a capital letter 'A'..'Z'.
constexpr std::uint32_t key_of(char c) { return static_cast<std::uint32_t>(c); }

// Key message words: repeat count 1; a repeat has the previous-state bit,
// a release also the transition bit.
constexpr std::uint32_t KEY_DOWN_LPARAM = 0x00000001;
constexpr std::uint32_t KEY_REPEAT_LPARAM = 0x40000001;
constexpr std::uint32_t KEY_UP_LPARAM = 0xC0000001;

}  // namespace murel
