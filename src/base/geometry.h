// Screen and board geometry: the window's size and where each board cell
// lies in it.
#pragma once

namespace murel {

constexpr int SCREEN_WIDTH = 640;
constexpr int SCREEN_HEIGHT = 480;

constexpr int BOARD_COLUMNS = 19;
constexpr int BOARD_ROWS = 12;    // rows 0 (bottom) to 11: the playfield
constexpr int COLUMN_CELLS = 13;  // row 12: the entry row
constexpr int ENTRY_ROW = 12;

// A cell is a 32 x 32 square; column 0 starts 16 pixels in, and row 0's
// top edge is 432 pixels down, each row above it 32 pixels higher.
constexpr int CELL_SIZE = 32;
constexpr int BOARD_LEFT = 16;
constexpr int BOTTOM_ROW_TOP = 432;
constexpr int cell_left(int column) { return BOARD_LEFT + CELL_SIZE * column; }
constexpr int cell_top(int row) { return BOTTOM_ROW_TOP - CELL_SIZE * row; }

}  // namespace murel
