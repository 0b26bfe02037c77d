// Program-wide state that nearly every module reads: the options, the
// redraw request, the frame rate, the one random generator and the count
// of presented frames; the Shift state with the key translation that name
// entry and the terminal share; the empty animation step; the seams, the
// few calls that go up the layer order; and the error box.
#pragma once

#include <cstdint>
#include <string>

#include "base/result.h"
#include "platform/platform.h"

namespace murel {

// ---- Options ------------------------------------------------------------
constexpr std::uint32_t OPT_SOUND = 1;
constexpr std::uint32_t OPT_BLIP = 2;
constexpr std::uint32_t OPT_CLEAR = 4;
constexpr std::uint32_t OPT_SPECIAL = 8;
constexpr std::uint32_t OPT_TRANSPARENCY = 16;
constexpr std::uint32_t OPT_TRANSLUCENCY = 32;
constexpr std::uint32_t OPT_BACKGROUND = 64;
constexpr std::uint32_t OPT_ANIM_MASK = 128 | 256;
constexpr std::uint32_t OPT_ANIM_FRACTAL = 128;
constexpr std::uint32_t OPT_ANIM_DUST = 256;
constexpr std::uint32_t OPT_ANIM_SWARM = 384;
constexpr std::uint32_t OPT_WHITE_PARTICLES = 512;
constexpr std::uint32_t OPT_ALL_SOUNDS = OPT_SOUND | OPT_BLIP | OPT_CLEAR | OPT_SPECIAL;
constexpr std::uint32_t OPT_DEFAULT = 239;

extern std::uint32_t options;

// Set by whatever changes what is on screen; cleared by a full repaint.
extern std::int32_t RedrawFlag;
// Frames per second, as calibration measured it.
extern std::int32_t fps;
// Frames presented since the display was made.
extern std::int32_t frame_counter;

// ---- Random generator ---------------------------------------------------
extern std::uint32_t random_state;
void seed_random(std::uint32_t seed);
std::int32_t next_random();  // 0 to 32767
// The next `count` draws of next_random, in order, into `out`: the same
// numbers and the same state afterwards, computed in independent lanes.
void next_randoms(std::int32_t* out, int count);

// ---- Keys ---------------------------------------------------------------
extern std::int32_t shift_down;
// The character of a virtual key for name entry and the terminal, with
// the Shift state applied.
char translate_key(std::uint32_t key);

// ---- Animation ----------------------------------------------------------
void step_none();

// ---- Seams --------------------------------------------------------------
// Calls from a lower module into a higher one, which the program's order of
// events needs; main fills them in before the start sequence.
using ArtConverter = Result (*)();
using SlotSelector = void (*)();
struct Seams {
  // Capturing the desktop first hands the waiting messages to the window
  // procedure, so the window repaints before it is photographed.
  std::uint32_t (*window_proc)(const Message& m) = nullptr;
  // The display layer, once it knows the pixel format, installs the
  // drawing modules' art conversion and routine selection for it.
  ArtConverter (*art_converter)(std::int32_t format) = nullptr;
  SlotSelector (*slot_selector)(std::int32_t format) = nullptr;
};
extern Seams seams;

// ---- Recording ------------------------------------------------------------
// What the recorder of games hears from the game, as it happens; main wires
// it with the seams, and every call is empty when nothing records.
struct RecordingSink {
  // new_game has set a game up: its recording starts from the state now.
  void (*game_started)() = nullptr;
  // The game left play: it ended in ENTER_NAME or SHOW_STATS, or was reset
  // (GameState says which).
  void (*game_ended)() = nullptr;
  // The name was entered: current_record went into the table.
  void (*game_placed)() = nullptr;
  // The settings were just saved: the table's replays follow them.
  void (*settings_saved)() = nullptr;
};
extern RecordingSink recording;
// Each call of the sink, when one is wired.
inline void record_game_started() {
  if (recording.game_started) recording.game_started();
}
inline void record_game_ended() {
  if (recording.game_ended) recording.game_ended();
}
inline void record_game_placed() {
  if (recording.game_placed) recording.game_placed();
}
inline void record_settings_saved() {
  if (recording.settings_saved) recording.settings_saved();
}

void reset_global_state();

// ---- The error box ------------------------------------------------------
// Shows the "Error" box with `text` over the program's platform (cursor
// made visible first); returns 0, so a failing routine can end with
// `return report_error(...)`.
int report_error(const std::string& text);

}  // namespace murel
