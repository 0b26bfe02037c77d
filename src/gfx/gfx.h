// Frame composition: which screen the state shows, the incremental play
// frames, the HUD and the calibration overlay; then presentation.
#pragma once

#include <cstdint>

#include "global/global.h"

namespace murel {

extern std::int32_t last_block_column;
extern std::int32_t last_block_row;

[[nodiscard]] int render_frame();
void draw_waiting_screen(std::uint8_t* surface);
void draw_stats_screen(std::uint8_t* surface);
void draw_game_screen(std::uint8_t* surface);
void draw_info_overlay(std::uint8_t* surface);

// The routines RenderSlots holds for `format` and the options; the
// display layer installs slot_selector(format) as select_render_slots.
void select_render_slots_for(std::int32_t format);
SlotSelector slot_selector(std::int32_t format);

void reset_gfx_state();

}  // namespace murel
