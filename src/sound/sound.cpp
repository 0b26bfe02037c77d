/*
 * Keeps three embedded sound images fetched through the platform and plays one when both the
 * master option and its own option bit are set. load_sounds fills sound_handles, play reads it by
 * fixed index, and free_sounds empties it.
 */
#include "sound/sound.h"

#include "base/state.h"
#include "global/global.h"
#include "platform/platform.h"

namespace murel {
namespace {

// The position here is the index given to play(), so this order must match play_blip, play_clear
// and play_special.
constexpr int sound_ids[3] = {SOUND_BLIP, SOUND_CLEAR, SOUND_SPECIAL};
// A loaded sound: its image in memory, or none.
struct SoundHandle {
  const std::uint8_t* image = nullptr;
  std::size_t size = 0;
};
using SoundHandles = SoundHandle[3];
#define SOUND_STATE(X) X(SoundHandles, sound_handles, {})
SOUND_STATE(MUREL_DEFINE_STATE)

void play(int index, std::uint32_t bit) {
  if ((options & OPT_SOUND) == 0 || (options & bit) == 0) return;
  const SoundHandle& h = sound_handles[index];
  if (h.image != nullptr) g_platform->play_sound(h.image, h.size);
}

}  // namespace

Result load_sounds() {
  g_platform->stop_sound();
  for (SoundHandle& handle : sound_handles) handle = {};
  for (int i = 0; i < 3; ++i) {
    const Resource* r = g_platform->find_resource(sound_ids[i]);
    // Sounds fetched before a failure stay playable; this slot and later ones remain empty, which
    // play() skips.
    if (r == nullptr) return report_error("FindResource");
    const std::uint8_t* image = g_platform->load_resource(r);
    if (image == nullptr) return report_error("LoadResource");
    sound_handles[i] = {image, r->size};
  }
  return 1;
}

void reset_sound_state() { SOUND_STATE(MUREL_RESET_STATE) }

void play_blip() { play(0, OPT_BLIP); }
void play_clear() { play(1, OPT_CLEAR); }
void play_special() { play(2, OPT_SPECIAL); }

void free_sounds() {
  g_platform->stop_sound();
  for (SoundHandle& handle : sound_handles) handle = {};
}

}  // namespace murel
