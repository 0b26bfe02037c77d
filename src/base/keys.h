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

// The digit and letter keys: their character codes, '0' to '9' and 'A' to
// 'Z', whatever the keyboard layout makes them type.
constexpr std::uint32_t VK_0 = 0x30;
constexpr std::uint32_t VK_1 = 0x31;
constexpr std::uint32_t VK_2 = 0x32;
constexpr std::uint32_t VK_3 = 0x33;
constexpr std::uint32_t VK_4 = 0x34;
constexpr std::uint32_t VK_5 = 0x35;
constexpr std::uint32_t VK_6 = 0x36;
constexpr std::uint32_t VK_7 = 0x37;
constexpr std::uint32_t VK_8 = 0x38;
constexpr std::uint32_t VK_9 = 0x39;
constexpr std::uint32_t VK_A = 0x41;
constexpr std::uint32_t VK_B = 0x42;
constexpr std::uint32_t VK_C = 0x43;
constexpr std::uint32_t VK_D = 0x44;
constexpr std::uint32_t VK_E = 0x45;
constexpr std::uint32_t VK_F = 0x46;
constexpr std::uint32_t VK_G = 0x47;
constexpr std::uint32_t VK_H = 0x48;
constexpr std::uint32_t VK_I = 0x49;
constexpr std::uint32_t VK_J = 0x4A;
constexpr std::uint32_t VK_K = 0x4B;
constexpr std::uint32_t VK_L = 0x4C;
constexpr std::uint32_t VK_M = 0x4D;
constexpr std::uint32_t VK_N = 0x4E;
constexpr std::uint32_t VK_O = 0x4F;
constexpr std::uint32_t VK_P = 0x50;
constexpr std::uint32_t VK_Q = 0x51;
constexpr std::uint32_t VK_R = 0x52;
constexpr std::uint32_t VK_S = 0x53;
constexpr std::uint32_t VK_T = 0x54;
constexpr std::uint32_t VK_U = 0x55;
constexpr std::uint32_t VK_V = 0x56;
constexpr std::uint32_t VK_W = 0x57;
constexpr std::uint32_t VK_X = 0x58;
constexpr std::uint32_t VK_Y = 0x59;
constexpr std::uint32_t VK_Z = 0x5A;

// Key message words: repeat count 1; a repeat has the previous-state bit,
// a release also the transition bit.
constexpr std::uint32_t KEY_DOWN_LPARAM = 0x00000001;
constexpr std::uint32_t KEY_REPEAT_LPARAM = 0x40000001;
constexpr std::uint32_t KEY_UP_LPARAM = 0xC0000001;

}  // namespace murel
