// SDL keys as the Windows virtual-key codes the input handlers read.
#pragma once

#include <SDL.h>

#include <cstdint>

namespace murel::sdl {

// The virtual-key code of a key, 0 for a key that has none. Letters and
// punctuation follow the keyboard layout; the number row, the keypad and
// the other keys follow the key's place.
std::uint32_t virtual_key(const SDL_Keysym& key);

}  // namespace murel::sdl
