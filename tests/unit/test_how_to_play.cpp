// The README teaches the game with two tables, the points of a removal and
// the falling speed by level; both must be what the game step does.

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "../support/files.h"
#include "fake_platform.h"
#include "game/game.h"

namespace murel {
namespace {

using testing::CoreTest;

// The numbers of the README's table row "| LABEL | a | b | ... |" (a value
// such as "17 or more" counts as its leading number).
std::vector<long> readme_row(const std::string& label) {
  const std::string readme = murel_support::read_file(std::string(MUREL_SOURCE_DIR) + "/README.md");
  std::istringstream in(readme);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("| " + label + " |", 0) != 0) continue;
    std::vector<long> values;
    std::istringstream cells(line.substr(label.size() + 3));
    for (std::string cell; std::getline(cells, cell, '|');) {
      if (cell.find_first_not_of(' ') == std::string::npos) continue;
      values.push_back(std::strtol(cell.c_str(), nullptr, 10));
    }
    return values;
  }
  ADD_FAILURE() << "README.md has no table row '" << label << "'";
  return {};
}

class HowToPlay : public CoreTest {};

TEST_F(HowToPlay, ThePointsTableIsTheScoringRule) {
  const std::vector<long> cells = readme_row("cells removed at once");
  const std::vector<long> points = readme_row("points");
  ASSERT_FALSE(cells.empty());
  ASSERT_EQ(cells.size(), points.size());
  for (std::size_t i = 0; i < cells.size(); ++i) {
    for (auto& column : board) {
      for (Cell& c : column) c = CELL_EMPTY;
    }
    for (long k = 0; k < cells[i]; ++k) {
      board[k / BOARD_ROWS][k % BOARD_ROWS] = 1 | CELL_MARKED | CELL_REMOVE;
    }
    current_record = {};
    chain_multiplier = 1;
    GameState = REMOVE_CLUSTER;
    state_timer = 1;
    game_step();
    EXPECT_EQ(current_record.cells, static_cast<std::uint32_t>(cells[i]));
    EXPECT_EQ(current_record.score, static_cast<std::uint32_t>(points[i])) << cells[i] << " cells";
  }
}

TEST_F(HowToPlay, TheSpeedTableIsTheFallingRule) {
  const std::vector<long> levels = readme_row("level");
  const std::vector<long> frames = readme_row("frames a row at 60 Hz");
  ASSERT_FALSE(levels.empty());
  ASSERT_EQ(levels.size(), frames.size());
  for (std::size_t i = 0; i < levels.size(); ++i) {
    for (auto& column : board) {
      for (Cell& c : column) c = CELL_EMPTY;
    }
    fps = 60;
    level = static_cast<std::int32_t>(levels[i]);
    GameState = GENERATE_BLOCK;
    long steps = 0;
    do {
      game_step();
      ++steps;
    } while (block.height == BOARD_ROWS - 1 && steps < 1000);
    EXPECT_EQ(steps, frames[i]) << "level " << levels[i];
  }
}

}  // namespace
}  // namespace murel
