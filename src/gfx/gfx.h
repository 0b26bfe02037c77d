// Frame composition: which screen the state shows, the incremental play
// frames, the HUD and the calibration overlay; then presentation.
#pragma once

#include <cstdint>

namespace murel {

extern std::int32_t last_block_column;
extern std::int32_t last_block_row;

int render_frame();
void draw_waiting_screen(std::uint8_t* surface);
void draw_stats_screen(std::uint8_t* surface);
void draw_game_screen(std::uint8_t* surface);
void draw_info_overlay(std::uint8_t* surface);

}  // namespace murel
