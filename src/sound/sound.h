// The three sound effects, played from the embedded WAVE images when the
// options allow; a new sound cuts off the one playing.
#pragma once

#include "base/result.h"

namespace murel {

constexpr int SOUND_BLIP = 300;
constexpr int SOUND_CLEAR = 301;
constexpr int SOUND_SPECIAL = 302;

Result load_sounds();
void play_blip();
void play_clear();
void play_special();
void free_sounds();

void reset_sound_state();

}  // namespace murel
