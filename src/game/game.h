// The game core: the board, the falling block and the program-wide state
// machine, stepped once per presented frame; frame-rate calibration;
// player records and the high-score table; the stored settings.
//
// Every duration is counted in frames. Counters and timers that may
// overflow wrap as 32-bit words (base/wrap.h), never as signed overflow.
#pragma once

#include <array>
#include <cstdint>

#include "base/geometry.h"
#include "base/result.h"
#include "global/global.h"

namespace murel {

// ---- GameState ----------------------------------------------------------
enum : std::int32_t {
  WAIT_START = 0,
  SHOW_HISTORY = 1,
  GENERATE_BLOCK = 2,
  INPUT_LOOP = 3,
  CLEAR_SPECIAL = 4,
  REMOVE_CLUSTER = 5,
  MARK_CLUSTER = 6,
  GAME_OVER0 = 7,
  GAME_OVER1 = 8,
  GAME_OVER2 = 9,
  GAME_OVER3 = 10,
  ENTER_NAME = 11,
  SHOW_STATS = 12,
  SYS_STATE = 13,
};
constexpr std::int32_t CALIBRATION_START = -100;  // -100 to -95
constexpr std::int32_t CALIBRATION_END = -95;

// The terminal's name of a state: "WAIT_START" ..., "CALIBRATION" for
// -100 to -95, "" for any other value.
const char* state_name(std::int32_t state);

// ---- Board --------------------------------------------------------------
using Cell = std::uint32_t;
constexpr Cell CELL_COLOUR = 0x0F;
constexpr Cell CELL_REMOVE = 0x10;
constexpr Cell CELL_MARKED = 0x20;
constexpr Cell CELL_EMPTY = 0x40;
constexpr Cell SPECIAL_COLOUR = 6;

using Board = std::array<std::array<Cell, COLUMN_CELLS>, BOARD_COLUMNS>;
// Every cell CELL_EMPTY: how the board starts, so anything drawn before the
// first game shows nothing rather than colour-0 cells.
constexpr Board empty_board() {
  Board b{};
  for (auto& column : b) column.fill(CELL_EMPTY);
  return b;
}
extern Board board;  // board[column][row]

struct FallingBlock {
  std::int32_t column = 0;  // 0 to 18
  std::int32_t height = 0;  // row of the lower cell
  std::int32_t lower = 0;   // colours 1 to 6
  std::int32_t upper = 0;
};
extern FallingBlock block;

extern std::int32_t GameState;
extern std::int32_t state_timer;
extern std::int32_t drop_timer;
extern std::int32_t max_frames;
extern std::int32_t level;
extern std::int32_t chain_multiplier;
extern std::int32_t paused;
extern std::int32_t forced_column;
extern std::int32_t force_special;

// ---- The step -----------------------------------------------------------
void game_step();
void new_game();
void reset_game();
// Resets as for an out-of-range state: statistics zeroed, level 0,
// WAIT_START, timers and the forcing keys cleared. The board is kept.
void reset_to_wait_start();
int mark_group(int column, int row, Cell colour, bool& clean);
// Lands the block where it is; the next step marks or clears.
void land_block();

// ---- Calibration --------------------------------------------------------
extern std::int32_t calibration_start;
void calibration_step();  // GameState -100 to -95

// ---- Records ------------------------------------------------------------
constexpr int NAME_SIZE = 32;
constexpr int NAME_TYPED_MAX = 26;
constexpr int HIGH_SCORES = 10;
constexpr std::uint32_t CRC_SEED = 0x6C65726Du;  // "mrel" little-endian
constexpr std::uint32_t SCORE_MAX = 999999;

struct PlayerRecord {
  char name[NAME_SIZE];
  std::uint32_t score;
  std::uint32_t cells;
  std::uint32_t blocks;
  std::uint32_t clusters;
  std::uint32_t max_chain;
  std::uint32_t max_cluster;
  std::uint32_t time;
  std::uint32_t crc;
};
static_assert(sizeof(PlayerRecord) == 64);

// Statistic k (0 score ... 6 time, 7 crc), in record order.
std::uint32_t& record_stat(PlayerRecord& r, int k);
// Name word k (0 to 7): bytes 4k to 4k + 3, little-endian.
std::uint32_t name_word(const PlayerRecord& r, int k);
void set_name_word(PlayerRecord& r, int k, std::uint32_t w);
// Zeroes the statistics (crc included); the name stays.
void clear_stats(PlayerRecord& r);
// Copies a name up to and including its NUL, never past 32 bytes: a source
// with no NUL in its first 31 bytes is cut to 31 characters. The bytes
// after the NUL in `dst` keep what they held.
void copy_name(char (&dst)[NAME_SIZE], const char (&src)[NAME_SIZE]);

extern PlayerRecord high_scores[HIGH_SCORES];
extern PlayerRecord current_record;

std::uint32_t update_crc(PlayerRecord& r);
void insert_high_score();
void edit_name(std::uint32_t key);
void reset_scores();
// The first entry whose score is below `score`, or -1.
int high_score_place(std::uint32_t score);

// ---- Settings -----------------------------------------------------------

extern std::int32_t exec_count;

// False when the store holds no settings or a damaged record: the caller
// then resets the table.
Result load_settings();
// Saves under the store's lock, joining what another copy of the program
// saved since this one loaded: the run count adds this run once, the
// options are this copy's, and the table takes the other copy's games as
// well as this one's changes (merge_high_scores). A store found damaged is
// kept aside and this copy's settings are written as they are.
void save_settings();
// The table as the store holds it now, read as load_settings reads it; 0
// when it cannot be read or a record is damaged.
int read_stored_table(PlayerRecord (&table)[HIGH_SCORES]);

// What the store held when the settings were loaded, or last saved: the
// base of the three-way merge a save makes.
struct SettingsBase {
  bool taken = false;            // a load or a save set it
  std::uint32_t exec_count = 0;  // the stored count; 0 when none was read
  PlayerRecord table[HIGH_SCORES] = {};
};
extern SettingsBase settings_base;

// The table of a save when both the store (`theirs`) and this copy
// (`mine`) changed since `base`: theirs, less the games this copy removed
// (reset, or edited into another form), plus those it added, each once, in
// score order with a newcomer below equal scores, at most ten.
void merge_high_scores(const PlayerRecord (&base)[HIGH_SCORES],
                       const PlayerRecord (&mine)[HIGH_SCORES],
                       const PlayerRecord (&theirs)[HIGH_SCORES], PlayerRecord (&out)[HIGH_SCORES]);

// ---- State --------------------------------------------------------------
// Every variable above back at the value a run starts with.
void reset_game_state();

}  // namespace murel
