// Input: key presses that move the block and start a game, key releases
// that carry commands (and name entry and terminal typing), the joystick
// with its hold-and-repeat timing, and the mouse with the popup menu.
#pragma once

#include <cstdint>
#include <vector>

#include "global/global.h"
#include "platform/platform.h"

namespace murel {

// ---- Game controls ------------------------------------------------------
extern std::int32_t hold_left, hold_right, hold_up, hold_down;
extern std::int32_t joystick_available;
extern std::int32_t joystick_captured;
extern std::int32_t joystick_id;

void move_left();
void move_right();
void swap_block();
void drop_block();
void handle_key_down(std::uint32_t key);
void handle_joystick_move(int x, int y);  // both 0 to 31
int joystick_capture();                   // never fails: no stick is a valid outcome
void joystick_release();

// ---- Key-up dispatch ----------------------------------------------------
extern std::int32_t saved_state;

void handle_key_up(std::uint32_t key);

// ---- Mouse and popup menu -----------------------------------------------
extern Point cursor_pos;
extern std::uint32_t mouse_buttons;

void handle_mouse_button(int x, int y, std::uint32_t buttons);
void handle_mouse_move(int x, int y, std::uint32_t buttons);
// The popup menu as it stands now: items in order, greyed and checked.
std::vector<MenuItem> build_popup_menu();
void show_popup_menu();

void reset_input_state();

}  // namespace murel
